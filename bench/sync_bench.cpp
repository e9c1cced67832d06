// Events and waits beside the peers a user would pick: a two-thread ping-pong
// with SetEvent and WaitForSingleObject beside the same with a mutex and a
// std::condition_variable, and WaitForMultipleObjects over 64 handles.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/runtime.h"
#include "sync/sync.h"

namespace {

namespace k32 = velmora::kernel32;

// One iteration is one round trip: signal the partner, wait for its answer.
void event_ping_pong(benchmark::State& state) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            k32::WaitForSingleObject(ping, INFINITE);
            if (stop.load(std::memory_order_relaxed)) break;
            SetEvent(pong);
        }
    });
    for (auto _ : state) {
        SetEvent(ping);
        k32::WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    partner.join();
    k32::CloseHandle(ping);
    k32::CloseHandle(pong);
}

// The same round trip over one mutex, two flags and two condition variables.
void condition_variable_ping_pong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable ping_cv, pong_cv;
    bool ping = false, pong = false, stop = false;
    std::thread partner([&] {
        std::unique_lock lock(m);
        for (;;) {
            ping_cv.wait(lock, [&] { return ping || stop; });
            if (stop) break;
            ping = false;
            pong = true;
            pong_cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        ping = true;
        ping_cv.notify_one();
        pong_cv.wait(lock, [&] { return pong; });
        pong = false;
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    ping_cv.notify_one();
    partner.join();
}

// Wait-any over 64 handles of which only the last is signalled: the scan cost.
void wait_any_64(benchmark::State& state) {
    HANDLE handles[64];
    for (HANDLE& h : handles) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(handles[63]);
    for (auto _ : state) benchmark::DoNotOptimize(WaitForMultipleObjects(64, handles, FALSE, INFINITE));
    for (HANDLE h : handles) k32::CloseHandle(h);
}

// Wait-all over 64 signalled manual-reset events: 64 lookups and one atomic take.
void wait_all_64(benchmark::State& state) {
    HANDLE handles[64];
    for (HANDLE& h : handles) h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(WaitForMultipleObjects(64, handles, TRUE, INFINITE));
    for (HANDLE h : handles) k32::CloseHandle(h);
}

// Wait-any over 64 handles that are all reset, with a zero time-out.
void wait_any_64_timeout(benchmark::State& state) {
    HANDLE handles[64];
    for (HANDLE& h : handles) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(WaitForMultipleObjects(64, handles, FALSE, 0));
    for (HANDLE h : handles) k32::CloseHandle(h);
}

// The peer of a 64-way poll: 64 atomic flags read in turn.
void atomic_flags_64(benchmark::State& state) {
    std::atomic<int> flags[64] = {};
    flags[63] = 1;
    for (auto _ : state) {
        int found = -1;
        for (int i = 0; i < 64; ++i) {
            if (flags[i].load(std::memory_order_acquire)) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(event_ping_pong)->UseRealTime();
BENCHMARK(condition_variable_ping_pong)->UseRealTime();
BENCHMARK(wait_any_64);
BENCHMARK(wait_all_64);
BENCHMARK(wait_any_64_timeout);
BENCHMARK(atomic_flags_64);

}  // namespace

BENCHMARK_MAIN();
