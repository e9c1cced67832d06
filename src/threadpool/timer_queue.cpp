// Timer queues: CreateTimerQueue, CreateTimerQueueTimer, ChangeTimerQueueTimer,
// DeleteTimerQueueTimer, DeleteTimerQueueEx and DeleteTimerQueue, as thread
// pool timers on the default pool with a trampoline.
//
// A queue record holds one reference for itself and one per live timer; it is
// freed, and its completion event set, by whichever of the deletion and the
// release of its last timer comes last.
#include "base/errors.h"
#include "frame/status.h"
#include "sync/sync.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

constinit LIST_ENTRY queue_list = {&queue_list, &queue_list};

timer_queue* queue_of(HANDLE handle) { return static_cast<timer_queue*>(handle); }

bool queue_is_listed(const timer_queue* queue) {
    for (LIST_ENTRY* e = queue_list.Flink; e != &queue_list; e = e->Flink) {
        if (record_of<timer_queue, &timer_queue::links>(e) == queue) return true;
    }
    return false;
}

// The timer whose handle is `timer`, made by CreateTimerQueueTimer in `queue`
// (null: the default queue); null when there is none. Handles are compared,
// never followed.
callback_object* find_queue_timer(const timer_queue* queue, HANDLE timer) {
    LIST_ENTRY* all = all_timers();
    for (LIST_ENTRY* e = all->Flink; e != all; e = e->Flink) {
        callback_object* t = record_of<callback_object, &callback_object::list_link>(e);
        if (t == timer && t->timer.queue_callback != nullptr && t->timer.queue == queue) return t;
    }
    return nullptr;
}

// Relative due key of DueTime milliseconds (0 fires at once).
LONGLONG due_key(DWORD due_time) { return -LONGLONG{due_time} * 10000; }

void CALLBACK queue_timer_trampoline(PTP_CALLBACK_INSTANCE instance, PVOID parameter, PTP_TIMER timer) {
    const auto* object = reinterpret_cast<const callback_object*>(timer);
    if (object->timer.long_function) CallbackMayRunLong(instance);
    object->timer.queue_callback(parameter, TRUE);
}

}  // namespace

void velmora::threadpool::release_timer_queue(timer_queue* queue) {
    const DWORD left = --queue->references;
    if (left == 1) RtlWakeAllConditionVariable(&queue->drained);
    if (left != 0) return;
    const HANDLE completion = queue->completion_event;
    free_block(queue);
    if (completion != nullptr) SetEvent(completion);
}

VELMORA_API HANDLE WINAPI CreateTimerQueue() {
    auto* queue = static_cast<timer_queue*>(allocate_zeroed(sizeof(timer_queue)));
    if (queue == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    queue->references = 1;
    pool_guard guard;
    list_append(&queue_list, &queue->links);
    return queue;
}

VELMORA_API BOOL WINAPI CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue_handle,
                                              WAITORTIMERCALLBACK callback, PVOID parameter, DWORD due_time,
                                              DWORD period, ULONG flags) {
    if (new_timer == nullptr || callback == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if ((flags & ~(WT_EXECUTEONLYONCE | WT_EXECUTELONGFUNCTION)) != 0) return frame::fail_with(ERROR_NOT_SUPPORTED);
    PTP_TIMER made = CreateThreadpoolTimer(queue_timer_trampoline, parameter, nullptr);
    if (made == nullptr) return FALSE;
    auto* timer = reinterpret_cast<callback_object*>(made);
    timer_queue* queue = queue_of(timer_queue_handle);
    pool_guard guard;
    if (queue != nullptr && !queue_is_listed(queue)) {
        mark_closed(timer);
        timer->close_released = 1;
        release_object(timer);
        return frame::fail_with(ERROR_INVALID_HANDLE);
    }
    if (queue != nullptr) ++queue->references;
    timer->timer.queue = queue;
    timer->timer.queue_callback = callback;
    timer->timer.long_function = flags >= WT_EXECUTELONGFUNCTION;
    *new_timer = made;
    const LONGLONG due = due_key(due_time);
    set_timer(timer, &due, period, 0);
    return TRUE;
}

VELMORA_API BOOL WINAPI ChangeTimerQueueTimer(HANDLE timer_queue_handle, HANDLE timer_handle, ULONG due_time,
                                              ULONG period) {
    pool_guard guard;
    callback_object* timer = find_queue_timer(queue_of(timer_queue_handle), timer_handle);
    if (timer == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (timer->timer.armed) {
        const LONGLONG due = due_key(due_time);
        set_timer(timer, &due, period, 0);
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI DeleteTimerQueueTimer(HANDLE timer_queue_handle, HANDLE timer_handle, HANDLE completion_event) {
    pool_guard guard;
    callback_object* timer = find_queue_timer(queue_of(timer_queue_handle), timer_handle);
    if (timer == nullptr) {
        const bool named = timer_queue_handle != nullptr || timer_handle != nullptr;
        return frame::fail_with(named ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    }
    if (!delete_object(timer, completion_event, &timer->timer.completion_event))
        return frame::fail_with(ERROR_IO_PENDING);
    return TRUE;
}

VELMORA_API BOOL WINAPI DeleteTimerQueueEx(HANDLE timer_queue_handle, HANDLE completion_event) {
    timer_queue* queue = queue_of(timer_queue_handle);
    pool_guard guard;
    if (queue == nullptr || !queue_is_listed(queue)) return frame::fail_with(ERROR_INVALID_HANDLE);
    list_unlink(&queue->links);
    // The queue's own reference keeps it while its timers are released here.
    LIST_ENTRY* all = all_timers();
    for (LIST_ENTRY* e = all->Flink; e != all;) {
        callback_object* timer = record_of<callback_object, &callback_object::list_link>(e);
        e = e->Flink;
        if (timer->timer.queue_callback == nullptr || timer->timer.queue != queue) continue;
        mark_closed(timer);
        if (!timer->close_released) {
            timer->close_released = 1;
            release_object(timer);
        }
    }
    if (completion_event == INVALID_HANDLE_VALUE) {
        while (queue->references != 1) sleep_with_pool_lock(&queue->drained, nullptr);
    } else {
        queue->completion_event = completion_event;
    }
    if (queue->references == 1) {
        release_timer_queue(queue);  // freed, its event set
        return TRUE;
    }
    release_timer_queue(queue);
    return frame::fail_with(ERROR_IO_PENDING);
}

VELMORA_API BOOL WINAPI DeleteTimerQueue(HANDLE timer_queue_handle) {
    return DeleteTimerQueueEx(timer_queue_handle, nullptr);
}
