// Work objects and one-shot callbacks: CreateThreadpoolWork, SubmitThreadpoolWork,
// WaitForThreadpoolWorkCallbacks, CloseThreadpoolWork, TrySubmitThreadpoolCallback
// and QueueUserWorkItem.
#include "base/errors.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

callback_object* object_of(PTP_WORK work) { return reinterpret_cast<callback_object*>(work); }

// What QueueUserWorkItem hands to its trampoline.
struct user_work_item {
    LPTHREAD_START_ROUTINE function;
    PVOID context;
};
static_assert(sizeof(user_work_item) == 16);

void CALLBACK run_user_work_item(PTP_CALLBACK_INSTANCE, PVOID parameter) {
    auto* item = static_cast<user_work_item*>(parameter);
    item->function(item->context);
    free_block(item);
}

}  // namespace

VELMORA_API PTP_WORK WINAPI CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context,
                                                 PTP_CALLBACK_ENVIRON environment) {
    return reinterpret_cast<PTP_WORK>(
        create_checked(KIND_WORK, reinterpret_cast<void*>(callback), context, environment));
}

VELMORA_API void WINAPI SubmitThreadpoolWork(PTP_WORK work) {
    callback_object* object = object_of(work);
    pool_guard guard;
    if (object->closed) return;
    if (!queue_callback(object, 0)) frame::set_last_error(ERROR_NOT_ENOUGH_MEMORY);
}

VELMORA_API void WINAPI WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending) {
    wait_for_callbacks(object_of(work), cancel_pending);
}

VELMORA_API void WINAPI CloseThreadpoolWork(PTP_WORK work) { close_object(object_of(work)); }

VELMORA_API BOOL WINAPI TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, PVOID context,
                                                    PTP_CALLBACK_ENVIRON environment) {
    if (callback == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (!environment_is_valid(environment)) return FALSE;
    callback_object* object = new_object(KIND_SIMPLE, reinterpret_cast<void*>(callback), context, environment);
    if (object == nullptr) return FALSE;
    // Bound and queued under one hold of the lock: a cleanup group closing its
    // members never sees the callback before its node.
    pool_guard guard;
    if (!bind_object(object, environment)) return FALSE;
    const bool queued = queue_callback(object, 0);
    // The creation reference goes now; the close-reference mark stays clear, so a
    // cleanup group still reports the callback to its cancel callback.
    release_object(object);
    if (!queued) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

VELMORA_API BOOL WINAPI QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags) {
    if (function == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (flags != WT_EXECUTEDEFAULT && flags != WT_EXECUTELONGFUNCTION) return frame::fail_with(ERROR_NOT_SUPPORTED);
    auto* item = static_cast<user_work_item*>(allocate_zeroed(sizeof(user_work_item)));
    if (item == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    item->function = function;
    item->context = context;
    TP_CALLBACK_ENVIRON environment{};
    environment.Version = ENVIRONMENT_V1;
    environment.u.Flags = flags >> 4;
    if (TrySubmitThreadpoolCallback(run_user_work_item, item, &environment)) return TRUE;
    const DWORD error = frame::last_error();
    free_block(item);
    return frame::fail_with(error);
}
