// WaitOnAddress: an address wait with a millisecond time-out.
#include "base/native.h"
#include "base/status.h"
#include "frame/status.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

// Turns the millisecond limit into a native time-out and maps the status to a BOOL. Anything but
// STATUS_SUCCESS, a time-out included, takes the failure path that sets no TEB status.
VELMORA_API BOOL WINAPI WaitOnAddress(volatile void* address, PVOID compare_address, SIZE_T address_size,
                                      DWORD milliseconds) {
    LARGE_INTEGER storage;
    const NTSTATUS status =
        RtlWaitOnAddress(address, compare_address, address_size, sync::timeout_of(milliseconds, &storage));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    return TRUE;
}
