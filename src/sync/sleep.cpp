// SleepEx, Sleep, SwitchToThread and NtDelayExecution: waits on the calling
// thread's own handle, which end only by their time-out or, when alertable,
// by a queued APC. Sleeps leave the caller's last error as it was.
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "sync/sync.h"

using namespace velmora;

VELMORA_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable) {
    const DWORD saved = frame::last_error();
    const DWORD result = kernel32::WaitForSingleObjectEx(kernel32::GetCurrentThread(), milliseconds, alertable);
    frame::set_last_error(saved);
    return result == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

VELMORA_API void WINAPI Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }

VELMORA_API BOOL WINAPI SwitchToThread() {
    SleepEx(0, FALSE);
    return FALSE;
}

VELMORA_API NTSTATUS NTAPI NtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval) {
    const NTSTATUS status =
        host::entry<host::WaitSingleFn>(host::ENTRY_WAIT_SINGLE)(kernel32::GetCurrentThread(), alertable, interval);
    return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}
