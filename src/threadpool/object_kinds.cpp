// The steps of creation, close and release that differ by kind of callback
// object, each in one place. Work objects and simple callbacks have none of
// their own; timers and waits add theirs here.
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {

bool kind_created(callback_object* object) {
    switch (object->kind) {
    default:
        return true;
    }
}

void kind_closed(callback_object* object) {
    switch (object->kind) {
    default:
        break;
    }
}

bool kind_busy(const callback_object* object) {
    switch (object->kind) {
    default:
        return false;
    }
}

released_tail kind_tail(const callback_object* object) {
    switch (object->kind) {
    default:
        return {};
    }
}

void kind_released(const released_tail& tail) {
    (void)tail;
}

}  // namespace velmora::threadpool
