// WaitForMultipleObjects(Ex), SignalObjectAndWait and NtWaitForSingleObject.
#include "base/errors.h"
#include "base/native.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

namespace {

// Each wait ends in a native or host call, and the returned status picks the result: a status
// below the function's limit is the wait's answer and goes back unchanged, while a higher one
// becomes WAIT_FAILED with a last error. WaitForMultipleObjects only adds alertable FALSE to the
// Ex form. NtWaitForSingleObject passes its arguments and status straight through.
constexpr ULONG WAIT_TYPE_ALL = 0;
constexpr ULONG WAIT_TYPE_ANY = 1;

// The zero-extended 32-bit forms of STD_ERROR_HANDLE, STD_OUTPUT_HANDLE and
// STD_INPUT_HANDLE stand for the standard handles.
HANDLE resolve_standard(HANDLE handle) {
    const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(handle);
    // STD_ERROR_HANDLE is -12, so its zero-extended form is 0xFFFFFFF4. The sign-extended 64-bit
    // form does not match and passes through unchanged.
    if (v == 0xFFFFFFF4 || v == 0xFFFFFFF5 || v == 0xFFFFFFF6) return GetStdHandle(static_cast<DWORD>(v));
    return handle;
}

}  // namespace

VELMORA_API DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                  DWORD milliseconds, BOOL alertable) {
    if (count > MAXIMUM_WAIT_OBJECTS) return frame::fail_with(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    // A missing array is not read: it goes to the host as it is, which refuses it.
    HANDLE local[MAXIMUM_WAIT_OBJECTS];
    if (handles)
        for (DWORD i = 0; i < count; ++i) local[i] = resolve_standard(handles[i]);
    LARGE_INTEGER storage;
    PLARGE_INTEGER timeout = sync::timeout_of(milliseconds, &storage);
    const NTSTATUS status = host::entry<host::WaitMultipleFn>(host::ENTRY_WAIT_MULTIPLE)(
        count, handles ? local : nullptr, wait_all ? WAIT_TYPE_ALL : WAIT_TYPE_ANY, alertable ? TRUE : FALSE,
        timeout);
    if (static_cast<DWORD>(status) < 0xC0000000u) return static_cast<DWORD>(status);
    return frame::fail_status(status, WAIT_FAILED);
}

VELMORA_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                DWORD milliseconds) {
    return WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, FALSE);
}

VELMORA_API DWORD WINAPI SignalObjectAndWait(HANDLE object_to_signal, HANDLE object_to_wait_on, DWORD milliseconds,
                                             BOOL alertable) {
    LARGE_INTEGER storage;
    const NTSTATUS status = NtSignalAndWaitForSingleObject(object_to_signal, object_to_wait_on,
                                                           alertable ? TRUE : FALSE,
                                                           sync::timeout_of(milliseconds, &storage));
    // The limit is lower here, so warning statuses such as 0x80000002 also count as failures.
    if (static_cast<DWORD>(status) < 0x10000u) return static_cast<DWORD>(status);
    return frame::fail_status(status, WAIT_FAILED);
}

VELMORA_API NTSTATUS NTAPI NtWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout) {
    return host::entry<host::WaitSingleFn>(host::ENTRY_WAIT_SINGLE)(handle, alertable, timeout);
}
