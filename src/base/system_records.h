// System and process memory records the native layer fills, in the platform's
// published x64 layouts.
#pragma once

#include <cstddef>

#include <velmora/memory.h>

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
