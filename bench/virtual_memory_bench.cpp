// Virtual memory beside the kernel calls a user would make instead: a 64 KiB
// reserve-and-commit, one touch and a release beside mmap, a touch and munmap;
// and VirtualQuery of a tracked and of a stack address beside one parse of
// /proc/self/maps, which is what an untracked query costs at the least.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "memory/memory.h"

namespace {

constexpr SIZE_T SIZE = 0x10000;

void virtual_alloc_touch_free(benchmark::State& state) {
    for (auto _ : state) {
        auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, SIZE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        p[0] = 1;
        VirtualFree(const_cast<char*>(p), 0, MEM_RELEASE);
    }
}

void mmap_touch_munmap(benchmark::State& state) {
    for (auto _ : state) {
        auto* p = static_cast<volatile char*>(
            mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        p[0] = 1;
        munmap(const_cast<char*>(p), SIZE);
    }
}

void query_tracked(benchmark::State& state) {
    void* p = VirtualAlloc(nullptr, SIZE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    MEMORY_BASIC_INFORMATION info;
    for (auto _ : state) benchmark::DoNotOptimize(VirtualQuery(p, &info, sizeof info));
    VirtualFree(p, 0, MEM_RELEASE);
}

void query_stack(benchmark::State& state) {
    int on_stack = 0;
    MEMORY_BASIC_INFORMATION info;
    for (auto _ : state) benchmark::DoNotOptimize(VirtualQuery(&on_stack, &info, sizeof info));
}

void parse_proc_maps(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* maps = std::fopen("/proc/self/maps", "r");
        char line[512];
        unsigned long long start = 0, end = 0;
        while (std::fgets(line, sizeof line, maps) != nullptr) std::sscanf(line, "%llx-%llx", &start, &end);
        std::fclose(maps);
        benchmark::DoNotOptimize(end);
    }
}

BENCHMARK(virtual_alloc_touch_free);
BENCHMARK(mmap_touch_munmap);
BENCHMARK(query_tracked);
BENCHMARK(query_stack);
BENCHMARK(parse_proc_maps);

}  // namespace

BENCHMARK_MAIN();
