// The stand-in's heap beside malloc: allocate-free pairs and batches, on one
// thread and on four at once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "base/runtime.h"

namespace {

namespace k32 = velmora::kernel32;

// Each thread holds one live block at a time, since the block is freed before the next is
// requested. The size comes from the registered Arg, so the loop runs with a fixed 16, 256 or 4096
// bytes.
void heap_pairs(benchmark::State& state) {
    HANDLE heap = k32::GetProcessHeap();
    SIZE_T size = SIZE_T(state.range(0));
    for (auto _ : state) {
        void* p = k32::HeapAlloc(heap, 0, size);
        benchmark::DoNotOptimize(p);
        k32::HeapFree(heap, 0, p);
    }
}

void malloc_pairs(benchmark::State& state) {
    std::size_t size = std::size_t(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        // Letting the pointer escape keeps the allocation real; a compiler may otherwise drop a
        // malloc and free pair whose result is unused.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// 64 live blocks at a time, freed in allocation order.
void heap_batches(benchmark::State& state) {
    HANDLE heap = k32::GetProcessHeap();
    SIZE_T size = SIZE_T(state.range(0));
    // The array belongs to the calling thread, so a four-thread run has up to 4 * 64 = 256 blocks
    // live at once.
    std::array<void*, 64> blocks;
    for (auto _ : state) {
        for (void*& p : blocks) p = k32::HeapAlloc(heap, 0, size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) k32::HeapFree(heap, 0, p);
    }
    // One iteration counts as 64 allocate-free pairs, so 1000 iterations report 64000 items.
    state.SetItemsProcessed(state.iterations() * 64);
}

void malloc_batches(benchmark::State& state) {
    std::size_t size = std::size_t(state.range(0));
    std::array<void*, 64> blocks;
    for (auto _ : state) {
        for (void*& p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

}  // namespace

// Sizes and thread counts combine, giving 3 * 2 = 6 runs.
BENCHMARK(heap_pairs)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(4);
BENCHMARK(malloc_pairs)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(4);
BENCHMARK(heap_batches)->Arg(32)->Threads(1)->Threads(4);
BENCHMARK(malloc_batches)->Arg(32)->Threads(1)->Threads(4);

BENCHMARK_MAIN();
