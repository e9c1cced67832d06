/* velmora: modules. The file name of a loaded module. */
#ifndef VELMORA_MODULE_H
#define VELMORA_MODULE_H

#include <velmora/types.h>

VELMORA_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);

#endif /* VELMORA_MODULE_H */
