/* velmora: processes and threads. The ids behind process and thread handles, and the
   command line. */
#ifndef VELMORA_PROCESS_H
#define VELMORA_PROCESS_H

#include <velmora/types.h>

VELMORA_API DWORD WINAPI GetProcessId(HANDLE process);
VELMORA_API DWORD WINAPI GetThreadId(HANDLE thread);
VELMORA_API LPSTR WINAPI GetCommandLineA(void);

#endif /* VELMORA_PROCESS_H */
