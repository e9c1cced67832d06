// The wait engine: one wait lock over every dispatcher object, a waiter per
// thread, and the kind rules for "signalled" and "taking" an object.
#include "platform/native/wait.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/thread_times.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

// Blocks threads on dispatcher objects and hands signalled objects to them, with signal states,
// wait lists, owned-mutant lists and APC queues guarded by one lock. A wait first tries to take
// its objects under that lock; failing that, it links one block into each object's list and sleeps
// on the futex word of its thread's waiter. Whoever signals an object takes it on the waiter's
// behalf, stores the result and sets the word to 1, so a woken thread only reads its result. The
// wakes themselves are put off until the guard has released the lock. Thread exit feeds the same
// path by abandoning mutants and signalling the thread object.
constinit internal_lock the_wait_lock;


bool is_signalled(object_header* object, thread_record* thread) {
    // An owner may take its mutant again although the count is 0 or lower, so recursion never
    // blocks. Other threads need a count above 0.
    if (object->kind == object_kind::mutant) {
        return object->signal_state > 0 || reinterpret_cast<mutant_object*>(object)->owner == thread;
    }
    return object->signal_state > 0;
}

// Pushes the mutant at the front of the owner's list. thread_exit() walks this list to find what
// to abandon, so an owned mutant has to be on it exactly once.
void link_owned(thread_wait_record* state, mutant_object* mutant) {
    mutant->prev_owned = nullptr;
    mutant->next_owned = state->owned;
    if (state->owned != nullptr) state->owned->prev_owned = mutant;
    state->owned = mutant;
}

void unlink_owned(thread_wait_record* state, mutant_object* mutant) {
    if (mutant->prev_owned != nullptr) {
        mutant->prev_owned->next_owned = mutant->next_owned;
    } else {
        state->owned = mutant->next_owned;
    }
    if (mutant->next_owned != nullptr) mutant->next_owned->prev_owned = mutant->prev_owned;
    mutant->next_owned = mutant->prev_owned = nullptr;
}

// Takes a signalled object for `thread`; true when it was an abandoned mutant.
bool take(object_header* object, thread_record* thread) {
    // Callers have already found the object signalled; nothing is checked again here. Manual-reset
    // events and timers stay signalled, and so do kinds that reach the default case, such as
    // threads and processes.
    switch (object->kind) {
    case object_kind::event:
        if (!reinterpret_cast<event_object*>(object)->manual) object->signal_state = 0;
        return false;
    case object_kind::timer:
        if (!reinterpret_cast<timer_object*>(object)->manual) object->signal_state = 0;
        return false;
    case object_kind::semaphore:
        --object->signal_state;
        return false;
    case object_kind::mutant: {
        auto* mutant = reinterpret_cast<mutant_object*>(object);
        // Only the first acquisition links the mutant; a recursive one just lowers the count. A
        // free mutant goes from 1 to 0, and a second take by the same thread makes it -1.
        if (mutant->owner == nullptr) {
            mutant->owner = thread;
            link_owned(thread_wait_state(thread), mutant);
        }
        --object->signal_state;
        // The flag is read and cleared in one step, so only the first acquirer after an
        // abandonment is told.
        const bool abandoned = mutant->abandoned;
        mutant->abandoned = false;
        return abandoned;
    }
    default:
        return false;
    }
}

// Appends at the tail, so wake_waiters_locked() meets waiters in the order they went to sleep.
void link_block(wait_block* block) {
    object_header* object = block->object;
    block->next = nullptr;
    block->prev = object->wait_tail;
    if (object->wait_tail != nullptr) {
        object->wait_tail->next = block;
    } else {
        object->wait_head = block;
    }
    object->wait_tail = block;
}

void unlink_block(wait_block* block) {
    object_header* object = block->object;
    if (block->prev != nullptr) {
        block->prev->next = block->next;
    } else {
        object->wait_head = block->next;
    }
    if (block->next != nullptr) {
        block->next->prev = block->prev;
    } else {
        object->wait_tail = block->prev;
    }
    block->next = block->prev = nullptr;
}

void unlink_waiter(waiter_record* waiter) {
    // Unlinking a block that is in no list would do damage: with both links null, unlink_block()
    // would set the head and tail to null and lose every other waiter of the object.
    if (!waiter->linked) return;
    for (std::uint32_t i = 0; i < waiter->count; ++i) unlink_block(&waiter->blocks[i]);
    waiter->linked = false;
}

// Waiters finished under the current hold of the wait lock, woken when it is
// released. A waiter that sees its state first and returns (even ends its
// thread) meanwhile at worst gets a spurious wake on a later wait, which
// every futex user here tolerates.
constexpr int DEFERRED_WAKES = 16;
constinit thread_local waiter_record* deferred[DEFERRED_WAKES] = {};
constinit thread_local int deferred_count = 0;

void wake_now(waiter_record* waiter) { futex_wake(reinterpret_cast<const std::uint32_t*>(&waiter->state), 1); }

// Ends a wait with `result`. Wait lock held (through a wait_lock_guard).
void finish(waiter_record* waiter, NTSTATUS result) {
    // The blocks leave their lists before the state becomes 1, because from then on the owner may
    // return and refill the same waiter for its next wait. The release store makes the result
    // visible to the owner's acquire load.
    unlink_waiter(waiter);
    waiter->result = result;
    waiter->state.store(1, std::memory_order_release);
    // With 16 wakes already put off, a seventeenth waiter is woken at once, while the lock is
    // still held. That costs some contention but loses no wake.
    if (deferred_count < DEFERRED_WAKES) {
        deferred[deferred_count++] = waiter;
    } else {
        wake_now(waiter);
    }
}

// Tries to satisfy the wait at once; the status, or -1 when it must sleep. Lock held.
NTSTATUS try_satisfy(waiter_record* waiter) {
    thread_record* thread = waiter->thread;
    if (!waiter->wait_all) {
        // The lowest signalled index wins, and only that object is taken. An abandoned mutant at
        // index 2 gives 0x80 + 2 = 0x82; an ordinary object there gives 2.
        for (std::uint32_t i = 0; i < waiter->count; ++i) {
            object_header* object = waiter->blocks[i].object;
            if (is_signalled(object, thread)) {
                return take(object, thread) ? STATUS_ABANDONED_WAIT_0 + NTSTATUS(i) : STATUS_WAIT_0 + NTSTATUS(i);
            }
        }
        return -1;
    }
    // A first pass only looks. If one object is not signalled, nothing has been taken and there is
    // nothing to undo.
    for (std::uint32_t i = 0; i < waiter->count; ++i) {
        if (!is_signalled(waiter->blocks[i].object, thread)) return -1;
    }
    NTSTATUS result = STATUS_WAIT_0;
    for (std::uint32_t i = 0; i < waiter->count; ++i) {
        // take() stands first in the condition so that it runs for each object even after a result
        // has been chosen. With abandoned mutants at indexes 1 and 3, both are taken and the
        // result is 0x81.
        if (take(waiter->blocks[i].object, thread) && result == STATUS_WAIT_0) {
            result = STATUS_ABANDONED_WAIT_0 + NTSTATUS(i);
        }
    }
    return result;
}

thread_wait_record* make_state(thread_record* record) {
    auto* state = static_cast<thread_wait_record*>(std::calloc(1, sizeof(thread_wait_record)));
    // Callers use the returned state without a null check, so running out of memory ends the
    // process here. The zeroed block already means no APCs, no owned mutants and no active wait.
    if (state == nullptr) std::abort();
    state->waiter.thread = record;
    return state;
}

// Runs on the exiting thread: its mutants are abandoned, its thread object is
// signalled, its APCs are dropped.
void thread_exit(thread_record* record) {
    {
        // The flag is set under this lock before thread_object is read. A caller of
        // thread_object_of() holding the same lock has therefore either published its object
        // already, which is seen below, or finds the thread exited and makes none.
        threads_lock lock;
        __atomic_store_n(&record->exited, true, __ATOMIC_RELEASE);
    }
    auto* thread = static_cast<thread_object_record*>(__atomic_load_n(&record->thread_object, __ATOMIC_ACQUIRE));
    // Done before the object is signalled, so a thread woken by the exit finds the times in place.
    if (thread != nullptr) record_exit_times(thread);
    apc_record* apcs = nullptr;
    thread_wait_record* state;
    {
        wait_lock_guard guard;
        state = static_cast<thread_wait_record*>(__atomic_load_n(&record->wait_state, __ATOMIC_ACQUIRE));
        if (state != nullptr) {
            // Each pass removes the list head, so the loop ends when the list is empty. The count
            // is set to 1 whatever the recursion depth was, and the owner is cleared first so that
            // a waiter woken here can become the new owner.
            while (mutant_object* mutant = state->owned) {
                unlink_owned(state, mutant);
                mutant->owner = nullptr;
                mutant->abandoned = true;
                mutant->header.signal_state = 1;
                wake_waiters_locked(&mutant->header);
            }
            // The queue is detached under the lock and freed after it, which keeps the hold short.
            // The routines are not run.
            apcs = state->apc_head;
            state->apc_head = state->apc_tail = nullptr;
            state->dead = true;
        }
        if (thread != nullptr) {
            // Cleared in the same hold that marks the state dead. A later queue_apc() finds no
            // record and so cannot reach the state freed at the end.
            thread->record = nullptr;
            thread->header.signal_state = 1;
            wake_waiters_locked(&thread->header);
        }
    }
    while (apcs != nullptr) {
        apc_record* next = apcs->next;
        std::free(apcs);
        apcs = next;
    }
    if (thread != nullptr) {
        // Gives up the reference the record has held since thread_object_of() published the
        // object. Other holders can still wait on it or read its exit code.
        record->thread_object = nullptr;
        release_object(&thread->header);
    }
    if (state != nullptr) {
        __atomic_store_n(&record->wait_state, nullptr, __ATOMIC_RELEASE);
        std::free(state);
    }
}

constexpr kind_operations thread_ops{u"Thread",
                             {0x20048, 0x20037, 0x120000, THREAD_ALL_ACCESS},
                             nullptr,
                             nullptr};
// Another process opened by id holds its pidfd (the current one is permanent).
void destroy_process(object_header* object) {
    auto* process = reinterpret_cast<process_object_record*>(object);
    if (process->pidfd >= 0) close(process->pidfd);
    std::free(process);
}

constexpr kind_operations process_ops{u"Process",
                              {0x20410, 0x20BEA, 0x120000, PROCESS_ALL_ACCESS},
                              nullptr,
                              destroy_process};

constinit process_object_record the_process{};

VELMORA_SETUP(SETUP_OBJECTS) void set_up_wait_engine() {
    register_kind(object_kind::thread, thread_ops);
    register_kind(object_kind::process, process_ops);
    init_object(&the_process.header, object_kind::process, OBJECT_WAITABLE | OBJECT_PERMANENT);
    // Zero would be a valid descriptor number, so the absence of a pidfd needs -1.
    the_process.pidfd = -1;
    the_process.native_class = 2;  // normal
    the_process.pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(NtCurrentTeb()->ClientId.UniqueProcess));
    register_thread_exit_hook(thread_exit);
}

// A null time-out means no limit, while zero means a poll: the objects are tried once and the
// thread does not sleep.
bool is_zero_timeout(const LARGE_INTEGER* timeout) { return timeout != nullptr && timeout->QuadPart == 0; }

}  // namespace

// Code that may end a wait should hold the lock through wait_lock_guard instead. A plain unlock
// does not send the wakes finish() has put off.
internal_lock& wait_lock() { return the_wait_lock; }

wait_lock_guard::wait_lock_guard() { the_wait_lock.lock(); }

wait_lock_guard::~wait_lock_guard() {
    waiter_record* wake[DEFERRED_WAKES];
    // The list is copied and emptied while the lock is held, then the wakes are sent from the copy
    // once it is free.
    const int n = deferred_count;
    for (int i = 0; i < n; ++i) wake[i] = deferred[i];
    deferred_count = 0;
    the_wait_lock.unlock();
    for (int i = 0; i < n; ++i) wake_now(wake[i]);
}

process_object_record* process_object() { return &the_process; }

thread_wait_record* thread_wait_state(thread_record* record) {
    void* state = __atomic_load_n(&record->wait_state, __ATOMIC_ACQUIRE);
    if (state != nullptr) [[likely]]
        return static_cast<thread_wait_record*>(state);
    // Another thread may make it at the same time (an APC queued to a thread
    // that never waited): one publish wins.
    thread_wait_record* fresh = make_state(record);
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&record->wait_state, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        return fresh;
    }
    std::free(fresh);
    // The failed exchange has stored the winner's pointer in `expected`, so both threads end up
    // with the same state.
    return static_cast<thread_wait_record*>(expected);
}

void wake_waiters_locked(object_header* object) {
    wait_block* block = object->wait_head;
    // Runs until the signal is used up or the list ends. A semaphore at 2 with three single-object
    // waiters satisfies the first two and leaves the third asleep at count 0; a manual-reset event
    // stays at 1 and releases them all.
    while (block != nullptr && object->signal_state > 0) {
        // Saved first because finish() clears the links of this block.
        wait_block* next = block->next;
        waiter_record* waiter = block->waiter;
        if (!waiter->wait_all) {
            const bool abandoned = take(object, waiter->thread);
            finish(waiter, (abandoned ? STATUS_ABANDONED_WAIT_0 : STATUS_WAIT_0) + NTSTATUS(block->index));
        } else {
            // A wait-all waiter may still lack another object. It then stays linked, takes
            // nothing, and the walk goes on to the next waiter.
            const NTSTATUS result = try_satisfy(waiter);
            if (result != -1) finish(waiter, result);
        }
        // finish() unlinked every block of the waiter, `next` included when
        // it belonged to the same waiter (an object listed twice in wait-any).
        if (next != nullptr && next->waiter == waiter && waiter->state.load(std::memory_order_relaxed) == 1) {
            // The saved block is no longer in the list, so the walk starts again from the head.
            // Finished waiters are gone from it, and wait-all waiters passed over before are
            // simply tried again.
            next = object->wait_head;
        }
        block = next;
    }
}

bool run_queued_apcs() {
    thread_record* record = current_thread();
    thread_wait_record* state = thread_wait_state(record);
    bool ran = false;
    for (;;) {
        apc_record* apc;
        {
            // The lock is held only to remove one entry. The routine runs without it, so it may
            // wait, signal or queue further APCs; those queued to this thread meanwhile are run by
            // the same loop.
            wait_lock_guard guard;
            apc = state->apc_head;
            if (apc == nullptr) return ran;
            state->apc_head = apc->next;
            if (state->apc_head == nullptr) state->apc_tail = nullptr;
        }
        apc->routine(apc->arguments[0], apc->arguments[1], apc->arguments[2]);
        std::free(apc);
        ran = true;
    }
}

NTSTATUS wait_for_objects(std::uint32_t count, object_header* const* objects, bool wait_all, bool alertable,
                          const LARGE_INTEGER* timeout) {
    return wait_for_objects_after(nullptr, nullptr, count, objects, wait_all, alertable, timeout);
}

NTSTATUS wait_for_objects_after(under_wait_lock before, void* context, std::uint32_t count,
                                object_header* const* objects, bool wait_all, bool alertable,
                                const LARGE_INTEGER* timeout) {
    thread_record* record = current_thread();
    thread_wait_record* state = thread_wait_state(record);
    waiter_record* waiter = &state->waiter;
    // The waiter is refilled without the lock. No list holds its blocks at this point, and its
    // state is not 0 while `active` points at it, so queue_apc() leaves it alone.
    waiter->count = count;
    waiter->wait_all = wait_all;
    waiter->alertable = alertable;
    waiter->linked = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        waiter->blocks[i] = wait_block{objects[i], waiter, nullptr, nullptr, i};
    }
    NTSTATUS result_now;
    {
        wait_lock_guard guard;
        // This step runs in the same hold as the attempt and the linking below. No other thread
        // can therefore take or change an object between the signal and the start of the wait.
        if (before != nullptr) {
            const NTSTATUS signalled = before(context);
            if (signalled != STATUS_SUCCESS) return signalled;
        }
        // Pending APCs come before the objects: an alertable wait returns STATUS_USER_APC even if
        // an object is signalled, and that object is not taken.
        if (alertable && state->apc_head != nullptr) {
            result_now = STATUS_USER_APC;
        } else {
            result_now = try_satisfy(waiter);
            // The time-out is looked at only after the attempt, so a poll of a signalled object
            // still succeeds and takes it. Here -1 is an internal mark for "must sleep" and is not
            // returned.
            if (result_now == -1 && is_zero_timeout(timeout)) result_now = STATUS_TIMEOUT;
        }
        if (result_now == -1) {
            // Set to 0 before the blocks become reachable. The other order would let this store
            // wipe out the 1 of a waker.
            waiter->state.store(0, std::memory_order_relaxed);
            for (std::uint32_t i = 0; i < count; ++i) link_block(&waiter->blocks[i]);
            waiter->linked = true;
            state->active = waiter;
        }
    }
    // Runs after the guard's scope because run_queued_apcs() takes the wait lock itself.
    if (result_now == STATUS_USER_APC) run_queued_apcs();
    if (result_now != -1) return result_now;
    wait_deadline deadline{};
    // Worked out once, before the loop, so spurious wakes do not lengthen a relative time-out.
    if (timeout != nullptr) deadline = deadline_from_timeout(*timeout);
    const auto* word = reinterpret_cast<const std::uint32_t*>(&waiter->state);
    NTSTATUS result;
    for (;;) {
        // A finished wait is read without the lock: finish() stored the result
        // before the state. `active` may keep pointing at the finished waiter;
        // queue_apc() skips a waiter whose state is 1.
        if (waiter->state.load(std::memory_order_acquire) == 1) {
            result = waiter->result;
            break;
        }
        if (futex_wait(word, 0, timeout != nullptr ? &deadline : nullptr) == futex_result::timed_out ||
            (timeout != nullptr && deadline_passed(deadline))) {
            wait_lock_guard guard;
            state->active = nullptr;
            // A waker may have finished the wait between the time-out and this lock. Its result
            // has to win, since the object has already been taken for this thread and reporting a
            // time-out would lose it.
            if (waiter->state.load(std::memory_order_relaxed) == 1) {
                result = waiter->result;
            } else {
                unlink_waiter(waiter);
                waiter->state.store(1, std::memory_order_relaxed);
                result = STATUS_TIMEOUT;
            }
            break;
        }
    }
    // The result is in a local by now, so a routine that waits again may reuse this thread's
    // waiter without changing what is returned.
    if (result == STATUS_USER_APC) run_queued_apcs();
    return result;
}

NTSTATUS wait_for_handles(std::uint32_t count, const HANDLE* handles, bool wait_all, bool alertable,
                          const LARGE_INTEGER* timeout) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return STATUS_INVALID_PARAMETER;
    object_header* objects[MAXIMUM_WAIT_OBJECTS];
    std::uint32_t taken = 0;
    NTSTATUS status = STATUS_SUCCESS;
    // `taken` counts the references the cleanup loop must drop. If the third handle is of a kind
    // that cannot be waited on, its reference is released here and the loop stops at 2, leaving
    // objects 0 and 1 to the cleanup.
    for (; taken < count; ++taken) {
        status = reference_handle(handles[taken], object_kind::any, SYNCHRONIZE, &objects[taken]);
        if (status != STATUS_SUCCESS) break;
        if (!(objects[taken]->flags & OBJECT_WAITABLE)) {
            release_object(objects[taken]);
            status = STATUS_OBJECT_TYPE_MISMATCH;
            break;
        }
        if (wait_all) {
            // Objects are compared, not handles, so two different handles to one object count as a
            // duplicate. Wait-any allows duplicates.
            for (std::uint32_t j = 0; j < taken; ++j) {
                if (objects[j] == objects[taken]) status = STATUS_INVALID_PARAMETER_MIX;
            }
            if (status != STATUS_SUCCESS) {
                release_object(objects[taken]);
                break;
            }
        }
    }
    if (status == STATUS_SUCCESS) status = wait_for_objects(count, objects, wait_all, alertable, timeout);
    for (std::uint32_t i = 0; i < taken; ++i) release_object(objects[i]);
    return status;
}

NTSTATUS queue_apc(thread_object_record* thread, apc_routine routine, void* a1, void* a2, void* a3) {
    auto* apc = static_cast<apc_record*>(std::malloc(sizeof(apc_record)));
    if (apc == nullptr) return STATUS_NO_MEMORY;
    *apc = apc_record{routine, {a1, a2, a3}, nullptr};
    wait_lock_guard guard;
    thread_record* record = thread->record;
    thread_wait_record* state = record != nullptr ? thread_wait_state(record) : nullptr;
    // A thread that has exited has no record, and the check shares its hold with the append, so
    // the thread cannot exit between the two and leave the APC stranded.
    if (state == nullptr || state->dead) {
        std::free(apc);
        return STATUS_UNSUCCESSFUL;
    }
    if (state->apc_tail != nullptr) {
        state->apc_tail->next = apc;
    } else {
        state->apc_head = apc;
    }
    state->apc_tail = apc;
    waiter_record* active = state->active;
    // The state first: a finished waiter's other fields may be in the owner's hands.
    if (active != nullptr && active->state.load(std::memory_order_relaxed) == 0 && active->alertable) {
        // Only a sleeping alertable wait is ended; otherwise the entry stays queued. The target
        // thread runs the routine itself once it wakes.
        finish(active, STATUS_USER_APC);
    }
    return STATUS_SUCCESS;
}

NTSTATUS release_mutant(mutant_object* mutant, LONG* previous) {
    thread_record* self = current_thread();
    wait_lock_guard guard;
    return release_mutant_locked(mutant, self, previous);
}

NTSTATUS release_mutant_locked(mutant_object* mutant, thread_record* self, LONG* previous) {
    // A free mutant has a null owner, so releasing it fails here too.
    if (mutant->owner != self) return STATUS_MUTANT_NOT_OWNED;
    if (previous != nullptr) *previous = mutant->header.signal_state;
    // At recursion 2 the count is -1. The first release reports -1 and leaves 0, still owned; the
    // second reports 0 and reaches 1, which frees the mutant.
    if (++mutant->header.signal_state == 1) {
        // The mutant is detached before the wake because take() records a new owner only when it
        // finds none.
        unlink_owned(thread_wait_state(self), mutant);
        mutant->owner = nullptr;
        wake_waiters_locked(&mutant->header);
    }
    return STATUS_SUCCESS;
}

void own_new_mutant(mutant_object* mutant) {
    thread_record* self = current_thread();
    thread_wait_record* state = thread_wait_state(self);
    wait_lock_guard guard;
    mutant->owner = self;
    mutant->header.signal_state = 0;
    // Without this link the owner's exit would not abandon the mutant, and its waiters would sleep
    // on.
    link_owned(state, mutant);
}

void forget_mutant(mutant_object* mutant) {
    wait_lock_guard guard;
    if (mutant->owner == nullptr) return;
    // Left in the list, the mutant would be touched by its owner's exit after its memory was gone.
    unlink_owned(thread_wait_state(mutant->owner), mutant);
    mutant->owner = nullptr;
}

void set_object_signalled(object_header* object, bool signalled) {
    wait_lock_guard guard;
    // An auto-reset event with a waiter is set to 1 and taken back to 0 within this one hold.
    // Clearing the signal wakes nobody.
    object->signal_state = signalled ? 1 : 0;
    if (signalled) wake_waiters_locked(object);
}

thread_object_record* thread_object_of(thread_record* record) {
    auto* thread = static_cast<thread_object_record*>(__atomic_load_n(&record->thread_object, __ATOMIC_ACQUIRE));
    if (thread == nullptr) {
        // Once the exiting thread has set this flag, a new object might never be signalled, so
        // none is made. Null is also returned when memory runs out.
        if (__atomic_load_n(&record->exited, __ATOMIC_ACQUIRE)) return nullptr;
        auto* made = static_cast<thread_object_record*>(std::calloc(1, sizeof(thread_object_record)));
        if (made == nullptr) return nullptr;
        init_object(&made->header, object_kind::thread, OBJECT_WAITABLE);
        made->tid = record->tid;
        made->exit_code = STILL_ACTIVE;
        made->creation_time = record->creation_time;
        {
            // queue_apc() and thread_exit() use this field under the wait lock, so it is written
            // under it too.
            wait_lock_guard guard;
            made->record = record;
        }
        // The record's reference; a thread object made at the same time by another thread wins.
        void* expected = nullptr;
        if (__atomic_compare_exchange_n(&record->thread_object, &expected, made, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            thread = made;
        } else {
            // This object was not published, so nobody else can hold it and it is freed directly.
            std::free(made);
            thread = static_cast<thread_object_record*>(expected);
        }
    }
    // The caller's own reference, on top of the one the record keeps; the caller has to release
    // it.
    reference_object(&thread->header);
    return thread;
}

object_header* current_thread_object() {
    thread_object_record* thread = thread_object_of(current_thread());
    return thread == nullptr ? nullptr : &thread->header;
}

object_header* current_process_object() {
    // Counted although the object is permanent, so callers can release it like any other object.
    reference_object(&the_process.header);
    return &the_process.header;
}

}  // namespace velmora::platform
