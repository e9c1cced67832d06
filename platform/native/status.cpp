// Status translation and the thread's last error and last status.
#include <algorithm>
#include <array>

#include "base/errors.h"
#include "base/native.h"

namespace {

struct status_row {
    ULONG status;
    ULONG error;
};

constexpr status_row status_table[] = {
#include "platform/native/status_table.inc"
};

constexpr bool sorted_and_unique() {
    for (size_t i = 1; i < std::size(status_table); ++i) {
        if (status_table[i - 1].status >= status_table[i].status) return false;
    }
    return true;
}
static_assert(sorted_and_unique(), "status_table.inc must be sorted by status, one row per status");

constexpr ULONG CUSTOMER_BIT = 0x20000000;
constexpr ULONG RESERVED_BIT = 0x10000000;

ULONG translate(NTSTATUS status) {
    auto code = static_cast<ULONG>(status);
    if (code == 0) return ERROR_SUCCESS;
    // Codes defined outside the platform pass through unchanged.
    if (code & CUSTOMER_BIT) return code;
    // A Win32 error carried in a status or HRESULT (facility 7) is its low word.
    if ((code & 0xFFFF0000) == 0x80070000 || (code & 0xFFFF0000) == 0xC0070000) return code & 0xFFFF;
    // The reserved bit set on an error status does not change its meaning.
    if ((code & 0xF0000000) == 0xD0000000) code &= ~RESERVED_BIT;
    const status_row* end = std::end(status_table);
    const status_row* row =
        std::lower_bound(std::begin(status_table), end, code, [](const status_row& r, ULONG c) { return r.status < c; });
    return row != end && row->status == code ? row->error : ERROR_MR_MID_NOT_FOUND;
}

}  // namespace

NTDLL_API ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status) {
    NtCurrentTeb()->LastStatusValue = status;
    return translate(status);
}

NTDLL_API ULONG NTAPI RtlNtStatusToDosErrorNoTeb(NTSTATUS status) { return translate(status); }

NTDLL_API void NTAPI RtlSetLastWin32ErrorAndNtStatusFromNtStatus(NTSTATUS status) {
    TEB* teb = NtCurrentTeb();
    teb->LastErrorValue = translate(status);
    teb->LastStatusValue = status;
}

NTDLL_API void NTAPI RtlSetLastWin32Error(ULONG error) { NtCurrentTeb()->LastErrorValue = error; }

NTDLL_API void NTAPI RtlRestoreLastWin32Error(ULONG error) { NtCurrentTeb()->LastErrorValue = error; }
