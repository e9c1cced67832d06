// Futex wait and wake on 32-bit words, deadlines from the native layer's
// time-outs, and the small internal lock the stand-in's own tables use.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/records.h"

namespace velmora::platform {

// A point in time on one of two clocks: CLOCK_MONOTONIC for relative
// time-outs, CLOCK_REALTIME for absolute ones (which follow the system time).
struct wait_deadline {
    clockid_t clock;
    timespec at;
};

// 100-ns intervals between 1601-01-01 (the platform's epoch) and 1970-01-01.
inline constexpr std::int64_t EPOCH_DIFFERENCE_100NS = 116444736000000000LL;

// How far the system time is set ahead of CLOCK_REALTIME (100-ns units), by the
// control API; NtQuerySystemTime and every absolute deadline follow it (time.cpp).
std::int64_t system_time_offset();

// A native time-out (100-ns units; negative relative, positive absolute system
// time, zero = do not wait) as a deadline. Null means no deadline.
inline wait_deadline deadline_from_timeout(const LARGE_INTEGER& timeout) {
    wait_deadline d{};
    std::int64_t t = timeout.QuadPart;
    if (t <= 0) {
        // -INT64_MIN overflows; such an interval is forever in any case.
        std::uint64_t interval = t == INT64_MIN ? std::uint64_t{INT64_MAX} : std::uint64_t(-t);
        d.clock = CLOCK_MONOTONIC;
        clock_gettime(CLOCK_MONOTONIC, &d.at);
        std::uint64_t sec = interval / 10000000u;
        std::uint64_t nsec = (interval % 10000000u) * 100u + std::uint64_t(d.at.tv_nsec);
        sec += nsec / 1000000000u;
        nsec %= 1000000000u;
        std::uint64_t total = std::uint64_t(d.at.tv_sec) + sec;
        d.at.tv_sec = total > std::uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : time_t(total);
        d.at.tv_nsec = long(nsec);
    } else {
        d.clock = CLOCK_REALTIME;
        std::int64_t unix100 = t - EPOCH_DIFFERENCE_100NS - system_time_offset();
        if (unix100 < 0) unix100 = 0;  // before 1970: already past
        d.at.tv_sec = time_t(unix100 / 10000000);
        d.at.tv_nsec = long((unix100 % 10000000) * 100);
    }
    return d;
}

inline bool deadline_passed(const wait_deadline& d) {
    timespec now;
    clock_gettime(d.clock, &now);
    return now.tv_sec > d.at.tv_sec || (now.tv_sec == d.at.tv_sec && now.tv_nsec >= d.at.tv_nsec);
}

enum class futex_result { woken, timed_out };

// Sleeps while *word == expected, until a wake or the deadline (null: none).
// Spurious returns are reported as woken: callers re-check their condition.
inline futex_result futex_wait(const std::uint32_t* word, std::uint32_t expected, const wait_deadline* deadline = nullptr) {
    long r;
    if (deadline == nullptr) {
        r = syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    } else {
        // FUTEX_WAIT_BITSET takes an absolute time on the chosen clock, so an
        // interrupted wait resumes without stretching the time-out.
        int op = FUTEX_WAIT_BITSET_PRIVATE | (deadline->clock == CLOCK_REALTIME ? FUTEX_CLOCK_REALTIME : 0);
        r = syscall(SYS_futex, word, op, expected, &deadline->at, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    if (r == -1 && errno == ETIMEDOUT) return futex_result::timed_out;
    return futex_result::woken;
}

// Wakes up to `count` threads sleeping on `word`; returns how many woke.
inline int futex_wake(const std::uint32_t* word, int count) {
    return int(syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0));
}

inline int futex_wake_all(const std::uint32_t* word) { return futex_wake(word, INT_MAX); }

inline void cpu_relax() { __builtin_ia32_pause(); }

// A non-recursive lock for the stand-in's own tables: 0 free, 1 held,
// 2 held with possible sleepers. constinit-able; one RMW each way when uncontended.
struct internal_lock {
    std::atomic<std::uint32_t> state{0};

    void lock() {
        std::uint32_t expected = 0;
        if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
        lock_contended();
    }
    bool try_lock() {
        std::uint32_t expected = 0;
        return state.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlock() {
        if (state.exchange(0, std::memory_order_release) == 2) futex_wake(raw(), 1);
    }

private:
    const std::uint32_t* raw() const { return reinterpret_cast<const std::uint32_t*>(&state); }
    __attribute__((noinline)) void lock_contended() {
        for (int spin = 0; spin < 100; ++spin) {
            cpu_relax();
            std::uint32_t expected = 0;
            if (state.load(std::memory_order_relaxed) == 0 &&
                state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
                return;
        }
        while (state.exchange(2, std::memory_order_acquire) != 0) futex_wait(raw(), 2);
    }
};
static_assert(sizeof(internal_lock) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);

struct internal_lock_guard {
    explicit internal_lock_guard(internal_lock& l) : lock(l) { lock.lock(); }
    ~internal_lock_guard() { lock.unlock(); }
    internal_lock_guard(const internal_lock_guard&) = delete;
    internal_lock_guard& operator=(const internal_lock_guard&) = delete;
    internal_lock& lock;
};

}  // namespace velmora::platform
