// The stand-in's critical sections and slim reader/writer locks beside
// std::mutex and std::shared_mutex: uncontended acquire-release pairs, and
// the same pairs with every thread on one lock around a short shared update.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

#include "base/native.h"
#include "base/runtime.h"

namespace {

// Statically initialised, as the library keeps its own locks.
RTL_CRITICAL_SECTION shared_cs = {nullptr, -1, 0, nullptr, nullptr, 0};
// A null pointer is the unlocked state. The exclusive and shared contended benchmarks both use
// this lock, so each must release it in the mode it acquired.
SRWLOCK shared_srw = {nullptr};
std::mutex shared_mutex_;
std::shared_mutex shared_rw;
// Volatile makes each access a real load or store, so updates cannot be merged across iterations.
// It does not make them atomic; the lock around them does that work.
volatile long shared_counter;

// The caller must hold a lock exclusively. The load and store are separate, so two unlocked
// threads that both read 5 would both store 6 and lose an update.
void touch() { shared_counter = shared_counter + 1; }

// ---- Uncontended: a lock of the thread's own --------------------------------

void critical_section(benchmark::State& state) {
    // The lock is on this thread's stack, so no other thread competes for it. A lock count of -1
    // means free, and the initialiser replaces a call to initialise the section.
    RTL_CRITICAL_SECTION cs = {nullptr, -1, 0, nullptr, nullptr, 0};
    for (auto _ : state) {
        RtlEnterCriticalSection(&cs);
        // This compiler barrier stands in for the guarded work: memory accesses may not be moved
        // across it or cached over it, yet it adds no instruction of its own.
        benchmark::ClobberMemory();
        RtlLeaveCriticalSection(&cs);
    }
}

// Only the entry points differ from critical_section, so the gap between the two results is the
// cost of going through the runtime's functions.
void critical_section_runtime(benchmark::State& state) {
    RTL_CRITICAL_SECTION cs = {nullptr, -1, 0, nullptr, nullptr, 0};
    for (auto _ : state) {
        velmora::kernel32::EnterCriticalSection(&cs);
        benchmark::ClobberMemory();
        velmora::kernel32::LeaveCriticalSection(&cs);
    }
}

void std_mutex(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}

void srw_exclusive(benchmark::State& state) {
    // Value-initialisation zeroes the lock, the same free state as the explicit null of
    // shared_srw.
    SRWLOCK lock{};
    for (auto _ : state) {
        RtlAcquireSRWLockExclusive(&lock);
        benchmark::ClobberMemory();
        RtlReleaseSRWLockExclusive(&lock);
    }
}

void std_shared_mutex_exclusive(benchmark::State& state) {
    std::shared_mutex m;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}

// With a single reader this measures the bookkeeping of a shared acquire and release, without
// other readers updating the same lock word.
void srw_shared(benchmark::State& state) {
    SRWLOCK lock{};
    for (auto _ : state) {
        RtlAcquireSRWLockShared(&lock);
        benchmark::ClobberMemory();
        RtlReleaseSRWLockShared(&lock);
    }
}

void std_shared_mutex_shared(benchmark::State& state) {
    std::shared_mutex m;
    for (auto _ : state) {
        m.lock_shared();
        benchmark::ClobberMemory();
        m.unlock_shared();
    }
}

// ---- Contended: every thread on one lock -------------------------------------

void contended_critical_section(benchmark::State& state) {
    // Every thread of a run executes this loop against the one global section, so the time
    // includes waiting and handing over as well as the update itself.
    for (auto _ : state) {
        RtlEnterCriticalSection(&shared_cs);
        touch();
        RtlLeaveCriticalSection(&shared_cs);
    }
}

void contended_std_mutex(benchmark::State& state) {
    for (auto _ : state) {
        shared_mutex_.lock();
        touch();
        shared_mutex_.unlock();
    }
}

void contended_srw_exclusive(benchmark::State& state) {
    for (auto _ : state) {
        RtlAcquireSRWLockExclusive(&shared_srw);
        touch();
        RtlReleaseSRWLockExclusive(&shared_srw);
    }
}

void contended_std_shared_mutex_exclusive(benchmark::State& state) {
    for (auto _ : state) {
        shared_rw.lock();
        touch();
        shared_rw.unlock();
    }
}

void contended_srw_shared(benchmark::State& state) {
    for (auto _ : state) {
        RtlAcquireSRWLockShared(&shared_srw);
        // Readers may overlap here, so the body only loads the counter; calling touch() under a
        // shared lock would be a data race. No writer runs alongside, which leaves the lock's own
        // state as the contended data.
        benchmark::DoNotOptimize(shared_counter);
        RtlReleaseSRWLockShared(&shared_srw);
    }
}

void contended_std_shared_mutex_shared(benchmark::State& state) {
    for (auto _ : state) {
        shared_rw.lock_shared();
        benchmark::DoNotOptimize(shared_counter);
        shared_rw.unlock_shared();
    }
}

}  // namespace

BENCHMARK(critical_section);
BENCHMARK(critical_section_runtime);
BENCHMARK(std_mutex);
BENCHMARK(srw_exclusive);
BENCHMARK(std_shared_mutex_exclusive);
BENCHMARK(srw_shared);
BENCHMARK(std_shared_mutex_shared);

// Each Threads call adds a separate run, here with 2, 4 and 8 threads. The shared-mode pair below
// runs with 4 only.
BENCHMARK(contended_critical_section)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(contended_std_mutex)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(contended_srw_exclusive)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(contended_std_shared_mutex_exclusive)->Threads(2)->Threads(4)->Threads(8);
BENCHMARK(contended_srw_shared)->Threads(4);
BENCHMARK(contended_std_shared_mutex_shared)->Threads(4);

BENCHMARK_MAIN();
