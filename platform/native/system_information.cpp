// NtQuerySystemInformation, class 0 (basic information), from sysconf (the
// processor classes are in processor_information.cpp, the process list in
// system_processes.cpp); and the
// control API's fixed basic information, which replaces it while it is set.
#include <unistd.h>

#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "base/system_records.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/native/futex.h"
#include "platform/native/processor_information.h"
#include "platform/native/system_processes.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

// Answers basic system information queries from values measured on each call or, while one is set,
// from a record fixed through the control call; other classes go to their own routines. A query
// copies the record under fixed_lock and writes to the caller's buffer after the lock is released.
// The control call changes the flag and the record together under that same lock, and the reset
// hook clears both.
constexpr ULONG PAGE_SIZE = 4096;
constexpr ULONG ALLOCATION_GRANULARITY = 0x10000;
constexpr ULONG_PTR LOWEST_USER_ADDRESS = 0x10000;
constexpr ULONG_PTR HIGHEST_USER_ADDRESS = 0x7FFFFFFEFFFF;
constexpr ULONG TIMER_RESOLUTION = 156250;  // 15.625 ms in 100-ns units

constinit internal_lock fixed_lock;
constinit bool fixed = false;
constinit SYSTEM_BASIC_INFORMATION fixed_information{};

SYSTEM_BASIC_INFORMATION measured() {
    SYSTEM_BASIC_INFORMATION info{};
    // The kernel's page count is rescaled to 4096-byte units: 1000 pages of 16384 bytes count as
    // 4000.
    const long pages = sysconf(_SC_PHYS_PAGES) * (sysconf(_SC_PAGESIZE) / long{PAGE_SIZE});
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Held to 1..64 because the affinity mask has 64 bits; a failed sysconf gives -1 and so counts
    // as one processor.
    const int count = processors < 1 ? 1 : processors > 64 ? 64 : int(processors);
    info.TimerResolution = TIMER_RESOLUTION;
    info.PageSize = PAGE_SIZE;
    info.NumberOfPhysicalPages = pages > 0xFFFFFFFFL ? 0xFFFFFFFFu : ULONG(pages);
    info.LowestPhysicalPageNumber = 1;
    info.HighestPhysicalPageNumber = info.NumberOfPhysicalPages;
    info.AllocationGranularity = ALLOCATION_GRANULARITY;
    info.MinimumUserModeAddress = LOWEST_USER_ADDRESS;
    info.MaximumUserModeAddress = HIGHEST_USER_ADDRESS;
    // Shifting a 64-bit one by 64 is undefined, so the full mask is a separate case; 4 processors
    // give 0xF.
    info.ActiveProcessorsAffinityMask = count == 64 ? ~ULONG_PTR{0} : (ULONG_PTR{1} << count) - 1;
    info.NumberOfProcessors = CHAR(count);
    return info;
}

SYSTEM_BASIC_INFORMATION basic_information() {
    {
        // The copy is made under the lock so that it cannot mix two fixed records.
        internal_lock_guard guard(fixed_lock);
        if (fixed) return fixed_information;
    }
    return measured();
}

void unfix_basic_information() { velmora_control_set_basic_information(nullptr); }

VELMORA_SETUP(SETUP_OBJECTS) void register_basic_information_reset() {
    register_reset_hook(unfix_basic_information);
}

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtQuerySystemInformation(ULONG info_class, PVOID information, ULONG length,
                                                  PULONG return_length) {
    if (info_class == SystemProcessInformation) return query_process_list(information, length, return_length);
    if (info_class != SystemBasicInformation)
        return query_processor_information(info_class, information, length, return_length);
    // The length must match exactly, and a refused call leaves *return_length untouched.
    if (length != sizeof(SYSTEM_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    const SYSTEM_BASIC_INFORMATION info = basic_information();
    std::memcpy(information, &info, sizeof info);
    if (return_length != nullptr) *return_length = sizeof info;
    return STATUS_SUCCESS;
}

VELMORA_CONTROL_API bool velmora_control_set_basic_information(const void* information) {
    SYSTEM_BASIC_INFORMATION info{};
    if (information != nullptr) {
        std::memcpy(&info, information, sizeof info);
        // Refused before the lock is taken, so a record fixed earlier stays in force.
        if (info.PageSize == 0) return false;
    }
    internal_lock_guard guard(fixed_lock);
    fixed = information != nullptr;
    fixed_information = info;
    return true;
}
