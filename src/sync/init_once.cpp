// One-time initialisation: InitOnceInitialize, InitOnceBeginInitialize,
// InitOnceComplete, InitOnceExecuteOnce and RtlRunOnceExecuteOnce.
#include "base/native.h"
#include "base/status.h"
#include "frame/status.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

// Runs an initialiser once for a shared INIT_ONCE record, which must be zeroed before its first
// use. A caller either pairs begin with complete itself, or hands a callback to one of the
// execute-once forms, which do both steps around it. STATUS_PENDING from the begin step is what
// elects a thread to do the work.
VELMORA_API void WINAPI InitOnceInitialize(PINIT_ONCE init_once) { init_once->Ptr = nullptr; }

VELMORA_API BOOL WINAPI InitOnceBeginInitialize(PINIT_ONCE init_once, DWORD flags, PBOOL pending, LPVOID* context) {
    const NTSTATUS status = RtlRunOnceBeginInitialize(init_once, flags, context);
    // Only negative statuses are failures. STATUS_PENDING is positive and passes, to be reported
    // through `pending`.
    if (status < 0) return frame::fail_status(status);
    *pending = status == STATUS_PENDING ? TRUE : FALSE;
    return TRUE;
}

VELMORA_API BOOL WINAPI InitOnceComplete(PINIT_ONCE init_once, DWORD flags, LPVOID context) {
    return sync::on_failure(RtlRunOnceComplete(init_once, flags, context));
}

VELMORA_API BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE init_once, PINIT_ONCE_FN init_fn, PVOID parameter,
                                            LPVOID* context) {
    const NTSTATUS begun = RtlRunOnceBeginInitialize(init_once, 0, context);
    // Anything but STATUS_PENDING means there is no work for this thread: STATUS_SUCCESS says that
    // the initialisation is already done.
    if (begun != STATUS_PENDING) return begun == STATUS_SUCCESS ? TRUE : FALSE;
    if (!init_fn(init_once, parameter, context)) {
        // Ends the attempt as failed, so that waiting threads are let go and a later call can try
        // again. Without it the record would stay in progress.
        RtlRunOnceComplete(init_once, RTL_RUN_ONCE_INIT_FAILED, nullptr);
        return FALSE;
    }
    // The callback leaves its result in *context, and that value is stored for later callers. With
    // a null context nothing is stored.
    return RtlRunOnceComplete(init_once, 0, context != nullptr ? *context : nullptr) == STATUS_SUCCESS ? TRUE : FALSE;
}

VELMORA_API NTSTATUS NTAPI RtlRunOnceExecuteOnce(PRTL_RUN_ONCE run_once, PRTL_RUN_ONCE_INIT_FN init_fn,
                                                 PVOID parameter, PVOID* context) {
    const NTSTATUS begun = RtlRunOnceBeginInitialize(run_once, 0, context);
    // Unlike InitOnceExecuteOnce, this form hands the native status back as it is.
    if (begun != STATUS_PENDING) return begun;
    if (!init_fn(run_once, parameter, context)) {
        RtlRunOnceComplete(run_once, RTL_RUN_ONCE_INIT_FAILED, nullptr);
        return STATUS_UNSUCCESSFUL;
    }
    return RtlRunOnceComplete(run_once, 0, context != nullptr ? *context : nullptr);
}
