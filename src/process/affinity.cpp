// Thread affinity, group affinity and ideal processors through the native
// thread information, and the process affinity from the system information.
#include <velmora/memory.h>

#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr ULONG THREAD_BASIC_CLASS = 0;
constexpr ULONG THREAD_AFFINITY_CLASS = 4;
constexpr ULONG THREAD_IDEAL_PROCESSOR_CLASS = 13;
constexpr ULONG THREAD_GROUP_CLASS = 30;

// THREAD_BASIC_INFORMATION: exit status, TEB, client id, affinity, priorities.
struct thread_basic_information {
    NTSTATUS exit_status;
    PVOID teb;
    CLIENT_ID client_id;
    ULONG_PTR affinity_mask;
    LONG priority;
    LONG base_priority;
};
static_assert(sizeof(thread_basic_information) == 48 && offsetof(thread_basic_information, affinity_mask) == 32);

}  // namespace

VELMORA_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    thread_basic_information basic{};
    NTSTATUS status = NtQueryInformationThread(thread, THREAD_BASIC_CLASS, &basic, sizeof basic, nullptr);
    if (status == STATUS_SUCCESS) status = NtSetInformationThread(thread, THREAD_AFFINITY_CLASS, &mask, sizeof mask);
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    return basic.affinity_mask;
}

VELMORA_API BOOL WINAPI GetThreadGroupAffinity(HANDLE thread, PGROUP_AFFINITY affinity) {
    if (affinity == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return process::on_failure(
        NtQueryInformationThread(thread, THREAD_GROUP_CLASS, affinity, sizeof *affinity, nullptr));
}

VELMORA_API BOOL WINAPI SetThreadGroupAffinity(HANDLE thread, const GROUP_AFFINITY* affinity,
                                               PGROUP_AFFINITY previous) {
    if (previous != nullptr) {
        const NTSTATUS status =
            NtQueryInformationThread(thread, THREAD_GROUP_CLASS, previous, sizeof *previous, nullptr);
        if (status != STATUS_SUCCESS) return process::on_failure(status);
    }
    return process::on_failure(NtSetInformationThread(thread, THREAD_GROUP_CLASS, const_cast<GROUP_AFFINITY*>(affinity),
                                                      sizeof(GROUP_AFFINITY)));
}

VELMORA_API DWORD WINAPI SetThreadIdealProcessor(HANDLE thread, DWORD ideal_processor) {
    const NTSTATUS status =
        NtSetInformationThread(thread, THREAD_IDEAL_PROCESSOR_CLASS, &ideal_processor, sizeof ideal_processor);
    if (status >= 0) return static_cast<DWORD>(status);
    return frame::fail_status(status, 0xFFFFFFFFu);
}

VELMORA_API BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR process_mask, PDWORD_PTR system_mask) {
    if (process_mask != nullptr && GetProcessId(process) == 0) return FALSE;
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    if (process_mask != nullptr) *process_mask = info.dwActiveProcessorMask;
    if (system_mask != nullptr) *system_mask = info.dwActiveProcessorMask;
    return TRUE;
}
