// Pools: CreateThreadpool, CloseThreadpool, SetThreadpoolThreadMaximum,
// SetThreadpoolThreadMinimum, and the pool list and default pool they share with
// the rest of the subsystem.
//
// The default pool is static, outside the pool list, never freed and takes no
// references, so callbacks queued to it need nothing to exist first.
#include "base/errors.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {
namespace {

constinit pool_record the_default_pool = {
    .links = {&the_default_pool.links, &the_default_pool.links},
    .queue = {&the_default_pool.queue, &the_default_pool.queue},
    .workers = {},
    .minimum = 0,
    .maximum = MAXIMUM_THREADS,
    .references = 0,
    .threads = 0,
    .busy = 0,
    .idle = 0,
    .queued = 0,
    .closing = 0,
};

constinit LIST_ENTRY pool_list = {&pool_list, &pool_list};

pool_record* pool_of(PTP_POOL handle) { return reinterpret_cast<pool_record*>(handle); }

}  // namespace

pool_record* default_pool() { return &the_default_pool; }

bool pool_is_listed(const pool_record* pool) {
    if (pool == nullptr) return false;
    for (LIST_ENTRY* e = pool_list.Flink; e != &pool_list; e = e->Flink) {
        if (record_of<pool_record, &pool_record::links>(e) == pool) return true;
    }
    return false;
}

void add_pool_reference(pool_record* pool) {
    if (pool != &the_default_pool) ++pool->references;
}

void release_pool(pool_record* pool) {
    if (pool == &the_default_pool) return;
    if (--pool->references == 0) free_block(pool);
}

}  // namespace velmora::threadpool

using namespace velmora;
using namespace velmora::threadpool;

VELMORA_API PTP_POOL WINAPI CreateThreadpool(PVOID) {
    auto* pool = static_cast<pool_record*>(allocate_zeroed(sizeof(pool_record)));
    if (pool == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    list_init(&pool->queue);
    pool->maximum = MAXIMUM_THREADS;
    pool->references = 1;
    pool_guard guard;
    list_append(&pool_list, &pool->links);
    return reinterpret_cast<PTP_POOL>(pool);
}

VELMORA_API void WINAPI CloseThreadpool(PTP_POOL handle) {
    pool_record* pool = pool_of(handle);
    pool_guard guard;
    if (!pool_is_listed(pool)) return;
    list_unlink(&pool->links);
    pool->closing = 1;
    RtlWakeAllConditionVariable(&pool->workers);
    release_pool(pool);
}

VELMORA_API void WINAPI SetThreadpoolThreadMaximum(PTP_POOL handle, DWORD most) {
    pool_record* pool = pool_of(handle);
    pool_guard guard;
    if (!pool_is_listed(pool)) return;
    pool->maximum = most == 0 ? 1 : most > MAXIMUM_THREADS ? MAXIMUM_THREADS : most;
    if (pool->minimum > pool->maximum) pool->minimum = pool->maximum;
    RtlWakeAllConditionVariable(&pool->workers);
}

VELMORA_API BOOL WINAPI SetThreadpoolThreadMinimum(PTP_POOL handle, DWORD least) {
    if (least > MAXIMUM_THREADS) return frame::fail_with(ERROR_MAX_THRDS_REACHED);
    pool_record* pool = pool_of(handle);
    pool_guard guard;
    if (!pool_is_listed(pool)) return frame::fail_with(ERROR_INVALID_HANDLE);
    while (pool->threads < least) {
        if (!start_worker(pool)) return FALSE;
    }
    pool->minimum = least;
    if (pool->maximum < least) pool->maximum = least;
    RtlWakeAllConditionVariable(&pool->workers);
    return TRUE;
}
