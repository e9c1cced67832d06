// Waitable timers over the host's timer service: CreateWaitableTimer(Ex)W/A,
// SetWaitableTimer(Ex), CancelWaitableTimer.
#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

namespace {

// Timer handles are 32-bit values.
bool wider_than_32_bits(HANDLE handle) { return (reinterpret_cast<ULONG_PTR>(handle) >> 32) != 0; }

HANDLE create_timer(const SECURITY_ATTRIBUTES* attributes, LPCWSTR name, DWORD flags, DWORD access) {
    if (attributes != nullptr && attributes->lpSecurityDescriptor != nullptr) {
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    host::timer_create_block block{};
    block.name = reinterpret_cast<std::uint64_t>(name);
    block.access = access;
    block.inherit = attributes != nullptr && attributes->bInheritHandle ? 1u : 0u;
    block.flags = flags;
    const NTSTATUS status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_WAITABLE_TIMER, host::WAITABLE_TIMER_CREATE, &block));
    if (status == STATUS_OBJECT_NAME_EXISTS) {
        frame::set_last_error(ERROR_ALREADY_EXISTS);
    } else {
        frame::set_error_from_status_no_teb(status);
    }
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.handle));
}

}  // namespace

VELMORA_API HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                                 DWORD desired_access) {
    // Flags 4 and above are invalid, and 2 or 3 ask for high resolution, so only 0 and 1 go on.
    if (flags >= 4) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) return frame::fail_with(ERROR_NOT_SUPPORTED);
    return create_timer(attributes, name, flags, desired_access);
}

VELMORA_API HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCWSTR name) {
    return create_timer(attributes, name, manual_reset ? 1 : 0, TIMER_ALL_ACCESS);
}

VELMORA_API HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                                 DWORD desired_access) {
    WCHAR wide[sync::NAME_UNITS];
    // A null name skips conversion and stays null, which keeps the timer unnamed.
    if (name != nullptr && !sync::convert_name(name, wide)) return nullptr;
    return CreateWaitableTimerExW(attributes, name != nullptr ? wide : nullptr, flags, desired_access);
}

VELMORA_API HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCSTR name) {
    return CreateWaitableTimerExA(attributes, name, manual_reset ? 1 : 0, TIMER_ALL_ACCESS);
}

VELMORA_API BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                         PTIMERAPCROUTINE completion, LPVOID, BOOL resume) {
    if (wider_than_32_bits(timer)) return frame::fail_status_no_teb(STATUS_INVALID_HANDLE);
    if (due_time == nullptr || period < 0) return frame::fail_status_no_teb(STATUS_INVALID_PARAMETER);
    if (completion != nullptr) return frame::fail_status_no_teb(STATUS_NOT_SUPPORTED);
    host::timer_set_block block{due_time->QuadPart, period, 0};
    const NTSTATUS status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_WAITABLE_TIMER, host::WAITABLE_TIMER_SET, &block, timer));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    // Waking the system from a sleep state is not offered; the timer is set all the same.
    if (resume) frame::set_last_error(ERROR_NOT_SUPPORTED);
    return TRUE;
}

VELMORA_API BOOL WINAPI SetWaitableTimerEx(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                           PTIMERAPCROUTINE completion, LPVOID argument, PREASON_CONTEXT,
                                           ULONG) {
    // With resume FALSE, a successful set does not touch the last error here.
    return SetWaitableTimer(timer, due_time, period, completion, argument, FALSE);
}

VELMORA_API BOOL WINAPI CancelWaitableTimer(HANDLE timer) {
    if (wider_than_32_bits(timer)) return frame::fail_status_no_teb(STATUS_INVALID_HANDLE);
    const NTSTATUS status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_WAITABLE_TIMER, host::WAITABLE_TIMER_CANCEL, nullptr, timer));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    return TRUE;
}
