// Global and local blocks beside the heap and malloc: allocate-free pairs of
// fixed blocks, moveable blocks with a lock and an unlock, on one thread and
// on eight; and fixed local blocks amid 10, 100 and 1,000 live ones, where the
// block list is walked (its cost grows with the live blocks by design).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/runtime.h"
#include "memory/memory.h"

namespace {

namespace k32 = velmora::kernel32;

// Allocate-free pairs of `state.range(0)` bytes.
template <typename Alloc, typename Free>
void pairs(benchmark::State& state, Alloc alloc, Free release) {
    const std::size_t size = std::size_t(state.range(0));
    for (auto _ : state) {
        void* p = alloc(size);
        benchmark::DoNotOptimize(p);
        release(p);
    }
}

void malloc_free(benchmark::State& state) {
    pairs(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void heap_alloc_free(benchmark::State& state) {
    const HANDLE heap = k32::GetProcessHeap();
    pairs(state, [heap](std::size_t n) { return k32::HeapAlloc(heap, 0, n); },
          [heap](void* p) { k32::HeapFree(heap, 0, p); });
}

void local_alloc_free(benchmark::State& state) {
    pairs(state, [](std::size_t n) { return LocalAlloc(LMEM_FIXED, n); }, [](void* p) { LocalFree(p); });
}

void global_alloc_free(benchmark::State& state) {
    pairs(state, [](std::size_t n) { return GlobalAlloc(GMEM_FIXED, n); }, [](void* p) { GlobalFree(p); });
}

void global_moveable_lock(benchmark::State& state) {
    const SIZE_T size = SIZE_T(state.range(0));
    for (auto _ : state) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
        benchmark::DoNotOptimize(GlobalLock(h));
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

// A ring of `live` blocks: each step frees the oldest, which the newest-first
// list keeps at its far end, and allocates a new one.
template <typename Alloc, typename Free>
void ring(benchmark::State& state, Alloc alloc, Free release) {
    const std::size_t live = std::size_t(state.range(0));
    std::vector<void*> blocks(live);
    for (void*& p : blocks) p = alloc(64);
    std::size_t oldest = 0;
    for (auto _ : state) {
        release(blocks[oldest]);
        blocks[oldest] = alloc(64);
        benchmark::DoNotOptimize(blocks[oldest]);
        oldest = oldest + 1 == live ? 0 : oldest + 1;
    }
    for (void* p : blocks) release(p);
}

void malloc_ring(benchmark::State& state) {
    ring(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void local_ring(benchmark::State& state) {
    ring(state, [](std::size_t n) { return LocalAlloc(LMEM_FIXED, n); }, [](void* p) { LocalFree(p); });
}

}  // namespace

#define SIZES Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)
BENCHMARK(malloc_free)->SIZES;
BENCHMARK(heap_alloc_free)->SIZES;
BENCHMARK(local_alloc_free)->SIZES;
BENCHMARK(global_alloc_free)->SIZES;
BENCHMARK(global_moveable_lock)->SIZES;
BENCHMARK(malloc_ring)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(local_ring)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
