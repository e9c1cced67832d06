// The NT-status allocators: ZorvindTpAllocPool, ZorvindTpAllocWork,
// ZorvindTpAllocTimer, ZorvindTpAllocWait and ZorvindTpSetPoolThreadBasePriority. The Win32 create runs between a save and
// a restore of the caller's last error, which only the returned status reports.
#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

// Stores what `create` made through `result` and answers its status.
template <typename T, typename Create>
NTSTATUS allocate(T** result, Create create) {
    // Refused before `create` runs, so no object is made that has nowhere to be stored.
    if (result == nullptr) return STATUS_INVALID_PARAMETER;
    const DWORD saved = frame::last_error();
    T* made = create();
    // Read before the restore below, which overwrites it. The value matters only when `made` is
    // null.
    const DWORD error = frame::last_error();
    frame::set_last_error(saved);
    *result = made;
    // A failed create has also stored null through `result`, so the caller's old pointer does not
    // survive a failure.
    return made != nullptr ? STATUS_SUCCESS : status_of_create_error(error);
}

}  // namespace

// Two codes keep their meaning; every other one, even 0, becomes STATUS_NO_MEMORY, so a null
// object is never reported as success.
NTSTATUS velmora::threadpool::status_of_create_error(DWORD error) {
    switch (error) {
    case ERROR_INVALID_PARAMETER:
        return STATUS_INVALID_PARAMETER;
    case ERROR_NOT_SUPPORTED:
        return STATUS_NOT_SUPPORTED;
    default:
        return STATUS_NO_MEMORY;
    }
}

VELMORA_API NTSTATUS NTAPI ZorvindTpAllocPool(PTP_POOL* pool_return, PVOID reserved) {
    // Capturing by reference is enough, because `allocate` runs the lambda before it returns.
    return allocate(pool_return, [&] { return CreateThreadpool(reserved); });
}

VELMORA_API NTSTATUS NTAPI ZorvindTpAllocWork(PTP_WORK* work_return, PTP_WORK_CALLBACK callback, PVOID context,
                                              PTP_CALLBACK_ENVIRON environment) {
    return allocate(work_return, [&] { return CreateThreadpoolWork(callback, context, environment); });
}

VELMORA_API NTSTATUS NTAPI ZorvindTpAllocTimer(PTP_TIMER* timer_return, PTP_TIMER_CALLBACK callback, PVOID context,
                                               PTP_CALLBACK_ENVIRON environment) {
    return allocate(timer_return, [&] { return CreateThreadpoolTimer(callback, context, environment); });
}

VELMORA_API NTSTATUS NTAPI ZorvindTpAllocWait(PTP_WAIT* wait_return, PTP_WAIT_CALLBACK callback, PVOID context,
                                              PTP_CALLBACK_ENVIRON environment) {
    // When the host's wait probe fails, CreateThreadpoolWait fails with ERROR_NOT_SUPPORTED, which
    // comes out here as STATUS_NOT_SUPPORTED.
    return allocate(wait_return, [&] { return CreateThreadpoolWait(callback, context, environment); });
}

// The pool is not looked at: priority 0 succeeds without changing anything, and any other value is
// refused.
VELMORA_API NTSTATUS NTAPI ZorvindTpSetPoolThreadBasePriority(PTP_POOL, ULONG base_priority) {
    return base_priority == 0 ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}
