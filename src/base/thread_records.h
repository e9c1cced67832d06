// Native thread information: the classes NtQueryInformationThread and
// NtSetInformationThread serve, and the basic record, in the platform's x64 layout.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

inline constexpr ULONG ThreadBasicInformation = 0;        // THREAD_BASIC_INFORMATION (query)
inline constexpr ULONG ThreadAffinityMask = 4;            // ULONG_PTR (set)
inline constexpr ULONG ThreadIdealProcessor = 13;         // ULONG (set; the previous one as the status)
inline constexpr ULONG ThreadGroupInformation = 30;       // GROUP_AFFINITY
inline constexpr ULONG ThreadNameInformation = 38;        // UNICODE_STRING, the text after it on a query
inline constexpr ULONG ThreadDynamicCodePolicyInfo = 42;  // ULONG

struct THREAD_BASIC_INFORMATION {
    NTSTATUS ExitStatus;
    PVOID TebBaseAddress;
    CLIENT_ID ClientId;
    ULONG_PTR AffinityMask;
    LONG Priority;
    LONG BasePriority;
};
static_assert(sizeof(THREAD_BASIC_INFORMATION) == 48 && offsetof(THREAD_BASIC_INFORMATION, TebBaseAddress) == 8 &&
              offsetof(THREAD_BASIC_INFORMATION, ClientId) == 16 &&
              offsetof(THREAD_BASIC_INFORMATION, AffinityMask) == 32 &&
              offsetof(THREAD_BASIC_INFORMATION, Priority) == 40);
