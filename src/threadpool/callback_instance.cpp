// What a callback may ask of the worker running it: CallbackMayRunLong and
// FreeLibraryWhenCallbackReturns.
#include "base/errors.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

callback_instance* instance_of(PTP_CALLBACK_INSTANCE handle) { return reinterpret_cast<callback_instance*>(handle); }

// Under the lock: whether the pool can spare this worker for a long callback,
// starting one more when none is free. False with the last error set.
bool make_room(pool_record* pool) {
    if (pool->busy != pool->threads) return true;
    if (pool->closing || pool->busy >= pool->maximum) return frame::fail_with(ERROR_MAX_THRDS_REACHED);
    return start_worker(pool);
}

}  // namespace

VELMORA_API BOOL WINAPI CallbackMayRunLong(PTP_CALLBACK_INSTANCE handle) {
    callback_instance* instance = instance_of(handle);
    if (instance == nullptr || instance->thread_id != kernel32::GetCurrentThreadId())
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (instance->may_run_long) return TRUE;
    pool_guard guard;
    instance->may_run_long = 1;
    return make_room(instance->pool) ? TRUE : FALSE;
}

VELMORA_API void WINAPI FreeLibraryWhenCallbackReturns(PTP_CALLBACK_INSTANCE handle, HMODULE module) {
    callback_instance* instance = instance_of(handle);
    if (instance != nullptr && instance->library == nullptr) instance->library = module;
}
