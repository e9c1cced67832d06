// What the thread and process exports share: the pseudo handles, the calling
// process's records, the memory probe and the id query that keeps the caller's
// last error.
#pragma once

#include <velmora/process.h>

#include "base/errors.h"
#include "base/handle_rule.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "base/types.h"

namespace velmora::process {

inline HANDLE current_process() { return kernel32::GetCurrentProcess(); }
inline HANDLE current_thread() { return kernel32::GetCurrentThread(); }

// The handle rule: a host handle (upper 32 bits zero) or the pseudo handle of the
// operation's kind; the thread priorities take either pseudo handle.
inline bool accepts_thread(HANDLE thread) { return base::accepts_handle(thread, current_thread()); }
inline bool accepts_process(HANDLE process) { return base::accepts_handle(process, current_process()); }
inline bool accepts_either_pseudo(HANDLE handle) { return accepts_thread(handle) || handle == current_process(); }

// "On failure": a status other than 0 goes through form 3 of the status
// translation and gives FALSE; exactly 0 gives TRUE.
inline BOOL on_failure(NTSTATUS status) {
    if (status == STATUS_SUCCESS) return TRUE;
    RtlSetLastWin32ErrorAndNtStatusFromNtStatus(status);
    return FALSE;
}

inline RTL_USER_PROCESS_PARAMETERS* parameters() { return NtCurrentPeb()->ProcessParameters; }
inline ULONG session_id() { return NtCurrentPeb()->SessionId; }

// The published x64 CONTEXT is followed in an extended context by its CONTEXT_EX.
inline constexpr SIZE_T LEGACY_CONTEXT_BYTES = sizeof(CONTEXT);

// Whether [address, address + length) may be read, respectively written, by a
// walk over the region records of VirtualQuery. The caller's last error is kept.
bool range_readable(const void* address, SIZE_T length);
bool range_writable(const void* address, SIZE_T length);

// GetProcessId of a handle with the caller's last error kept; *error receives
// the last error the query set (0 when it succeeded).
DWORD process_id_keeping_error(HANDLE process, DWORD* error);

// The status for a process handle whose id query failed: access denied when the
// query's error was 5, otherwise an invalid handle.
inline NTSTATUS failed_id_status(DWORD error) {
    return error == ERROR_ACCESS_DENIED ? STATUS_ACCESS_DENIED : STATUS_INVALID_HANDLE;
}

}  // namespace velmora::process
