// Critical sections: RtlInitializeCriticalSection(Ex/AndSpinCount),
// RtlEnterCriticalSection, RtlTryEnterCriticalSection, RtlLeaveCriticalSection,
// RtlDeleteCriticalSection, RtlSetCriticalSectionSpinCount,
// RtlIsCriticalSectionLockedByThread.
//
// LockCount is the lock word, and a futex:
//   -1  free (so a statically initialised record needs no initialise call)
//    0  held, nobody asleep
//    1  held, threads may be asleep on the word
// OwningThread is the owner's thread id as a handle value (the thread block's
// ClientId.UniqueThread) and RecursionCount its depth; only the owner writes
// them, so a thread that reads its own id there owns the lock. LockSemaphore
// is unused. SpinCount keeps the spin count in its low 24 bits and the
// initialisation flags in its top byte.
//
// Uncontended enter and leave are one atomic read-modify-write each. A
// contended enter spins as often as the record's spin count says (none when
// it is 0: the benchmark shows spinning only costs on short sections) before
// sleeping; a leave that finds sleepers wakes one, which then competes for
// the lock again (no hand-off, so no convoys).
//
// A leave by a thread that does not own the lock changes nothing and returns
// STATUS_RESOURCE_NOT_OWNED; so does a condition-variable sleep (see
// condition_variable.cpp) on a lock the caller does not own.
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/futex.h"

namespace {

using velmora::platform::cpu_relax;
using velmora::platform::futex_wait;
using velmora::platform::futex_wake;

constexpr LONG FREE = -1;
constexpr LONG HELD = 0;
constexpr LONG HELD_WITH_SLEEPERS = 1;

constexpr ULONG_PTR SPIN_MASK = 0x00FFFFFF;
constexpr ULONG FLAG_BITS = 0xFF000000;
constexpr ULONG FLAG_NO_DEBUG_INFO = 0x01000000;

// The Linux thread id, cached: the same value the thread block's
// ClientId.UniqueThread holds, without a call per lock operation.
HANDLE current_thread_handle() {
    static thread_local DWORD tid = 0;
    if (tid == 0) tid = DWORD(gettid());
    return reinterpret_cast<HANDLE>(ULONG_PTR{tid});
}

std::atomic_ref<LONG> lock_word(RTL_CRITICAL_SECTION* cs) { return std::atomic_ref<LONG>(cs->LockCount); }
std::atomic_ref<HANDLE> owner(RTL_CRITICAL_SECTION* cs) { return std::atomic_ref<HANDLE>(cs->OwningThread); }
const std::uint32_t* futex_of(RTL_CRITICAL_SECTION* cs) { return reinterpret_cast<const std::uint32_t*>(&cs->LockCount); }

void take_ownership(RTL_CRITICAL_SECTION* cs, HANDLE self) {
    owner(cs).store(self, std::memory_order_relaxed);
    cs->RecursionCount = 1;
}

__attribute__((noinline)) void enter_contended(RTL_CRITICAL_SECTION* cs, HANDLE self) {
    auto word = lock_word(cs);
    ULONG_PTR spins = std::atomic_ref<ULONG_PTR>(cs->SpinCount).load(std::memory_order_relaxed) & SPIN_MASK;
    for (ULONG_PTR i = 0; i < spins; ++i) {
        LONG seen = word.load(std::memory_order_relaxed);
        if (seen == FREE && word.compare_exchange_weak(seen, HELD, std::memory_order_acquire)) {
            take_ownership(cs, self);
            return;
        }
        if (seen == HELD_WITH_SLEEPERS) break;  // others already sleep: join them
        cpu_relax();
    }
    // Marking the word HELD_WITH_SLEEPERS before sleeping makes the owner's leave wake us.
    while (word.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE)
        futex_wait(futex_of(cs), std::uint32_t(HELD_WITH_SLEEPERS));
    take_ownership(cs, self);
}

NTSTATUS initialize(RTL_CRITICAL_SECTION* cs, ULONG spin, ULONG flags) {
    if (flags & ~FLAG_BITS) return STATUS_INVALID_PARAMETER_3;
    if (spin & FLAG_BITS) return STATUS_INVALID_PARAMETER_2;
    // No debug information is kept; -1 is the platform's mark for that.
    cs->DebugInfo = reinterpret_cast<RTL_CRITICAL_SECTION_DEBUG*>(~ULONG_PTR{0});
    cs->LockCount = FREE;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->LockSemaphore = nullptr;
    cs->SpinCount = ULONG_PTR{spin} | ULONG_PTR{flags | FLAG_NO_DEBUG_INFO};
    return STATUS_SUCCESS;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSectionEx(PRTL_CRITICAL_SECTION cs, ULONG spin, ULONG flags) {
    return initialize(cs, spin, flags);
}

NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSectionAndSpinCount(PRTL_CRITICAL_SECTION cs, ULONG spin) {
    return initialize(cs, spin & ULONG(SPIN_MASK), 0);
}

NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSection(PRTL_CRITICAL_SECTION cs) { return initialize(cs, 0, 0); }

NTDLL_API NTSTATUS NTAPI RtlEnterCriticalSection(PRTL_CRITICAL_SECTION cs) {
    HANDLE self = current_thread_handle();
    LONG expected = FREE;
    if (lock_word(cs).compare_exchange_strong(expected, HELD, std::memory_order_acquire)) {
        take_ownership(cs, self);
    } else if (owner(cs).load(std::memory_order_relaxed) == self) {
        ++cs->RecursionCount;
    } else {
        enter_contended(cs, self);
    }
    return STATUS_SUCCESS;
}

NTDLL_API BOOLEAN NTAPI RtlTryEnterCriticalSection(PRTL_CRITICAL_SECTION cs) {
    HANDLE self = current_thread_handle();
    LONG expected = FREE;
    if (lock_word(cs).compare_exchange_strong(expected, HELD, std::memory_order_acquire)) {
        take_ownership(cs, self);
        return 1;
    }
    if (owner(cs).load(std::memory_order_relaxed) == self) {
        ++cs->RecursionCount;
        return 1;
    }
    return 0;
}

NTDLL_API NTSTATUS NTAPI RtlLeaveCriticalSection(PRTL_CRITICAL_SECTION cs) {
    if (owner(cs).load(std::memory_order_relaxed) != current_thread_handle()) return STATUS_RESOURCE_NOT_OWNED;
    if (--cs->RecursionCount > 0) return STATUS_SUCCESS;
    owner(cs).store(nullptr, std::memory_order_relaxed);
    if (lock_word(cs).exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS) futex_wake(futex_of(cs), 1);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlDeleteCriticalSection(PRTL_CRITICAL_SECTION cs) {
    // Nothing is allocated per lock. A free lock goes back to its static
    // initial state; a held one is left alone rather than broken under its owner.
    LONG expected = FREE;
    if (lock_word(cs).compare_exchange_strong(expected, FREE, std::memory_order_acquire)) {
        cs->DebugInfo = nullptr;
        cs->RecursionCount = 0;
        cs->OwningThread = nullptr;
        cs->LockSemaphore = nullptr;
        cs->SpinCount = 0;
    }
    return STATUS_SUCCESS;
}

NTDLL_API ULONG NTAPI RtlSetCriticalSectionSpinCount(PRTL_CRITICAL_SECTION cs, ULONG spin) {
    std::atomic_ref<ULONG_PTR> field(cs->SpinCount);
    ULONG_PTR old = field.load(std::memory_order_relaxed);
    while (!field.compare_exchange_weak(old, (old & ~SPIN_MASK) | (spin & SPIN_MASK), std::memory_order_relaxed)) {
    }
    return ULONG(old & SPIN_MASK);
}

NTDLL_API BOOLEAN NTAPI RtlIsCriticalSectionLockedByThread(PRTL_CRITICAL_SECTION cs) {
    return owner(cs).load(std::memory_order_relaxed) == current_thread_handle() ? 1 : 0;
}
