// Slim reader/writer locks: RtlInitializeSRWLock, RtlAcquireSRWLockExclusive,
// RtlAcquireSRWLockShared, RtlReleaseSRWLockExclusive, RtlReleaseSRWLockShared,
// RtlTryAcquireSRWLockExclusive, RtlTryAcquireSRWLockShared.
//
// The 8-byte lock word holds two 32-bit futex words (zero is the free state):
//   low half, the state:
//     bits 0-29  number of shared owners, or all ones (WRITE_LOCKED) when
//                held exclusively
//     bit 30     readers are waiting
//     bit 31     writers are waiting
//   high half, the writers' wake sequence: bumped to wake one sleeping writer.
// Readers sleep on the state, writers on the sequence. Writers come first: a
// reader does not join the owners while a writer waits, so a stream of readers
// cannot starve writers. A release that leaves the lock free wakes one writer
// if one is asleep, else every waiting reader. Waiters do not spin: on short
// sections the benchmark shows spinning only adds cache traffic.
//
// Releasing a lock that is not held in that mode changes nothing.
//
// Under ThreadSanitizer every acquire and release is announced as a mutex
// operation, so its reports name the lock and it checks the lock order; a
// release that changes nothing is not announced.
#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define SRW_TSAN(call) call
#else
#define SRW_TSAN(call) ((void)0)
#endif

#include "base/native.h"
#include "platform/native/futex.h"

namespace velmora::platform {
namespace {

constexpr std::uint32_t OWNERS_MASK = (1u << 30) - 1;
constexpr std::uint32_t WRITE_LOCKED = OWNERS_MASK;
constexpr std::uint32_t MAX_READERS = OWNERS_MASK - 1;
constexpr std::uint32_t READERS_WAITING = 1u << 30;
constexpr std::uint32_t WRITERS_WAITING = 1u << 31;

std::uint32_t* halves(PSRWLOCK lock) { return reinterpret_cast<std::uint32_t*>(&lock->Ptr); }
std::atomic_ref<std::uint32_t> state_of(PSRWLOCK lock) { return std::atomic_ref<std::uint32_t>(halves(lock)[0]); }
std::atomic_ref<std::uint32_t> sequence_of(PSRWLOCK lock) { return std::atomic_ref<std::uint32_t>(halves(lock)[1]); }

bool is_free(std::uint32_t s) { return (s & OWNERS_MASK) == 0; }
bool is_write_locked(std::uint32_t s) { return (s & OWNERS_MASK) == WRITE_LOCKED; }
bool read_lockable(std::uint32_t s) {
    return (s & OWNERS_MASK) < MAX_READERS && (s & (READERS_WAITING | WRITERS_WAITING)) == 0;
}

__attribute__((noinline)) void acquire_shared_contended(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = state.load(std::memory_order_relaxed);
    for (;;) {
        if (read_lockable(s)) {
            if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
            continue;
        }
        if ((s & OWNERS_MASK) == MAX_READERS) {  // owner count saturated: wait for one to leave
            cpu_relax();
            s = state.load(std::memory_order_relaxed);
            continue;
        }
        if ((s & READERS_WAITING) == 0) {
            if (!state.compare_exchange_weak(s, s | READERS_WAITING, std::memory_order_relaxed)) continue;
            s |= READERS_WAITING;
        }
        futex_wait(&halves(lock)[0], s);
        s = state.load(std::memory_order_relaxed);
    }
}

// True when a sleeping writer was woken.
bool wake_writer(PSRWLOCK lock) {
    sequence_of(lock).fetch_add(1, std::memory_order_release);
    return futex_wake(&halves(lock)[1], 1) > 0;
}

// Called by the release that left the lock without owners, with waiters marked.
void wake_writer_or_readers(PSRWLOCK lock, std::uint32_t s) {
    auto state = state_of(lock);
    if (s == WRITERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed)) {
            wake_writer(lock);
            return;
        }
    }
    if (s == (READERS_WAITING | WRITERS_WAITING)) {
        // Leave the readers marked and wake a writer. If no writer was asleep
        // (one is between its checks, or all have gone), wake the readers:
        // they must not wait for a release that never comes.
        if (!state.compare_exchange_strong(s, READERS_WAITING, std::memory_order_relaxed)) return;
        if (wake_writer(lock)) return;
        s = READERS_WAITING;
    }
    if (s == READERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed)) futex_wake_all(&halves(lock)[0]);
    }
    // Any other state: someone took the lock meanwhile; its release wakes the waiters.
}

__attribute__((noinline)) void acquire_exclusive_contended(PSRWLOCK lock) {
    auto state = state_of(lock);
    auto sequence = sequence_of(lock);
    std::uint32_t s = state.load(std::memory_order_relaxed);
    // Once this writer has waited, it keeps the writers-waiting mark when it
    // takes the lock: other writers may still be asleep.
    std::uint32_t keep_mark = 0;
    for (;;) {
        if (is_free(s)) {
            if (state.compare_exchange_weak(s, s | WRITE_LOCKED | keep_mark, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        if ((s & WRITERS_WAITING) == 0) {
            if (!state.compare_exchange_weak(s, s | WRITERS_WAITING, std::memory_order_relaxed)) continue;
        }
        keep_mark = WRITERS_WAITING;
        // Read the sequence before the final look at the state: a release that
        // clears the mark bumps the sequence afterwards, so the wait returns at
        // once. Sleep only while the mark is still there, or no release would
        // come to wake us (a fast acquire of a free lock takes it unmarked).
        std::uint32_t seen = sequence.load(std::memory_order_acquire);
        s = state.load(std::memory_order_relaxed);
        if (is_free(s) || (s & WRITERS_WAITING) == 0) continue;
        futex_wait(&halves(lock)[1], seen);
        s = state.load(std::memory_order_relaxed);
    }
}

}  // namespace

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API void NTAPI RtlInitializeSRWLock(PSRWLOCK lock) {
    state_of(lock).store(0, std::memory_order_relaxed);
    sequence_of(lock).store(0, std::memory_order_relaxed);
}

// The shared paths start their compare-and-exchange from a guess instead of
// a load: a guess that is wrong fails and fetches the word already owned for
// writing, where a load would fetch it shared first and then again.
namespace {

void acquire_shared(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = 0;
    if (state.compare_exchange_strong(s, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    while (read_lockable(s)) {
        if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    acquire_shared_contended(lock);
}

void acquire_exclusive(PSRWLOCK lock) {
    std::uint32_t expected = 0;
    if (state_of(lock).compare_exchange_strong(expected, WRITE_LOCKED, std::memory_order_acquire,
                                               std::memory_order_relaxed))
        return;
    acquire_exclusive_contended(lock);
}

}  // namespace

NTDLL_API void NTAPI RtlAcquireSRWLockShared(PSRWLOCK lock) {
    SRW_TSAN(__tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock));
    acquire_shared(lock);
    SRW_TSAN(__tsan_mutex_post_lock(lock, __tsan_mutex_read_lock, 0));
}

NTDLL_API BOOLEAN NTAPI RtlTryAcquireSRWLockShared(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = state.load(std::memory_order_relaxed);
    SRW_TSAN(__tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock | __tsan_mutex_try_lock));
    while (read_lockable(s)) {
        if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            SRW_TSAN(__tsan_mutex_post_lock(lock, __tsan_mutex_read_lock | __tsan_mutex_try_lock, 0));
            return 1;
        }
    }
    SRW_TSAN(__tsan_mutex_post_lock(
        lock, __tsan_mutex_read_lock | __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
    return 0;
}

namespace {

void release_shared(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = 1;  // the guess: the last reader, nobody waiting
    if (state.compare_exchange_strong(s, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    do {
        if (is_free(s) || is_write_locked(s)) return;  // not held shared
    } while (!state.compare_exchange_weak(s, s - 1, std::memory_order_release, std::memory_order_relaxed));
    std::uint32_t now = s - 1;
    if (is_free(now) && (now & WRITERS_WAITING)) wake_writer_or_readers(lock, now);
}

void release_exclusive(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = WRITE_LOCKED;
    if (state.compare_exchange_strong(s, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    do {
        if (!is_write_locked(s)) return;  // not held exclusively
    } while (!state.compare_exchange_weak(s, s - WRITE_LOCKED, std::memory_order_release, std::memory_order_relaxed));
    std::uint32_t now = s - WRITE_LOCKED;
    if (now & (READERS_WAITING | WRITERS_WAITING)) wake_writer_or_readers(lock, now);
}

}  // namespace

NTDLL_API void NTAPI RtlReleaseSRWLockShared(PSRWLOCK lock) {
    const std::uint32_t s = state_of(lock).load(std::memory_order_relaxed);
    if (is_free(s) || is_write_locked(s)) return;  // not held shared: nothing to announce either
    SRW_TSAN(__tsan_mutex_pre_unlock(lock, __tsan_mutex_read_lock));
    release_shared(lock);
    SRW_TSAN(__tsan_mutex_post_unlock(lock, __tsan_mutex_read_lock));
}

NTDLL_API void NTAPI RtlAcquireSRWLockExclusive(PSRWLOCK lock) {
    SRW_TSAN(__tsan_mutex_pre_lock(lock, 0));
    acquire_exclusive(lock);
    SRW_TSAN(__tsan_mutex_post_lock(lock, 0, 0));
}

NTDLL_API BOOLEAN NTAPI RtlTryAcquireSRWLockExclusive(PSRWLOCK lock) {
    auto state = state_of(lock);
    std::uint32_t s = state.load(std::memory_order_relaxed);
    SRW_TSAN(__tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock));
    while (is_free(s)) {
        if (state.compare_exchange_weak(s, s | WRITE_LOCKED, std::memory_order_acquire, std::memory_order_relaxed)) {
            SRW_TSAN(__tsan_mutex_post_lock(lock, __tsan_mutex_try_lock, 0));
            return 1;
        }
    }
    SRW_TSAN(__tsan_mutex_post_lock(lock, __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
    return 0;
}

NTDLL_API void NTAPI RtlReleaseSRWLockExclusive(PSRWLOCK lock) {
    if (!is_write_locked(state_of(lock).load(std::memory_order_relaxed))) return;  // not held: nothing to announce
    SRW_TSAN(__tsan_mutex_pre_unlock(lock, 0));
    release_exclusive(lock);
    SRW_TSAN(__tsan_mutex_post_unlock(lock, 0));
}
