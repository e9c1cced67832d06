// The life of a callback object: the environment check, creation, cancelling
// queued callbacks, waiting for callbacks, the release of a reference and the
// close operation. The kind-specific steps are reached through object_kinds.cpp.
#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {
namespace {

// Leaves the cleanup group at the object's last reference; frees the group when
// it was its last reference too.
void leave_group(callback_object* object) {
    cleanup_group* group = object->group;
    if (group == nullptr) return;
    list_unlink(&object->group_link);
    object->group = nullptr;
    if (--group->references == 0) free_block(group);
}

// Creation steps 2 and 3 under the lock: false with the last error set.
bool bind_pool_and_group(callback_object* object, const TP_CALLBACK_ENVIRON* environment) {
    pool_record* pool = environment != nullptr ? reinterpret_cast<pool_record*>(environment->Pool) : nullptr;
    if (pool != nullptr) {
        if (!pool_is_listed(pool)) return frame::fail_with(ERROR_INVALID_HANDLE);
        add_pool_reference(pool);
        object->pool = pool;
    }
    auto* group = environment != nullptr ? reinterpret_cast<cleanup_group*>(environment->CleanupGroup) : nullptr;
    if (group != nullptr) {
        if (group->closed) return frame::fail_with(ERROR_INVALID_PARAMETER);
        object->group = group;
        object->cancel = environment->CleanupGroupCancelCallback;
        ++group->references;
        list_append(&group->members, &object->group_link);
    }
    return true;
}

}  // namespace

bool environment_is_valid(const TP_CALLBACK_ENVIRON* environment) {
    if (environment == nullptr) return true;
    if (environment->Version != ENVIRONMENT_V1 && environment->Version != ENVIRONMENT_V3)
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (environment->RaceDll != nullptr || environment->ActivationContext != nullptr ||
        environment->u.Flags > TP_CALLBACK_ENVIRON_LONG_FUNCTION)
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    return true;
}

callback_object* new_object(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment) {
    auto* object = static_cast<callback_object*>(allocate_zeroed(sizeof(callback_object)));
    if (object == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    object->kind = kind;
    object->callback = callback;
    object->context = context;
    object->finalization = environment != nullptr ? environment->FinalizationCallback : nullptr;
    object->references = 1;
    object->pool = default_pool();
    list_init(&object->list_link);
    list_init(&object->group_link);
    list_init(&object->timer.due_link);
    return object;
}

bool bind_object(callback_object* object, const TP_CALLBACK_ENVIRON* environment) {
    if (bind_pool_and_group(object, environment) && kind_created(object)) return true;
    const DWORD error = frame::last_error();
    release_object(object);
    frame::set_last_error(error);
    return false;
}

callback_object* create_object(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment) {
    callback_object* object = new_object(kind, callback, context, environment);
    if (object == nullptr) return nullptr;
    pool_guard guard;
    return bind_object(object, environment) ? object : nullptr;
}

void wake_if_quiet(callback_object* object) {
    if (object->queued == 0 && object->running == 0) RtlWakeAllConditionVariable(&object->quiet);
}

void cancel_queued(callback_object* object) {
    pool_record* pool = object->pool;
    for (LIST_ENTRY* e = pool->queue.Flink; object->queued != 0 && e != &pool->queue;) {
        auto* node = record_of<queue_node, &queue_node::links>(e);
        e = e->Flink;
        if (node->object != object) continue;
        list_unlink(&node->links);
        --pool->queued;
        --object->queued;
        free_block(node);
        // The node's reference is never the last: the caller holds one.
        release_object(object);
    }
    wake_if_quiet(object);
}

void release_object(callback_object* object) {
    if (--object->references != 0) return;
    leave_group(object);
    release_pool(object->pool);
    const released_tail tail = kind_tail(object);
    free_block(object);
    kind_released(tail);
}

void mark_closed(callback_object* object) {
    object->closed = 1;
    kind_closed(object);
}

void close_object(callback_object* object) {
    pool_guard guard;
    if (!object->closed) mark_closed(object);
    if (!object->close_released) {
        object->close_released = 1;
        release_object(object);
    }
}

BOOL delete_object(callback_object* object, HANDLE completion, HANDLE* completion_slot) {
    if (!object->closed) mark_closed(object);
    BOOL quiet = object->queued == 0 && object->running == 0;
    if (completion == INVALID_HANDLE_VALUE) {
        while (object->queued != 0 || object->running != 0 || kind_busy(object))
            sleep_with_pool_lock(&object->quiet, nullptr);
        quiet = TRUE;
    } else {
        *completion_slot = completion;
    }
    if (!object->close_released) {
        object->close_released = 1;
        release_object(object);
    }
    return quiet;
}

callback_object* create_checked(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment) {
    if (callback == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (!environment_is_valid(environment)) return nullptr;
    return create_object(kind, callback, context, environment);
}

void wait_for_callbacks(callback_object* object, BOOL cancel_pending) {
    pool_guard guard;
    ++object->references;
    if (cancel_pending) cancel_queued(object);
    while (object->queued != 0 || object->running != 0) sleep_with_pool_lock(&object->quiet, nullptr);
    release_object(object);
}

}  // namespace velmora::threadpool
