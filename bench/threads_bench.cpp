// Thread and process hot paths beside the Linux calls a user would make:
// FlsGetValue/FlsSetValue beside pthread_getspecific/setspecific,
// GetCurrentProcessorNumber beside sched_getcpu, and ReadProcessMemory of
// 64 bytes and 64 KiB from the heap and the stack beside process_vm_readv on
// the own process. The region queries of the probe are timed alone as well:
// they are most of what a 64-byte copy costs.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "process/process.h"

namespace {

const HANDLE SELF = reinterpret_cast<HANDLE>(~ULONG_PTR{0});

void fls_get(benchmark::State& state) {
    const DWORD slot = FlsAlloc(nullptr);
    FlsSetValue(slot, &state);
    for (auto _ : state) benchmark::DoNotOptimize(FlsGetValue(slot));
    FlsFree(slot);
}

void pthread_get(benchmark::State& state) {
    pthread_key_t key;
    pthread_key_create(&key, nullptr);
    pthread_setspecific(key, &state);
    for (auto _ : state) benchmark::DoNotOptimize(pthread_getspecific(key));
    pthread_key_delete(key);
}

void fls_set(benchmark::State& state) {
    const DWORD slot = FlsAlloc(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(FlsSetValue(slot, &state));
    FlsFree(slot);
}

void pthread_set(benchmark::State& state) {
    pthread_key_t key;
    pthread_key_create(&key, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(pthread_setspecific(key, &state));
    pthread_key_delete(key);
}

void current_processor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GetCurrentProcessorNumber());
}

void linux_sched_getcpu(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sched_getcpu());
}

// Argument 0: the heap, 1: the stack; range(1) the byte count.
void read_process_memory(benchmark::State& state) {
    const SIZE_T bytes = static_cast<SIZE_T>(state.range(1));
    static char stack_source[0x10000];
    char* heap = static_cast<char*>(std::malloc(bytes));
    alignas(64) char on_stack[0x10000];
    const char* source = state.range(0) == 0 ? heap : on_stack;
    std::memset(const_cast<char*>(source), 1, bytes);
    char* target = stack_source;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadProcessMemory(SELF, source, target, bytes, nullptr));
        benchmark::ClobberMemory();
    }
    std::free(heap);
}

void linux_process_vm_readv(benchmark::State& state) {
    const SIZE_T bytes = static_cast<SIZE_T>(state.range(1));
    static char stack_source[0x10000];
    char* heap = static_cast<char*>(std::malloc(bytes));
    alignas(64) char on_stack[0x10000];
    char* source = state.range(0) == 0 ? heap : on_stack;
    std::memset(source, 1, bytes);
    const pid_t self = getpid();
    for (auto _ : state) {
        iovec local{stack_source, bytes};
        iovec remote{source, bytes};
        benchmark::DoNotOptimize(process_vm_readv(self, &local, 1, &remote, 1, 0));
        benchmark::ClobberMemory();
    }
    std::free(heap);
}

// The probe's share: the region queries of one 64-byte read (source and destination).
void region_queries(benchmark::State& state) {
    char* heap = static_cast<char*>(std::malloc(64));
    static char target[64];
    MEMORY_BASIC_INFORMATION info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VirtualQuery(target, &info, sizeof info));
        benchmark::DoNotOptimize(VirtualQuery(heap, &info, sizeof info));
    }
    std::free(heap);
}

BENCHMARK(fls_get);
BENCHMARK(pthread_get);
BENCHMARK(fls_set);
BENCHMARK(pthread_set);
BENCHMARK(current_processor);
BENCHMARK(linux_sched_getcpu);
BENCHMARK(read_process_memory)->ArgsProduct({{0, 1}, {64, 0x10000}});
BENCHMARK(linux_process_vm_readv)->ArgsProduct({{0, 1}, {64, 0x10000}});
BENCHMARK(region_queries);

}  // namespace

BENCHMARK_MAIN();
