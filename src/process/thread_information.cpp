// Thread information: the dynamic code policy, descriptions, the stack
// guarantee and the fiber flag.
#include <velmora/memory.h>

#include "base/hresult.h"
#include "base/thread_records.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr SIZE_T DESCRIPTION_UNITS_MAX = 32767;
constexpr HRESULT FACILITY_NT_BIT = 0x10000000;  // an NT status carried as an HRESULT

constexpr ULONG STACK_PAGE = 4096;
constexpr ULONG STACK_GUARANTEE_FLOOR = 0x3000;
constexpr ULONG STACK_GUARANTEE_MINIMUM = 8192;
constexpr USHORT HAS_FIBER_DATA = 0x4;

HRESULT nt_result(NTSTATUS status) { return status | FACILITY_NT_BIT; }

// Classes 0, 1 and 3 exist on the platform but are refused here; 2 is the only one served.
NTSTATUS thread_information_status(THREAD_INFORMATION_CLASS information_class, bool set, HANDLE thread,
                                   LPVOID information, DWORD size) {
    switch (information_class) {
    case ThreadDynamicCodePolicy:
        return set ? NtSetInformationThread(thread, ThreadDynamicCodePolicyInfo, information, size)
                   : NtQueryInformationThread(thread, ThreadDynamicCodePolicyInfo, information, size, nullptr);
    case ThreadMemoryPriority:
    case ThreadAbsoluteCpuPriority:
    case ThreadPowerThrottling:
        return STATUS_NOT_SUPPORTED;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

BOOL thread_information(THREAD_INFORMATION_CLASS information_class, bool set, HANDLE thread, LPVOID information,
                        DWORD size) {
    const NTSTATUS status = thread_information_status(information_class, set, thread, information, size);
    if (status == STATUS_SUCCESS) return TRUE;
    return frame::fail_status_no_teb(status);
}

}  // namespace

VELMORA_API BOOL WINAPI GetThreadInformation(HANDLE thread, THREAD_INFORMATION_CLASS information_class,
                                             LPVOID information, DWORD size) {
    return thread_information(information_class, false, thread, information, size);
}

VELMORA_API BOOL WINAPI SetThreadInformation(HANDLE thread, THREAD_INFORMATION_CLASS information_class,
                                             LPVOID information, DWORD size) {
    return thread_information(information_class, true, thread, information, size);
}

VELMORA_API HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description) {
    SIZE_T units = 0;
    if (description != nullptr) {
        while (description[units] != 0) ++units;
    }
    if (units > DESCRIPTION_UNITS_MAX) return nt_result(STATUS_INVALID_PARAMETER);
    const auto bytes = static_cast<USHORT>(units * sizeof(WCHAR));
    UNICODE_STRING text{bytes, bytes, const_cast<PWSTR>(description)};
    return nt_result(NtSetInformationThread(thread, ThreadNameInformation, &text, sizeof text));
}

VELMORA_API HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description) {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    ULONG length = 0;
    NTSTATUS status = NtQueryInformationThread(thread, ThreadNameInformation, nullptr, 0, &length);
    if (status != STATUS_BUFFER_TOO_SMALL) return nt_result(status);
    const HANDLE heap = kernel32::GetProcessHeap();
    auto* record = static_cast<UNICODE_STRING*>(kernel32::HeapAlloc(heap, 0, length));
    if (record == nullptr) return nt_result(STATUS_NO_MEMORY);
    status = NtQueryInformationThread(thread, ThreadNameInformation, record, length, &length);
    if (status == STATUS_SUCCESS) {
        const SIZE_T bytes = record->Length;
        auto* copy = static_cast<PWSTR>(LocalAlloc(0, bytes + sizeof(WCHAR)));
        if (copy == nullptr) {
            status = STATUS_NO_MEMORY;
        } else {
            for (SIZE_T i = 0; i < bytes / sizeof(WCHAR); ++i) copy[i] = record->Buffer[i];
            copy[bytes / sizeof(WCHAR)] = 0;
            *description = copy;
        }
    }
    kernel32::HeapFree(heap, 0, record);
    return nt_result(status);
}

VELMORA_API BOOL WINAPI SetThreadStackGuarantee(PULONG stack_size) {
    ULONG wanted = *stack_size;
    wanted = wanted > ~ULONG{0} - (STACK_PAGE - 1) ? ~ULONG{0} & ~(STACK_PAGE - 1)
                                                   : (wanted + STACK_PAGE - 1) & ~(STACK_PAGE - 1);
    if (wanted != 0 && wanted < STACK_GUARANTEE_FLOOR) wanted = STACK_GUARANTEE_MINIMUM;
    TEB* teb = NtCurrentTeb();
    *stack_size = static_cast<ULONG>(teb->GuaranteedStackBytes);
    const auto reservation = static_cast<ULONG_PTR>(static_cast<BYTE*>(teb->NtTib.StackBase) -
                                                    static_cast<BYTE*>(teb->DeallocationStack));
    if (wanted >= reservation) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (wanted > teb->GuaranteedStackBytes) teb->GuaranteedStackBytes = wanted;
    return TRUE;
}

VELMORA_API BOOL WINAPI IsThreadAFiber() { return (NtCurrentTeb()->SameTebFlags & HAS_FIBER_DATA) != 0 ? TRUE : FALSE; }
