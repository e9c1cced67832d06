// Exports of the memory family: global and local blocks.
#pragma once

#include "base/types.h"

using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0;
inline constexpr UINT GMEM_MOVEABLE = 0x2;
inline constexpr UINT GMEM_NOCOMPACT = 0x10;
inline constexpr UINT GMEM_ZEROINIT = 0x40;
inline constexpr UINT GMEM_MODIFY = 0x80;
inline constexpr UINT GMEM_DISCARDABLE = 0x100;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT GMEM_LOCKCOUNT = 0xFF;
inline constexpr UINT LMEM_FIXED = 0x0;
inline constexpr UINT LMEM_MOVEABLE = 0x2;
inline constexpr UINT LMEM_ZEROINIT = 0x40;
inline constexpr UINT LMEM_MODIFY = 0x80;
inline constexpr UINT LMEM_DISCARDABLE = 0xF00;

VELMORA_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
VELMORA_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
VELMORA_API LPVOID WINAPI GlobalLock(HGLOBAL memory);
VELMORA_API LPVOID WINAPI LocalLock(HLOCAL memory);
VELMORA_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);
VELMORA_API BOOL WINAPI LocalUnlock(HLOCAL memory);
VELMORA_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);
VELMORA_API SIZE_T WINAPI LocalSize(HLOCAL memory);
VELMORA_API UINT WINAPI GlobalFlags(HGLOBAL memory);
VELMORA_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory);
VELMORA_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
VELMORA_API HLOCAL WINAPI LocalFree(HLOCAL memory);
VELMORA_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
VELMORA_API HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);

VELMORA_API int WINAPI MulDiv(int number, int numerator, int denominator);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
static_assert(sizeof(MEMORYSTATUSEX) == 64 && __builtin_offsetof(MEMORYSTATUSEX, ullTotalPhys) == 8 &&
              __builtin_offsetof(MEMORYSTATUSEX, ullAvailExtendedVirtual) == 56);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
static_assert(sizeof(MEMORYSTATUS) == 56 && __builtin_offsetof(MEMORYSTATUS, dwTotalPhys) == 8 &&
              __builtin_offsetof(MEMORYSTATUS, dwAvailVirtual) == 48);

VELMORA_API BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);
VELMORA_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer);
