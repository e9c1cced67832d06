// The thread pool beside oneTBB and a plain std::thread pool, as a user would
// write one: hand-off latency (submission to callback start, the submitter
// spinning on a flag) to a worker that has just finished and to a pool that has
// slept, and the cost per item of 100,000 empty items from one and from four
// submitters.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/std_thread_pool.h"
#include "threadpool/threadpool.h"

namespace {

using velmora::bench::std_pool;
using clock_type = std::chrono::steady_clock;

constexpr int ITEMS = 100000;

unsigned hardware_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// --- hand-off latency -------------------------------------------------------

// The callback's side of one hand-off: when it started.
struct handoff {
    std::atomic<clock_type::rep> started{0};
};

void mark_start(handoff* h) { h->started.store(clock_type::now().time_since_epoch().count(), std::memory_order_release); }

// One iteration: submit, spin until the callback has started, record the gap.
// With `pause`, the pool sleeps that long first, so the worker is in the kernel.
template <typename Submit>
void measure_handoff(benchmark::State& state, handoff& h, Submit submit, std::chrono::microseconds pause) {
    for (auto _ : state) {
        if (pause.count() != 0) std::this_thread::sleep_for(pause);
        h.started.store(0, std::memory_order_relaxed);
        const auto sent = clock_type::now();
        submit();
        clock_type::rep started;
        while ((started = h.started.load(std::memory_order_acquire)) == 0) __builtin_ia32_pause();
        state.SetIterationTime(std::chrono::duration<double>(clock_type::duration(started) - sent.time_since_epoch()).count());
    }
}

std::chrono::microseconds pause_of(const benchmark::State& state) { return std::chrono::microseconds(state.range(0)); }

void CALLBACK handoff_work(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) { mark_start(static_cast<handoff*>(context)); }

void velmora_handoff(benchmark::State& state) {
    handoff h;
    PTP_WORK work = CreateThreadpoolWork(handoff_work, &h, nullptr);
    measure_handoff(state, h, [&] { SubmitThreadpoolWork(work); }, pause_of(state));
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    CloseThreadpoolWork(work);
}

void tbb_handoff(benchmark::State& state) {
    handoff h;
    oneapi::tbb::task_arena arena;
    arena.initialize();
    measure_handoff(state, h, [&] { arena.enqueue([&] { mark_start(&h); }); }, pause_of(state));
}

void std_pool_handoff(benchmark::State& state) {
    handoff h;
    std_pool pool(hardware_threads());
    measure_handoff(state, h, [&] { pool.submit([&] { mark_start(&h); }); }, pause_of(state));
}

// --- throughput ---------------------------------------------------------------

// Splits ITEMS over `submitters` threads that each call submit(); then waits
// with `drain` until all have run. Reports the time per item.
template <typename Submit, typename Drain>
void run_items(benchmark::State& state, Submit submit, Drain drain) {
    const int submitters = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int s = 0; s < submitters; ++s) {
            threads.emplace_back([&] {
                for (int i = 0; i < ITEMS / submitters; ++i) submit();
            });
        }
        for (std::thread& t : threads) t.join();
        drain();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}

void spin_until(const std::atomic<int>& done, int target) {
    while (done.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void CALLBACK empty_work(PTP_CALLBACK_INSTANCE, PVOID, PTP_WORK) {}
void CALLBACK counted_simple(PTP_CALLBACK_INSTANCE, PVOID context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1, std::memory_order_release);
}
DWORD WINAPI counted_item(LPVOID context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1, std::memory_order_release);
    return 0;
}

void velmora_submit_work(benchmark::State& state) {
    PTP_WORK work = CreateThreadpoolWork(empty_work, nullptr, nullptr);
    run_items(state, [&] { SubmitThreadpoolWork(work); }, [&] { WaitForThreadpoolWorkCallbacks(work, FALSE); });
    CloseThreadpoolWork(work);
}

// The same from one submitter to a pool of `range(0)` workers at most: how much
// of the figure is the workers' contention on the one pool lock.
void velmora_submit_work_by_maximum(benchmark::State& state) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, DWORD(state.range(0)));
    TP_CALLBACK_ENVIRON environment{};
    environment.Version = 1;
    environment.Pool = pool;
    PTP_WORK work = CreateThreadpoolWork(empty_work, nullptr, &environment);
    for (auto _ : state) {
        for (int i = 0; i < ITEMS; ++i) SubmitThreadpoolWork(work);
        WaitForThreadpoolWorkCallbacks(work, FALSE);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
}

void velmora_try_submit(benchmark::State& state) {
    std::atomic<int> done{0};
    int target = 0;
    run_items(state, [&] { TrySubmitThreadpoolCallback(counted_simple, &done, nullptr); },
              [&] { spin_until(done, target += ITEMS); });
}

void velmora_queue_user_work_item(benchmark::State& state) {
    std::atomic<int> done{0};
    int target = 0;
    run_items(state, [&] { QueueUserWorkItem(counted_item, &done, 0); }, [&] { spin_until(done, target += ITEMS); });
}

void tbb_enqueue(benchmark::State& state) {
    oneapi::tbb::task_arena arena;
    arena.initialize();
    std::atomic<int> done{0};
    int target = 0;
    run_items(state, [&] { arena.enqueue([&] { done.fetch_add(1, std::memory_order_release); }); },
              [&] { spin_until(done, target += ITEMS); });
}

// task_group::run from inside the arena, then wait, per submitter.
void tbb_task_group(benchmark::State& state) {
    oneapi::tbb::task_arena arena;
    arena.initialize();
    const int submitters = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int s = 0; s < submitters; ++s) {
            threads.emplace_back([&] {
                arena.execute([&] {
                    oneapi::tbb::task_group group;
                    for (int i = 0; i < ITEMS / submitters; ++i) group.run([] {});
                    group.wait();
                });
            });
        }
        for (std::thread& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}

void std_pool_items(benchmark::State& state) {
    std_pool pool(hardware_threads());
    std::atomic<int> done{0};
    int target = 0;
    run_items(state, [&] { pool.submit([&] { done.fetch_add(1, std::memory_order_release); }); },
              [&] { spin_until(done, target += ITEMS); });
}

// Hand-off to a worker that has just finished (pause 0) and to a pool that
// has slept 2 ms (a kernel wake-up), reported in their own rows.
void handoff_args(benchmark::internal::Benchmark* b) {
    b->ArgName("pause_us")->Arg(0)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
void item_args(benchmark::internal::Benchmark* b) {
    b->ArgName("submitters")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(velmora_handoff)->Apply(handoff_args);
BENCHMARK(tbb_handoff)->Apply(handoff_args);
BENCHMARK(std_pool_handoff)->Apply(handoff_args);

BENCHMARK(velmora_submit_work)->Apply(item_args);
BENCHMARK(velmora_submit_work_by_maximum)
    ->ArgName("maximum")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(velmora_try_submit)->Apply(item_args);
BENCHMARK(velmora_queue_user_work_item)->Apply(item_args);
BENCHMARK(tbb_enqueue)->Apply(item_args);
BENCHMARK(tbb_task_group)->Apply(item_args);
BENCHMARK(std_pool_items)->Apply(item_args);

BENCHMARK_MAIN();
