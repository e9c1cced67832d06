// kernel32's WaitForSingleObject and WaitForSingleObjectEx. A wait on the
// current-thread pseudo handle ends only by its time-out or, when alertable,
// by a queued APC: the thread cannot end while it waits on itself.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/native/wait.h"

using namespace velmora::platform;

namespace {


// The standard-device values -10, -11 and -12 stand for the process's standard handles.
HANDLE resolve_standard(HANDLE handle) {
    const auto v = reinterpret_cast<LONG_PTR>(handle);
    if (v < -12 || v > -10) return handle;
    const RTL_USER_PROCESS_PARAMETERS* p = RtlGetCurrentPeb()->ProcessParameters;
    if (v == -10) return p->StandardInput;
    if (v == -11) return p->StandardOutput;
    return p->StandardError;
}

}  // namespace

DWORD WINAPI velmora::kernel32::WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = static_cast<LONGLONG>(static_cast<ULONGLONG>(milliseconds) * -10000LL);
    handle = resolve_standard(handle);
    const NTSTATUS status =
        wait_for_handles(1, &handle, false, alertable != 0, milliseconds == INFINITE ? nullptr : &timeout);
    if (status < 0) {
        RtlSetLastWin32Error(RtlNtStatusToDosError(status));
        return WAIT_FAILED;
    }
    return static_cast<DWORD>(status);
}

DWORD WINAPI velmora::kernel32::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForSingleObjectEx(handle, milliseconds, FALSE);
}
