// The native loader's records in the process block, in the platform's x64
// layout: the loader data with its three module lists, and one entry per module.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

struct PEB_LDR_DATA {
    ULONG Length;
    BOOLEAN Initialized;
    PVOID SsHandle;
    LIST_ENTRY InLoadOrderModuleList;
    LIST_ENTRY InMemoryOrderModuleList;
    LIST_ENTRY InInitializationOrderModuleList;
    PVOID EntryInProgress;
    BOOLEAN ShutdownInProgress;
    HANDLE ShutdownThreadId;
};
static_assert(sizeof(PEB_LDR_DATA) == 0x58 && offsetof(PEB_LDR_DATA, InLoadOrderModuleList) == 0x10 &&
              offsetof(PEB_LDR_DATA, InMemoryOrderModuleList) == 0x20 &&
              offsetof(PEB_LDR_DATA, InInitializationOrderModuleList) == 0x30);

// The published prefix of the entry, as far as readers of the lists use it.
struct LDR_DATA_TABLE_ENTRY {
    LIST_ENTRY InLoadOrderLinks;
    LIST_ENTRY InMemoryOrderLinks;
    LIST_ENTRY InInitializationOrderLinks;
    PVOID DllBase;
    PVOID EntryPoint;
    ULONG SizeOfImage;
    UNICODE_STRING FullDllName;
    UNICODE_STRING BaseDllName;
    ULONG Flags;
    USHORT ObsoleteLoadCount;  // the reference count, 0xFFFF for a pinned module
    USHORT TlsIndex;
    LIST_ENTRY HashLinks;
    ULONG TimeDateStamp;
};
static_assert(offsetof(LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks) == 0x10 &&
              offsetof(LDR_DATA_TABLE_ENTRY, InInitializationOrderLinks) == 0x20 &&
              offsetof(LDR_DATA_TABLE_ENTRY, DllBase) == 0x30 && offsetof(LDR_DATA_TABLE_ENTRY, EntryPoint) == 0x38 &&
              offsetof(LDR_DATA_TABLE_ENTRY, SizeOfImage) == 0x40 &&
              offsetof(LDR_DATA_TABLE_ENTRY, FullDllName) == 0x48 &&
              offsetof(LDR_DATA_TABLE_ENTRY, BaseDllName) == 0x58 && offsetof(LDR_DATA_TABLE_ENTRY, Flags) == 0x68 &&
              offsetof(LDR_DATA_TABLE_ENTRY, ObsoleteLoadCount) == 0x6C &&
              offsetof(LDR_DATA_TABLE_ENTRY, HashLinks) == 0x70 &&
              offsetof(LDR_DATA_TABLE_ENTRY, TimeDateStamp) == 0x80);

// Flags of an entry.
inline constexpr ULONG LDRP_IMAGE_DLL = 0x00000004;
inline constexpr ULONG LDRP_PROCESS_ATTACH_CALLED = 0x00080000;
inline constexpr ULONG LDRP_DONT_CALL_FOR_THREADS = 0x00040000;
