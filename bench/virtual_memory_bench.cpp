// Virtual memory beside the kernel calls a user would make instead: a 64 KiB
// reserve-and-commit, one touch and a release beside mmap, a touch and munmap;
// and VirtualQuery of a tracked and of a stack address beside one parse of
// /proc/self/maps, which is what an untracked query costs at the least; and a
// 1 MiB view of a file mapped, touched and unmapped beside mmap of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <velmora/velmora.h>

#include "memory/memory.h"
#include "platform/control.h"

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

constexpr SIZE_T VIEW_BYTES = 1 << 20;

// A 1 MiB file under drive C, over a fresh directory removed at exit.
const std::string& view_file() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-view-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static const std::string root = pattern;
        std::atexit([] { std::filesystem::remove_all(root); });
        velmora_control_set_drive_root('C', root.c_str());
        std::ofstream(root + "/view.bin", std::ios::binary).write(std::vector<char>(VIEW_BYTES, 'v').data(),
                                                                   VIEW_BYTES);
        return root + "/view.bin";
    }();
    return path;
}

void map_view_of_file(benchmark::State& state) {
    view_file();
    HANDLE file = CreateFileW(u"C:\\view.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    for (auto _ : state) {
        auto* view = static_cast<const volatile char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, VIEW_BYTES));
        benchmark::DoNotOptimize(view[0]);
        UnmapViewOfFile(const_cast<const char*>(view));
    }
    CloseHandle(section);
    CloseHandle(file);
}

void mmap_file(benchmark::State& state) {
    const int fd = open(view_file().c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        auto* view = static_cast<const volatile char*>(mmap(nullptr, VIEW_BYTES, PROT_READ, MAP_SHARED, fd, 0));
        benchmark::DoNotOptimize(view[0]);
        munmap(const_cast<char*>(view), VIEW_BYTES);
    }
    close(fd);
}

BENCHMARK(virtual_alloc_touch_free);
BENCHMARK(mmap_touch_munmap);
BENCHMARK(query_tracked);
BENCHMARK(query_stack);
BENCHMARK(parse_proc_maps);
BENCHMARK(map_view_of_file);
BENCHMARK(mmap_file);

}  // namespace

BENCHMARK_MAIN();
