// The pool lock and the sleeps taken with it.
//
// Debug builds record the thread that holds the lock, so that taking it twice,
// running a callback under it, or taking another lock of the library under it
// stops the process at the fault instead of deadlocking later.
#include <velmora/memory.h>

#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {
namespace {

constinit SRWLOCK pool_lock{};

#ifndef NDEBUG
constinit DWORD lock_owner = 0;  // thread id of the holder, 0 when free

DWORD owner() { return __atomic_load_n(&lock_owner, __ATOMIC_RELAXED); }
void set_owner(DWORD id) { __atomic_store_n(&lock_owner, id, __ATOMIC_RELAXED); }
void mark_taken() {
    if (owner() == kernel32::GetCurrentThreadId()) __builtin_trap();
}
void mark_held() { set_owner(kernel32::GetCurrentThreadId()); }
void mark_free() { set_owner(0); }
#else
void mark_taken() {}
void mark_held() {}
void mark_free() {}
#endif

}  // namespace

void lock_pool() {
    mark_taken();
    RtlAcquireSRWLockExclusive(&pool_lock);
    mark_held();
}

void unlock_pool() {
    mark_free();
    RtlReleaseSRWLockExclusive(&pool_lock);
}

NTSTATUS sleep_with_pool_lock(CONDITION_VARIABLE* cv, const LARGE_INTEGER* timeout) {
    mark_free();
    const NTSTATUS status = RtlSleepConditionVariableSRW(cv, &pool_lock, timeout, 0);
    mark_held();
    return status;
}

void assert_pool_unlocked() {
#ifndef NDEBUG
    if (owner() == kernel32::GetCurrentThreadId()) __builtin_trap();
#endif
}

void* allocate_zeroed(SIZE_T bytes) {
    return kernel32::HeapAlloc(kernel32::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void free_block(void* block) { kernel32::HeapFree(kernel32::GetProcessHeap(), 0, block); }

}  // namespace velmora::threadpool
