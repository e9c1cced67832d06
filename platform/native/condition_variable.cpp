// Condition variables: RtlInitializeConditionVariable, RtlWakeConditionVariable,
// RtlWakeAllConditionVariable, RtlSleepConditionVariableCS,
// RtlSleepConditionVariableSRW.
//
// The 8-byte word holds two 32-bit halves (zero is the initial state):
//   low half   wake sequence, the futex sleepers wait on
//   high half  bits 0-15: threads inside a sleep; bits 16-31: those of them
//              that have gone on to the futex
// A sleeper counts itself and reads the sequence while it still holds the
// lock, so a wake issued after the lock is released is never missed: it bumps
// the sequence, and a sleeper that has not reached the futex yet returns at
// once. A wake with nobody sleeping is a single load. Wakes may be spurious,
// as callers of condition variables expect.
//
// A sleeper first watches the sequence for a short while (SPIN_ROUNDS pauses,
// a few microseconds) before it sleeps in the kernel: a wake that comes in that
// time costs neither side a system call, and the waker makes one only when a
// sleeper has counted itself on the futex. The futex count is raised before the
// futex looks at the sequence and read by the waker after it bumped the
// sequence (both sequentially consistent), so one of the two always sees the other.
#include <atomic>
#include <cstdint>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/futex.h"

namespace {

using velmora::platform::wait_deadline;
using velmora::platform::futex_result;

std::uint32_t* halves(PCONDITION_VARIABLE cv) { return reinterpret_cast<std::uint32_t*>(&cv->Ptr); }
std::atomic_ref<std::uint32_t> sequence_of(PCONDITION_VARIABLE cv) { return std::atomic_ref<std::uint32_t>(halves(cv)[0]); }
std::atomic_ref<std::uint32_t> sleepers_of(PCONDITION_VARIABLE cv) { return std::atomic_ref<std::uint32_t>(halves(cv)[1]); }

constexpr std::uint32_t ONE_SLEEPER = 1;
constexpr std::uint32_t ONE_FUTEX_SLEEPER = 1u << 16;
constexpr int SPIN_ROUNDS = 200;

// Watches the sequence for a change; true when a wake came.
bool spin_for_wake(PCONDITION_VARIABLE cv, std::uint32_t seen) {
    for (int i = 0; i < SPIN_ROUNDS; ++i) {
        velmora::platform::cpu_relax();
        if (sequence_of(cv).load(std::memory_order_acquire) != seen) return true;
    }
    return false;
}

// The caller holds the lock; `release` and `reacquire` drop and take it back.
template <typename Release, typename Reacquire>
NTSTATUS sleep_on(PCONDITION_VARIABLE cv, const LARGE_INTEGER* timeout, Release release, Reacquire reacquire) {
    wait_deadline deadline{};
    if (timeout != nullptr) deadline = velmora::platform::deadline_from_timeout(*timeout);
    sleepers_of(cv).fetch_add(ONE_SLEEPER, std::memory_order_seq_cst);
    std::uint32_t seen = sequence_of(cv).load(std::memory_order_seq_cst);
    release();
    futex_result r = futex_result::woken;
    const bool zero_timeout = timeout != nullptr && timeout->QuadPart == 0;
    if (!zero_timeout && !spin_for_wake(cv, seen)) {
        sleepers_of(cv).fetch_add(ONE_FUTEX_SLEEPER, std::memory_order_seq_cst);
        r = velmora::platform::futex_wait(&halves(cv)[0], seen, timeout != nullptr ? &deadline : nullptr);
        sleepers_of(cv).fetch_sub(ONE_FUTEX_SLEEPER, std::memory_order_relaxed);
    } else if (zero_timeout && sequence_of(cv).load(std::memory_order_acquire) == seen) {
        r = futex_result::timed_out;
    }
    sleepers_of(cv).fetch_sub(ONE_SLEEPER, std::memory_order_relaxed);
    reacquire();
    return r == futex_result::timed_out ? STATUS_TIMEOUT : STATUS_SUCCESS;
}

void wake(PCONDITION_VARIABLE cv, int count) {
    if (sleepers_of(cv).load(std::memory_order_seq_cst) == 0) return;
    sequence_of(cv).fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_of(cv).load(std::memory_order_seq_cst) >= ONE_FUTEX_SLEEPER)
        velmora::platform::futex_wake(&halves(cv)[0], count);
}

}  // namespace

NTDLL_API void NTAPI RtlInitializeConditionVariable(PCONDITION_VARIABLE cv) {
    sequence_of(cv).store(0, std::memory_order_relaxed);
    sleepers_of(cv).store(0, std::memory_order_relaxed);
}

NTDLL_API void NTAPI RtlWakeConditionVariable(PCONDITION_VARIABLE cv) { wake(cv, 1); }

NTDLL_API void NTAPI RtlWakeAllConditionVariable(PCONDITION_VARIABLE cv) { wake(cv, INT32_MAX); }

NTDLL_API NTSTATUS NTAPI RtlSleepConditionVariableCS(PCONDITION_VARIABLE cv, PRTL_CRITICAL_SECTION cs,
                                                     const LARGE_INTEGER* timeout) {
    if (!RtlIsCriticalSectionLockedByThread(cs)) return STATUS_RESOURCE_NOT_OWNED;
    // The whole recursion is given up for the sleep and restored after it.
    LONG depth = cs->RecursionCount;
    return sleep_on(
        cv, timeout,
        [&] {
            cs->RecursionCount = 1;
            RtlLeaveCriticalSection(cs);
        },
        [&] {
            RtlEnterCriticalSection(cs);
            cs->RecursionCount = depth;
        });
}

NTDLL_API NTSTATUS NTAPI RtlSleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock,
                                                      const LARGE_INTEGER* timeout, ULONG flags) {
    if (flags & ~CONDITION_VARIABLE_LOCKMODE_SHARED) return STATUS_INVALID_PARAMETER_4;
    if (flags & CONDITION_VARIABLE_LOCKMODE_SHARED)
        return sleep_on(
            cv, timeout, [&] { RtlReleaseSRWLockShared(lock); }, [&] { RtlAcquireSRWLockShared(lock); });
    return sleep_on(
        cv, timeout, [&] { RtlReleaseSRWLockExclusive(lock); }, [&] { RtlAcquireSRWLockExclusive(lock); });
}
