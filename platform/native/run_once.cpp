// One-time initialisation: RtlRunOnceInitialize, RtlRunOnceBeginInitialize,
// RtlRunOnceComplete.
//
// The pointer-sized record keeps its state in the low two bits:
//   00  not started (the whole word is 0)
//   01  being initialised by one thread (synchronous mode); bit 2 set when
//       other threads sleep on the record's low 32 bits until it completes
//   10  complete; the rest of the word is the context (whose low two bits
//       must therefore be clear)
//   11  being initialised in asynchronous mode, by any number of threads
//       at once; the first to complete wins
#include <atomic>
#include <cstdint>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/futex.h"

namespace {

constexpr ULONG_PTR STATE_MASK = 3;
constexpr ULONG_PTR NOT_STARTED = 0;
constexpr ULONG_PTR SYNC_PENDING = 1;
constexpr ULONG_PTR COMPLETE = 2;
constexpr ULONG_PTR ASYNC_PENDING = 3;
constexpr ULONG_PTR SLEEPERS = 4;

// The record's word as an integer; every access is atomic.
struct once_word {
    std::atomic_ref<PVOID> ref;
    static PVOID p(ULONG_PTR v) { return reinterpret_cast<PVOID>(v); }
    ULONG_PTR load(std::memory_order o) const { return reinterpret_cast<ULONG_PTR>(ref.load(o)); }
    void store(ULONG_PTR v, std::memory_order o) const { ref.store(p(v), o); }
    ULONG_PTR exchange(ULONG_PTR v, std::memory_order o) const { return reinterpret_cast<ULONG_PTR>(ref.exchange(p(v), o)); }
    bool compare_exchange_weak(ULONG_PTR& expected, ULONG_PTR desired, std::memory_order o) const {
        PVOID e = p(expected);
        bool done = ref.compare_exchange_weak(e, p(desired), o, std::memory_order_acquire);
        expected = reinterpret_cast<ULONG_PTR>(e);
        return done;
    }
};

once_word word_of(PRTL_RUN_ONCE once) { return once_word{std::atomic_ref<PVOID>(once->Ptr)}; }

// The low half of the word, where sleepers wait (the platform is little-endian).
const std::uint32_t* futex_of(PRTL_RUN_ONCE once) { return reinterpret_cast<const std::uint32_t*>(&once->Ptr); }

}  // namespace

NTDLL_API void NTAPI RtlRunOnceInitialize(PRTL_RUN_ONCE once) { word_of(once).store(0, std::memory_order_release); }

NTDLL_API NTSTATUS NTAPI RtlRunOnceBeginInitialize(PRTL_RUN_ONCE once, ULONG flags, PVOID* context) {
    if (flags & ~(RTL_RUN_ONCE_CHECK_ONLY | RTL_RUN_ONCE_ASYNC)) return STATUS_INVALID_PARAMETER;
    if (flags == (RTL_RUN_ONCE_CHECK_ONLY | RTL_RUN_ONCE_ASYNC)) return STATUS_INVALID_PARAMETER;
    const bool async = flags & RTL_RUN_ONCE_ASYNC;
    auto word = word_of(once);
    ULONG_PTR v = word.load(std::memory_order_acquire);
    for (;;) {
        switch (v & STATE_MASK) {
        case COMPLETE:
            if (context != nullptr) *context = reinterpret_cast<PVOID>(v & ~STATE_MASK);
            return STATUS_SUCCESS;
        case NOT_STARTED:
            if (flags & RTL_RUN_ONCE_CHECK_ONLY) return STATUS_UNSUCCESSFUL;
            if (word.compare_exchange_weak(v, async ? ASYNC_PENDING : SYNC_PENDING, std::memory_order_acquire))
                return STATUS_PENDING;
            break;
        case ASYNC_PENDING:
            if (flags & RTL_RUN_ONCE_CHECK_ONLY) return STATUS_UNSUCCESSFUL;
            // A synchronous caller may not join an asynchronous initialisation.
            return async ? STATUS_PENDING : STATUS_INVALID_PARAMETER;
        case SYNC_PENDING:
            if (flags & RTL_RUN_ONCE_CHECK_ONLY) return STATUS_UNSUCCESSFUL;
            if (async) return STATUS_INVALID_PARAMETER;
            if ((v & SLEEPERS) == 0 && !word.compare_exchange_weak(v, v | SLEEPERS, std::memory_order_acquire))
                break;
            velmora::platform::futex_wait(futex_of(once), std::uint32_t(v | SLEEPERS));
            v = word.load(std::memory_order_acquire);
            break;
        }
    }
}

NTDLL_API NTSTATUS NTAPI RtlRunOnceComplete(PRTL_RUN_ONCE once, ULONG flags, PVOID context) {
    if (flags & ~(RTL_RUN_ONCE_ASYNC | RTL_RUN_ONCE_INIT_FAILED)) return STATUS_INVALID_PARAMETER;
    const bool async = flags & RTL_RUN_ONCE_ASYNC;
    const bool failed = flags & RTL_RUN_ONCE_INIT_FAILED;
    auto bits = reinterpret_cast<ULONG_PTR>(context);
    if ((async && failed) || (bits & STATE_MASK) != 0 || (failed && context != nullptr))
        return STATUS_INVALID_PARAMETER;
    auto word = word_of(once);
    ULONG_PTR v = word.load(std::memory_order_acquire);
    if (async) {
        for (;;) {
            switch (v & STATE_MASK) {
            case ASYNC_PENDING:
                if (word.compare_exchange_weak(v, bits | COMPLETE, std::memory_order_acq_rel)) return STATUS_SUCCESS;
                break;
            case COMPLETE:
                return STATUS_OBJECT_NAME_COLLISION;  // another attempt completed first
            case SYNC_PENDING:
                return STATUS_INVALID_PARAMETER;
            default:
                return STATUS_UNSUCCESSFUL;
            }
        }
    }
    switch (v & STATE_MASK) {
    case SYNC_PENDING: {
        // Only the initialising thread completes; others only add the sleepers bit.
        ULONG_PTR before = word.exchange(failed ? NOT_STARTED : (bits | COMPLETE), std::memory_order_acq_rel);
        if (before & SLEEPERS) velmora::platform::futex_wake_all(futex_of(once));
        return STATUS_SUCCESS;
    }
    case ASYNC_PENDING:
        return STATUS_INVALID_PARAMETER;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}
