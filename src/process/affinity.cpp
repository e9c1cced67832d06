// Thread affinity, group affinity and ideal processors through the native
// thread information, and the process affinity from the system information.
#include <velmora/memory.h>

#include "base/thread_records.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;
VELMORA_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    THREAD_BASIC_INFORMATION basic{};
    NTSTATUS status = NtQueryInformationThread(thread, ThreadBasicInformation, &basic, sizeof basic, nullptr);
    if (status == STATUS_SUCCESS) status = NtSetInformationThread(thread, ThreadAffinityMask, &mask, sizeof mask);
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    return basic.AffinityMask;
}

VELMORA_API BOOL WINAPI GetThreadGroupAffinity(HANDLE thread, PGROUP_AFFINITY affinity) {
    if (affinity == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return process::on_failure(
        NtQueryInformationThread(thread, ThreadGroupInformation, affinity, sizeof *affinity, nullptr));
}

VELMORA_API BOOL WINAPI SetThreadGroupAffinity(HANDLE thread, const GROUP_AFFINITY* affinity,
                                               PGROUP_AFFINITY previous) {
    if (previous != nullptr) {
        const NTSTATUS status =
            NtQueryInformationThread(thread, ThreadGroupInformation, previous, sizeof *previous, nullptr);
        if (status != STATUS_SUCCESS) return process::on_failure(status);
    }
    auto* wanted = const_cast<GROUP_AFFINITY*>(affinity);
    return process::on_failure(NtSetInformationThread(thread, ThreadGroupInformation, wanted, sizeof *wanted));
}

VELMORA_API DWORD WINAPI SetThreadIdealProcessor(HANDLE thread, DWORD ideal_processor) {
    const NTSTATUS status =
        NtSetInformationThread(thread, ThreadIdealProcessor, &ideal_processor, sizeof ideal_processor);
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
