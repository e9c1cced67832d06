// How every export records a failure: the last error, the three ways of turning
// an NT status into it, and the three kinds of host result.
//
// Typical use:
//     if (!path) return frame::fail_with(ERROR_INVALID_PARAMETER);        // 0 / FALSE / null
//     if (n > 3) return frame::fail_with(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
//     NTSTATUS s = NtClose(h);
//     if (!NT_SUCCESS(s)) return frame::fail_status(s);                    // form 1
//     if (!frame::host_attribute(host::call(...), &attributes)) return INVALID_FILE_ATTRIBUTES;
#pragma once

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "base/types.h"

namespace velmora::frame {

// The calling thread's last error, as GetLastError / SetLastError see it.
inline DWORD last_error() { return NtCurrentTeb()->LastErrorValue; }
inline void set_last_error(DWORD error) { NtCurrentTeb()->LastErrorValue = error; }

// Restores the caller's last error when it goes out of scope: for native-style
// functions, which answer with a status and leave the last error as it was.
struct last_error_keeper {
    DWORD saved = last_error();
    last_error_keeper() = default;
    last_error_keeper(const last_error_keeper&) = delete;
    last_error_keeper& operator=(const last_error_keeper&) = delete;
    ~last_error_keeper() { set_last_error(saved); }
};

// The failure value of any export that returns a number, a BOOL, a pointer or a
// handle whose failure value is 0: `return fail_with(87);` fits all of them.
struct zero_result {
    template <typename T>
    constexpr operator T() const {
        return T{};
    }
};

// Sets the last error and returns the export's failure value.
inline zero_result fail_with(DWORD error) {
    set_last_error(error);
    return {};
}
template <typename T>
inline T fail_with(DWORD error, T result) {
    set_last_error(error);
    return result;
}

// Status translation, each in its own form:
//  form 1: RtlNtStatusToDosError, then the result as the last error (the native
//          layer also records the status as the thread's last status);
//  form 2: RtlNtStatusToDosErrorNoTeb, then the result as the last error; the
//          thread's last status is left alone;
//  form 3: RtlSetLastWin32ErrorAndNtStatusFromNtStatus, which records both.
// Each returns the error it stored (form 3: the one now in the thread block).
inline DWORD set_error_from_status(NTSTATUS status) {
    DWORD error = RtlNtStatusToDosError(status);
    set_last_error(error);
    return error;
}
inline DWORD set_error_from_status_no_teb(NTSTATUS status) {
    DWORD error = RtlNtStatusToDosErrorNoTeb(status);
    set_last_error(error);
    return error;
}
inline DWORD set_error_and_status(NTSTATUS status) {
    RtlSetLastWin32ErrorAndNtStatusFromNtStatus(status);
    return last_error();
}

// The same, returning the export's failure value (0 / FALSE / null), or `result`.
inline zero_result fail_status(NTSTATUS status) {
    set_error_from_status(status);
    return {};
}
inline zero_result fail_status_no_teb(NTSTATUS status) {
    set_error_from_status_no_teb(status);
    return {};
}
inline zero_result fail_status_and_record(NTSTATUS status) {
    set_error_and_status(status);
    return {};
}
template <typename T>
inline T fail_status(NTSTATUS status, T result) {
    set_error_from_status(status);
    return result;
}
template <typename T>
inline T fail_status_no_teb(NTSTATUS status, T result) {
    set_error_from_status_no_teb(status);
    return result;
}
template <typename T>
inline T fail_status_and_record(NTSTATUS status, T result) {
    set_error_and_status(status);
    return result;
}

// BOOL of an export that ends with a native call: TRUE on success, otherwise
// the status translated in the named form and FALSE.
inline BOOL bool_from_status(NTSTATUS status) {
    if (NT_SUCCESS(status)) return TRUE;
    return fail_status(status);
}
inline BOOL bool_from_status_no_teb(NTSTATUS status) {
    if (NT_SUCCESS(status)) return TRUE;
    return fail_status_no_teb(status);
}
inline BOOL bool_from_status_and_record(NTSTATUS status) {
    if (NT_SUCCESS(status)) return TRUE;
    return fail_status_and_record(status);
}

// Host results. A host service returns a 32-bit value whose kind the calling
// export knows; these read it and, on failure, store the last error.

// Kind 1, an NT status: true on success; a failure is translated with form 2.
inline bool host_status(DWORD result) {
    NTSTATUS status = static_cast<NTSTATUS>(result);
    if (NT_SUCCESS(status)) return true;
    set_error_from_status_no_teb(status);
    return false;
}

// Kind 2, a plain error code: true when 0; any other value becomes the last
// error unchanged. Success leaves the last error alone.
inline bool host_error(DWORD result) {
    if (result == ERROR_SUCCESS) return true;
    set_last_error(result);
    return false;
}

// Kind 3, attribute-or-error: the last error that a negative result stands for.
// The host returns a Win32 code wrapped as 0x8007xxxx (facility 7); any other
// failure is reported as "request not supported".
constexpr DWORD host_result_error(DWORD result) {
    constexpr DWORD FACILITY_MASK = 0x1FFF0000;
    constexpr DWORD FACILITY_WIN32 = 0x00070000;
    return (result & FACILITY_MASK) == FACILITY_WIN32 ? (result & 0xFFFF) : ERROR_NOT_SUPPORTED;
}
constexpr bool host_result_failed(DWORD result) { return static_cast<LONG>(result) < 0; }

// Kind 3: true with the answer in *value when non-negative; otherwise the last
// error from host_result_error and false (*value untouched).
inline bool host_attribute(DWORD result, DWORD* value) {
    if (host_result_failed(result)) {
        set_last_error(host_result_error(result));
        return false;
    }
    *value = result;
    return true;
}

}  // namespace velmora::frame
