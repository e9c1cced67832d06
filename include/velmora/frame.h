/* velmora: the call frame. Last error, error modes, system time and file times, tick
 * counts and performance counters, the standard handles, the command line and the
 * environment. */
#ifndef VELMORA_FRAME_H
#define VELMORA_FRAME_H

#include <velmora/records.h>
#include <velmora/types.h>

/* Standard devices of GetStdHandle and SetStdHandle. */
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

/* Error modes of SetErrorMode and SetThreadErrorMode. */
#define SEM_FAILCRITICALERRORS 0x1u
#define SEM_NOGPFAULTERRORBOX 0x2u
#define SEM_NOOPENFILEERRORBOX 0x8000u

VELMORA_API DWORD WINAPI GetLastError(void);
VELMORA_API void WINAPI SetLastError(DWORD code);
VELMORA_API void WINAPI RestoreLastError(DWORD code);

VELMORA_API UINT WINAPI GetErrorMode(void);
VELMORA_API UINT WINAPI SetErrorMode(UINT mode);
VELMORA_API DWORD WINAPI GetThreadErrorMode(void);
VELMORA_API BOOL WINAPI SetThreadErrorMode(DWORD new_mode, LPDWORD old_mode);

VELMORA_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
VELMORA_API void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time);
VELMORA_API void WINAPI GetSystemTime(LPSYSTEMTIME time);
VELMORA_API void WINAPI GetLocalTime(LPSYSTEMTIME time);

VELMORA_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
VELMORA_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
VELMORA_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_time);
VELMORA_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local_time, LPFILETIME file_time);
VELMORA_API BOOL WINAPI DosDateTimeToFileTime(WORD dos_date, WORD dos_time, LPFILETIME file_time);
VELMORA_API LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b);

VELMORA_API DWORD WINAPI GetTickCount(void);
VELMORA_API ULONGLONG WINAPI GetTickCount64(void);
VELMORA_API BOOL WINAPI QueryUnbiasedInterruptTime(ULONGLONG* time);
VELMORA_API BOOL WINAPI QueryPerformanceCounter(PLARGE_INTEGER counter);
VELMORA_API BOOL WINAPI QueryPerformanceFrequency(PLARGE_INTEGER frequency);

VELMORA_API HANDLE WINAPI GetStdHandle(DWORD device);
VELMORA_API BOOL WINAPI SetStdHandle(DWORD device, HANDLE handle);

VELMORA_API BOOL WINAPI AreFileApisANSI(void);
VELMORA_API LPWSTR WINAPI GetCommandLineW(void);
VELMORA_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
VELMORA_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
VELMORA_API LPWCH WINAPI GetEnvironmentStringsW(void);
VELMORA_API BOOL WINAPI FreeEnvironmentStringsW(LPWCH block);
VELMORA_API BOOL WINAPI SetEnvironmentStringsW(LPWCH block);
VELMORA_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
VELMORA_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
VELMORA_API DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
VELMORA_API DWORD WINAPI SHExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

#endif /* VELMORA_FRAME_H */
