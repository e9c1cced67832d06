// The steps of creation, close and release that differ by kind of callback
// object, each in one place. Work objects and simple callbacks have none of
// their own.
#include "sync/sync.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {

bool kind_created(callback_object* object) {
    switch (object->kind) {
    case KIND_TIMER:
        return timer_created(object);
    case KIND_WAIT:
        return wait_created(object);
    default:
        return true;
    }
}

void kind_closed(callback_object* object) {
    switch (object->kind) {
    case KIND_TIMER:
        timer_closed(object);
        break;
    case KIND_WAIT:
        wait_closed(object);
        break;
    default:
        break;
    }
}

bool kind_busy(const callback_object* object) { return object->kind == KIND_WAIT && object->wait.thread_alive; }

released_tail kind_tail(const callback_object* object) {
    switch (object->kind) {
    case KIND_TIMER:
        return {object->timer.completion_event, object->timer.queue};
    case KIND_WAIT:
        return {object->wait.completion_event, nullptr};
    default:
        return {};
    }
}

// After the object is freed: its completion event, then its timer queue.
void kind_released(const released_tail& tail) {
    if (tail.completion_event != nullptr) SetEvent(tail.completion_event);
    if (tail.queue != nullptr) release_timer_queue(tail.queue);
}

}  // namespace velmora::threadpool
