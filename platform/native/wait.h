// The wait engine: the one place every blocking wait of the stand-in goes
// through, and the dispatcher records of the synchronization kinds.
//
// All signal states and wait lists are guarded by one wait lock, which makes
// wait-all atomic: a waiter takes every object it waits on in one step.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/native.h"
#include "base/records.h"
#include "base/types.h"
#include "platform/native/futex.h"
#include "platform/native/objects.h"
#include "platform/native/thread_registry.h"

namespace velmora::platform {

// Specific access rights of the waitable kinds.
inline constexpr ACCESS_MASK EVENT_QUERY_STATE = 0x1;
inline constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x2;
inline constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x1F0003;
inline constexpr ACCESS_MASK MUTANT_QUERY_STATE = 0x1;
inline constexpr ACCESS_MASK MUTANT_ALL_ACCESS = 0x1F0001;
inline constexpr ACCESS_MASK SEMAPHORE_QUERY_STATE = 0x1;
inline constexpr ACCESS_MASK SEMAPHORE_MODIFY_STATE = 0x2;
inline constexpr ACCESS_MASK SEMAPHORE_ALL_ACCESS = 0x1F0003;
inline constexpr ACCESS_MASK TIMER_QUERY_STATE = 0x1;
inline constexpr ACCESS_MASK TIMER_MODIFY_STATE = 0x2;
inline constexpr ACCESS_MASK TIMER_ALL_ACCESS = 0x1F0003;

struct waiter_record;
struct mutant_object;

// One object of one wait: links the waiter into the object's list.
struct wait_block {
    object_header* object;
    waiter_record* waiter;
    wait_block* next;
    wait_block* prev;
    std::uint32_t index;
};

using apc_routine = PPS_APC_ROUTINE;  // the caller's routine, in the platform's convention

struct apc_record {
    apc_routine routine;
    void* arguments[3];
    apc_record* next;
};

// A thread's wait: satisfied (or ended by an APC or a time-out) once `state` is 1.
struct waiter_record {
    std::atomic<std::uint32_t> state;  // 0 waiting, 1 done; the futex word
    NTSTATUS result;
    bool wait_all;
    bool alertable;
    bool linked;
    std::uint32_t count;
    thread_record* thread;
    wait_block blocks[MAXIMUM_WAIT_OBJECTS];
};

// Per-thread state of the engine, in thread_record::wait_state.
struct thread_wait_record {
    waiter_record waiter;
    waiter_record* active;     // the waiter of the thread's last sleeping wait (state 0 while it sleeps)
    apc_record* apc_head;      // user APCs not yet run
    apc_record* apc_tail;
    mutant_object* owned;      // mutants the thread owns
    bool dead;          // the thread has exited: no APC is accepted
};

struct event_object {
    object_header header;
    bool manual;  // notification event; else synchronization (auto-reset)
};

struct mutant_object {
    object_header header;          // signal_state 1 free, 1 - recursion while owned
    thread_record* owner;          // null when free
    mutant_object* next_owned;
    mutant_object* prev_owned;
    bool abandoned;               // the next acquirer is told
};

struct semaphore_object {
    object_header header;  // signal_state is the count
    std::int32_t maximum;
};

struct timer_object {
    object_header header;
    bool manual;
    // Host bookkeeping (platform/host/waitable_timer.cpp), under its own lock.
    bool armed;
    std::int64_t due_ns;    // on CLOCK_MONOTONIC
    std::int32_t period_ms;
};

struct thread_object_record {
    object_header header;       // signalled once the thread has exited
    DWORD tid;
    thread_record* record;      // null after the exit; wait lock
    DWORD exit_code;           // STILL_ACTIVE (259) until the thread ends
    // A thread made with CREATE_SUSPENDED waits (futex) for this to reach 0
    // before it runs its start routine.
    std::atomic<std::uint32_t> suspend_count;
    // Kept at the thread's exit for the times queries (FILETIME units); wait lock.
    std::uint64_t creation_time;
    std::uint64_t exit_time;
    std::uint64_t kernel_time;
    std::uint64_t user_time;
};

// The current process (permanent), or another Linux process opened by id:
// signalled when it exits, which a watcher learns from its pidfd.
struct process_object_record {
    object_header header;
    DWORD pid;
    int pidfd;                  // -1 for the current process
    std::uint8_t native_class;  // the priority class kept for it (host 0xA7)
};

// The thread object of `record` (made when it has none), with a new reference;
// null once the thread has begun to exit. Registry lock held when `record` is
// not the caller's.
thread_object_record* thread_object_of(thread_record* record);

internal_lock& wait_lock();

// Holds the wait lock. Waiters whose waits end while it is held are woken
// once it is released, so a woken thread does not run into the lock its
// waker still holds. Every change of a signal state takes this guard.
struct wait_lock_guard {
    wait_lock_guard();
    ~wait_lock_guard();
    wait_lock_guard(const wait_lock_guard&) = delete;
    wait_lock_guard& operator=(const wait_lock_guard&) = delete;
};

// The calling thread's engine state (made on first use).
thread_wait_record* thread_wait_state(thread_record* record);

// Waits on `count` referenced objects (1..64). Wait-any returns
// STATUS_WAIT_0 + i or STATUS_ABANDONED_WAIT_0 + i for the first signalled
// one; wait-all takes all at once (STATUS_WAIT_0, or STATUS_ABANDONED_WAIT_0 + i
// of the first abandoned mutant). A null time-out waits forever; else 100-ns
// units, negative relative, positive absolute system time. STATUS_TIMEOUT, or
// STATUS_USER_APC after running the thread's queued APCs when `alertable`.
NTSTATUS wait_for_objects(std::uint32_t count, object_header* const* objects, bool wait_all, bool alertable,
                          const LARGE_INTEGER* timeout);

// The same, first running `before(context)` under the wait lock: a failing
// status from it is returned without waiting. Signal-and-wait uses it so no
// waiter can miss the signal and the wait begins in the same step.
using under_wait_lock = NTSTATUS (*)(void* context);
NTSTATUS wait_for_objects_after(under_wait_lock before, void* context, std::uint32_t count,
                                object_header* const* objects, bool wait_all, bool alertable,
                                const LARGE_INTEGER* timeout);

// The same over handles: each needs SYNCHRONIZE and a waitable kind
// (STATUS_INVALID_HANDLE, STATUS_ACCESS_DENIED, STATUS_OBJECT_TYPE_MISMATCH);
// a count of 0 or above 64 is STATUS_INVALID_PARAMETER and an object twice
// in a wait-all STATUS_INVALID_PARAMETER_MIX.
NTSTATUS wait_for_handles(std::uint32_t count, const HANDLE* handles, bool wait_all, bool alertable,
                          const LARGE_INTEGER* timeout);

// Wakes every waiter `object` now satisfies. Wait lock held.
void wake_waiters_locked(object_header* object);

// Queues a user APC to the thread of `thread` (a thread_object_record); it runs in the
// thread's next alertable wait. STATUS_UNSUCCESSFUL once the thread has ended.
NTSTATUS queue_apc(thread_object_record* thread, apc_routine routine, void* a1, void* a2, void* a3);

// Runs and frees the calling thread's queued APCs; true when one ran.
bool run_queued_apcs();

// Releases the mutant for its owner (`previous` gets the count before);
// STATUS_MUTANT_NOT_OWNED for another thread.
NTSTATUS release_mutant(mutant_object* mutant, LONG* previous);
NTSTATUS release_mutant_locked(mutant_object* mutant, thread_record* self, LONG* previous);  // wait lock held

// Makes the calling thread the owner of a new mutant (recursion 1).
void own_new_mutant(mutant_object* mutant);
// Detaches a mutant that is going away from its owner.
void forget_mutant(mutant_object* mutant);

// The process object, permanent.
process_object_record* process_object();

}  // namespace velmora::platform
