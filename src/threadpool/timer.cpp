// Thread pool timers: CreateThreadpoolTimer, SetThreadpoolTimerEx,
// SetThreadpoolTimer, WaitForThreadpoolTimerCallbacks and CloseThreadpoolTimer.
#include <cstring>

#include "base/errors.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

callback_object* object_of(PTP_TIMER timer) { return reinterpret_cast<callback_object*>(timer); }

}  // namespace

VELMORA_API PTP_TIMER WINAPI CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                                   PTP_CALLBACK_ENVIRON environment) {
    return reinterpret_cast<PTP_TIMER>(
        create_checked(KIND_TIMER, reinterpret_cast<void*>(callback), context, environment));
}

VELMORA_API BOOL WINAPI SetThreadpoolTimerEx(PTP_TIMER timer, PFILETIME due_time, DWORD period_ms, DWORD window_ms) {
    LONGLONG due = 0;
    if (due_time != nullptr) std::memcpy(&due, due_time, sizeof due);
    pool_guard guard;
    return set_timer(object_of(timer), due_time != nullptr ? &due : nullptr, period_ms, window_ms);
}

VELMORA_API void WINAPI SetThreadpoolTimer(PTP_TIMER timer, PFILETIME due_time, DWORD period_ms, DWORD window_ms) {
    SetThreadpoolTimerEx(timer, due_time, period_ms, window_ms);
}

VELMORA_API void WINAPI WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancel_pending) {
    wait_for_callbacks(object_of(timer), cancel_pending);
}

VELMORA_API void WINAPI CloseThreadpoolTimer(PTP_TIMER timer) { close_object(object_of(timer)); }
