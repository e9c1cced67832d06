// Exports of the call frame: last error, error modes, system time and file
// times, tick counts, the standard handles and the ANSI environment setter.
#pragma once

#include "base/records.h"
#include "base/types.h"

// Declares the exports for state kept per thread, such as the last error, for state of the whole
// process, such as the error mode, and for time conversions. The last error holds only the latest
// recorded failure, so read it before another call can replace it.
VELMORA_API DWORD WINAPI GetLastError();
VELMORA_API void WINAPI SetLastError(DWORD code);

VELMORA_API UINT WINAPI GetErrorMode();
// Returns the previous mode, which lets a caller put it back afterwards. The change affects all
// threads.
VELMORA_API UINT WINAPI SetErrorMode(UINT mode);
VELMORA_API DWORD WINAPI GetThreadErrorMode();
// Bits outside 0x8003 are refused with nothing changed; `old_mode` may be null.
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

VELMORA_API DWORD WINAPI GetTickCount();
VELMORA_API ULONGLONG WINAPI GetTickCount64();
VELMORA_API BOOL WINAPI QueryUnbiasedInterruptTime(ULONGLONG* time);

VELMORA_API HANDLE WINAPI GetStdHandle(DWORD device);
VELMORA_API BOOL WINAPI SetStdHandle(DWORD device, HANDLE handle);

VELMORA_API BOOL WINAPI AreFileApisANSI();
// A null name fails with ERROR_ENVVAR_NOT_FOUND before any conversion.
VELMORA_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
VELMORA_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
