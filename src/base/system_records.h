// System and process memory records the native layer fills, in the platform's
// published x64 layouts.
#pragma once

#include <cstddef>

#include <velmora/memory.h>

#include "base/records.h"
#include "base/types.h"

inline constexpr ULONG SystemBasicInformation = 0;

struct SYSTEM_BASIC_INFORMATION {
    ULONG Reserved;
    ULONG TimerResolution;
    ULONG PageSize;
    ULONG NumberOfPhysicalPages;
    ULONG LowestPhysicalPageNumber;
    ULONG HighestPhysicalPageNumber;
    ULONG AllocationGranularity;
    ULONG_PTR MinimumUserModeAddress;
    ULONG_PTR MaximumUserModeAddress;
    ULONG_PTR ActiveProcessorsAffinityMask;
    CHAR NumberOfProcessors;
};
static_assert(sizeof(SYSTEM_BASIC_INFORMATION) == 64 && offsetof(SYSTEM_BASIC_INFORMATION, PageSize) == 8 &&
              offsetof(SYSTEM_BASIC_INFORMATION, NumberOfPhysicalPages) == 12 &&
              offsetof(SYSTEM_BASIC_INFORMATION, AllocationGranularity) == 24 &&
              offsetof(SYSTEM_BASIC_INFORMATION, MinimumUserModeAddress) == 32 &&
              offsetof(SYSTEM_BASIC_INFORMATION, MaximumUserModeAddress) == 40 &&
              offsetof(SYSTEM_BASIC_INFORMATION, ActiveProcessorsAffinityMask) == 48 &&
              offsetof(SYSTEM_BASIC_INFORMATION, NumberOfProcessors) == 56);

struct VM_COUNTERS {
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};
static_assert(sizeof(VM_COUNTERS) == 88 && offsetof(VM_COUNTERS, PageFaultCount) == 16 &&
              offsetof(VM_COUNTERS, PeakWorkingSetSize) == 24 && offsetof(VM_COUNTERS, WorkingSetSize) == 32 &&
              offsetof(VM_COUNTERS, PagefileUsage) == 72 && offsetof(VM_COUNTERS, PeakPagefileUsage) == 80);

inline constexpr ULONG SystemProcessorInformation = 1;
inline constexpr ULONG SystemNumaProcessorMap = 55;
inline constexpr ULONG SystemLogicalProcessorInformation = 73;

struct SYSTEM_PROCESSOR_INFORMATION {
    USHORT ProcessorArchitecture;
    USHORT ProcessorLevel;
    USHORT ProcessorRevision;
    USHORT MaximumProcessors;
    ULONG ProcessorFeatureBits;
};
static_assert(sizeof(SYSTEM_PROCESSOR_INFORMATION) == 12 &&
              offsetof(SYSTEM_PROCESSOR_INFORMATION, MaximumProcessors) == 6);

// The NUMA map: the highest node number, then each node's processors.
struct SYSTEM_NUMA_INFORMATION {
    ULONG HighestNodeNumber;
    ULONG Reserved;
    GROUP_AFFINITY ActiveProcessorsGroupAffinity[16];
};
static_assert(sizeof(SYSTEM_NUMA_INFORMATION) == 264 &&
              offsetof(SYSTEM_NUMA_INFORMATION, ActiveProcessorsGroupAffinity) == 8);

// Class 5: one SYSTEM_PROCESS_INFORMATION per process, each followed by its
// NumberOfThreads SYSTEM_THREAD_INFORMATION records; NextEntryOffset is the
// byte distance to the next process record, 0 on the last. ImageName.Buffer
// points into the same buffer.
inline constexpr ULONG SystemProcessInformation = 5;

struct SYSTEM_THREAD_INFORMATION {
    LARGE_INTEGER KernelTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER CreateTime;
    ULONG WaitTime;
    PVOID StartAddress;
    CLIENT_ID ClientId;
    LONG Priority;
    LONG BasePriority;
    ULONG ContextSwitches;
    ULONG ThreadState;
    ULONG WaitReason;
};
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == 80 && offsetof(SYSTEM_THREAD_INFORMATION, StartAddress) == 32 &&
              offsetof(SYSTEM_THREAD_INFORMATION, ClientId) == 40 &&
              offsetof(SYSTEM_THREAD_INFORMATION, Priority) == 56 &&
              offsetof(SYSTEM_THREAD_INFORMATION, BasePriority) == 60 &&
              offsetof(SYSTEM_THREAD_INFORMATION, WaitReason) == 72);

struct SYSTEM_PROCESS_INFORMATION {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount;
    ULONG NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER KernelTime;
    UNICODE_STRING ImageName;
    LONG BasePriority;
    HANDLE UniqueProcessId;
    HANDLE InheritedFromUniqueProcessId;
    ULONG HandleCount;
    ULONG SessionId;
    ULONG_PTR UniqueProcessKey;
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivatePageCount;
    LARGE_INTEGER ReadOperationCount;
    LARGE_INTEGER WriteOperationCount;
    LARGE_INTEGER OtherOperationCount;
    LARGE_INTEGER ReadTransferCount;
    LARGE_INTEGER WriteTransferCount;
    LARGE_INTEGER OtherTransferCount;
};
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == 256 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, NumberOfThreads) == 4 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, CreateTime) == 32 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) == 56 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, BasePriority) == 72 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 80 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, InheritedFromUniqueProcessId) == 88 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, HandleCount) == 96 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, PeakVirtualSize) == 112 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, PageFaultCount) == 128 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, PagefileUsage) == 184 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, PrivatePageCount) == 200 &&
              offsetof(SYSTEM_PROCESS_INFORMATION, OtherTransferCount) == 248);
