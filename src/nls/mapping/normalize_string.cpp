// NormalizeString and the IDN conversions: adapters of the native layer's routines to the base
// API's results and last error.
#include "base/native.h"
#include "base/status.h"
#include "frame/status.h"
#include "nls/nls.h"

using namespace velmora;

// Passes the caller's arguments to a native routine that takes the destination's capacity and
// gives back a length through the same LONG, then turns the NTSTATUS into a return value and last
// error. NormalizeString has its own handling because two of its failures still carry a number
// worth returning. The three IDN exports differ only in the routine they give to idn_call.
VELMORA_API int WINAPI NormalizeString(int form, LPCWSTR source, int source_length, LPWSTR destination,
                                       int destination_length) {
    LONG length = destination_length;
    NTSTATUS status = RtlNormalizeString(static_cast<ULONG>(form), source, source_length, destination, &length);
    // These failures leave a number in length, and the minus sign marks it as no real length: an
    // estimate of 40 units returns -40. A lone surrogate at index 0 returns 0, so only the last
    // error explains it.
    if (status == STATUS_BUFFER_TOO_SMALL || status == STATUS_NO_UNICODE_TRANSLATION) {
        length = -length;  // the estimate, or the index of the lone surrogate
    } else if (status != STATUS_SUCCESS) {
        if (status == STATUS_OBJECT_NAME_NOT_FOUND) status = STATUS_INVALID_PARAMETER;  // an unknown form
        // Otherwise the capacity stored in length at the start could be returned as a result.
        length = 0;  // no length came back
    }
    frame::set_error_from_status(status);
    return length;
}

namespace {

using idn_routine = NTSTATUS(NTAPI*)(ULONG, PCWSTR, LONG, PWSTR, PLONG);

int idn_call(idn_routine routine, DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
             int destination_length) {
    LONG length = destination_length;
    const NTSTATUS status = routine(flags, source, source_length, destination, &length);
    // Any success status passes here, not just STATUS_SUCCESS, and a failure drops length, so no
    // negated estimate reaches the caller.
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    return length;
}

}  // namespace

VELMORA_API int WINAPI IdnToAscii(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                  int destination_length) {
    return idn_call(RtlIdnToAscii, flags, source, source_length, destination, destination_length);
}

VELMORA_API int WINAPI IdnToUnicode(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                    int destination_length) {
    return idn_call(RtlIdnToUnicode, flags, source, source_length, destination, destination_length);
}

VELMORA_API int WINAPI IdnToNameprepUnicode(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                            int destination_length) {
    return idn_call(RtlIdnToNameprepUnicode, flags, source, source_length, destination, destination_length);
}
