// Worker threads and the one way a callback gets queued.
//
// Spawn rule: a node brings a new worker only while the pool is below its
// maximum and every idle worker is already claimed by a queued node (queued >=
// idle, counted before this node). Workers leave on their own: above the
// maximum at once, after a 5-second idle sleep while above the minimum with the
// queue still empty, and when their pool is closing with an empty queue.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {
namespace {

using wait_callback = void(CALLBACK*)(PTP_CALLBACK_INSTANCE, PVOID, PVOID, DWORD);

// Runs one callback of `node`'s object and its finalization, then frees the
// library the callback asked for. Called without the lock.
void run_callback(pool_record* pool, const callback_object* object, DWORD wait_result) {
    assert_pool_unlocked();
    callback_instance instance{pool, nullptr, kernel32::GetCurrentThreadId(), 0};
    auto* handle = reinterpret_cast<PTP_CALLBACK_INSTANCE>(&instance);
    void* context = object->context;
    auto* self = const_cast<callback_object*>(object);
    switch (object->kind) {
    case KIND_SIMPLE:
        reinterpret_cast<PTP_SIMPLE_CALLBACK>(object->callback)(handle, context);
        break;
    case KIND_WAIT:
        reinterpret_cast<wait_callback>(object->callback)(handle, context, self, wait_result);
        break;
    default:  // work and timer callbacks share a signature
        reinterpret_cast<PTP_WORK_CALLBACK>(object->callback)(handle, context, reinterpret_cast<PTP_WORK>(self));
        break;
    }
    if (object->finalization != nullptr) object->finalization(handle, context);
    if (instance.library != nullptr) kernel32::FreeLibrary(instance.library);
}

// Whether an idle sleep that timed out lets the worker leave.
bool idle_expired(const pool_record* pool) { return list_empty(&pool->queue) && pool->threads > pool->minimum; }

DWORD WINAPI worker_main(LPVOID parameter) {
    auto* pool = static_cast<pool_record*>(parameter);
    lock_pool();
    for (;;) {
        if (pool->threads > pool->maximum) break;
        if (list_empty(&pool->queue)) {
            if (pool->closing) break;
            LARGE_INTEGER timeout{.QuadPart = IDLE_TIMEOUT};
            const bool timed = pool->threads > pool->minimum;
            ++pool->idle;
            const NTSTATUS slept = sleep_with_pool_lock(&pool->workers, timed ? &timeout : nullptr);
            --pool->idle;
            if (slept == STATUS_TIMEOUT && idle_expired(pool)) break;
            continue;
        }
        auto* node = record_of<queue_node, &queue_node::links>(pool->queue.Flink);
        list_unlink(&node->links);
        callback_object* object = node->object;
        --pool->queued;
        --object->queued;
        ++object->running;
        ++pool->busy;
        unlock_pool();

        run_callback(pool, object, node->wait_result);

        lock_pool();
        --pool->busy;
        --object->running;
        wake_if_quiet(object);
        // The node goes before its reference: a completion event set by the
        // release then finds none of the callback's blocks left.
        free_block(node);
        release_object(object);
    }
    --pool->threads;
    release_pool(pool);
    unlock_pool();
    return 0;
}

}  // namespace

bool start_worker(pool_record* pool) {
    HANDLE thread = kernel32::CreateThread(nullptr, 0, worker_main, pool, 0, nullptr);
    if (thread == nullptr) return false;
    kernel32::CloseHandle(thread);
    ++pool->threads;
    add_pool_reference(pool);
    return true;
}

bool queue_callback(callback_object* object, DWORD wait_result) {
    pool_record* pool = object->pool;
    if (pool->closing) return false;
    auto* node = static_cast<queue_node*>(allocate_zeroed(sizeof(queue_node)));
    if (node == nullptr) return false;
    if (pool->threads < pool->maximum && pool->queued >= pool->idle) {
        // A worker that cannot start is no failure while others can take the node;
        // then the submission keeps the caller's last error.
        const DWORD error = frame::last_error();
        if (!start_worker(pool)) {
            if (pool->threads == 0) {
                free_block(node);
                return false;
            }
            frame::set_last_error(error);
        }
    }
    node->object = object;
    node->wait_result = wait_result;
    ++object->references;
    ++object->queued;
    ++pool->queued;
    list_append(&pool->queue, &node->links);
    RtlWakeConditionVariable(&pool->workers);
    return true;
}

}  // namespace velmora::threadpool
