// Exports of the memory family: global and local blocks, memory status, the
// heap functions with code here, and MulDiv.
#pragma once

#include "base/native.h"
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

inline constexpr WORD PROCESS_HEAP_REGION = 0x1;
inline constexpr WORD PROCESS_HEAP_UNCOMMITTED_RANGE = 0x2;
inline constexpr WORD PROCESS_HEAP_ENTRY_BUSY = 0x4;

struct PROCESS_HEAP_ENTRY {
    PVOID lpData;
    DWORD cbData;
    BYTE cbOverhead;
    BYTE iRegionIndex;
    WORD wFlags;
    union {
        struct {
            HANDLE hMem;
            DWORD dwReserved[3];
        } Block;
        struct {
            DWORD dwCommittedSize;
            DWORD dwUnCommittedSize;
            LPVOID lpFirstBlock;
            LPVOID lpLastBlock;
        } Region;
    };
};
using LPPROCESS_HEAP_ENTRY = PROCESS_HEAP_ENTRY*;
static_assert(sizeof(PROCESS_HEAP_ENTRY) == 40 && __builtin_offsetof(PROCESS_HEAP_ENTRY, cbData) == 8 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, cbOverhead) == 12 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, iRegionIndex) == 13 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, wFlags) == 14 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, Block.hMem) == 16 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, Region.dwUnCommittedSize) == 20 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, Region.lpFirstBlock) == 24 &&
              __builtin_offsetof(PROCESS_HEAP_ENTRY, Region.lpLastBlock) == 32);

VELMORA_API SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags);
VELMORA_API BOOL WINAPI HeapWalk(HANDLE heap, LPPROCESS_HEAP_ENTRY entry);
VELMORA_API BOOL WINAPI HeapQueryInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                             PVOID information, SIZE_T length, SIZE_T* return_length);
VELMORA_API BOOL WINAPI HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                           PVOID information, SIZE_T length);
VELMORA_API BOOL WINAPI HeapDestroy(HANDLE heap);
