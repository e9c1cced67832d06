// kernel32's CloseHandle: every kind of handle in the one table (native,
// console and host I/O); each kind's close hook runs from the table.
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"

BOOL WINAPI velmora::kernel32::CloseHandle(HANDLE handle) {
    const NTSTATUS status = NtClose(handle);
    if (status != STATUS_SUCCESS) {
        RtlSetLastWin32Error(RtlNtStatusToDosError(status));
        return FALSE;
    }
    return TRUE;
}
