// The path string functions beside std::filesystem on the same paths in Linux
// form: canonicalization against lexically_normal, combination against
// operator/ then lexically_normal, and the queries against extension(),
// filename() and parent_path() of an already built path. Ratios are read from
// items per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "memory/memory.h"
#include "path/path.h"

namespace {

// Each benchmark applies one operation to a short list of paths per iteration and counts N items
// for it. The Windows and Linux lists are parallel: the same index means the same path, with
// backslashes and a drive on one side and slashes on the other. The path objects for
// std::filesystem are built ahead of the loop, so parsing the inputs is left out, but the results
// they return are new objects whose construction is timed.
const char16_t* const paths[] = {
    u"C:\\Program Files\\Velmora\\bin\\..\\lib\\library.dll",
    u"C:\\Users\\someone\\Documents\\report.txt",
    u"C:\\windows\\system32\\.\\drivers\\etc\\hosts",
};
const char* const peers[] = {
    "/Program Files/Velmora/bin/../lib/library.dll",
    "/Users/someone/Documents/report.txt",
    "/windows/system32/./drivers/etc/hosts",
};
// Entry i is joined to paths[i], so the order matters. The first pair normalizes to C:\Program
// Files\Velmora\lib\share\data.bin, since the leading ".." removes library.dll.
const char16_t* const more[] = {u"..\\share\\data.bin", u"notes\\today.md", u"sub\\.\\x.cfg"};
const char* const more_peers[] = {"../share/data.bin", "notes/today.md", "sub/./x.cfg"};
// Must equal the length of all four lists: it bounds the indexed loops and scales the item counts.
constexpr int N = 3;

void PathCchCanonicalizeEx_paths(benchmark::State& state) {
    // The size passed with this buffer counts characters, not bytes.
    WCHAR out[260];
    for (auto _ : state) {
        // The first path loses "bin\.." and the third loses ".\", while the second is already
        // canonical, so the average covers both cases.
        for (const char16_t* p : paths) benchmark::DoNotOptimize(PathCchCanonicalizeEx(out, 260, p, 0));
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathCchCanonicalizeEx_paths);

void PathAllocCanonicalize_paths(benchmark::State& state) {
    for (auto _ : state) {
        for (const char16_t* p : paths) {
            PWSTR out = nullptr;
            benchmark::DoNotOptimize(PathAllocCanonicalize(p, 0, &out));
            // The function allocates its result and the caller releases it with LocalFree. The
            // release stays in the loop, since a caller would pay for it too and the blocks would
            // otherwise pile up.
            LocalFree(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathAllocCanonicalize_paths);

void lexically_normal_paths(benchmark::State& state) {
    const std::filesystem::path built[] = {peers[0], peers[1], peers[2]};
    for (auto _ : state) {
        for (const auto& p : built) benchmark::DoNotOptimize(p.lexically_normal());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(lexically_normal_paths);

void PathCchCombineEx_paths(benchmark::State& state) {
    WCHAR out[260];
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) benchmark::DoNotOptimize(PathCchCombineEx(out, 260, paths[i], more[i], 0));
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathCchCombineEx_paths);

void slash_lexically_normal_paths(benchmark::State& state) {
    const std::filesystem::path built[] = {peers[0], peers[1], peers[2]};
    const std::filesystem::path built_more[] = {more_peers[0], more_peers[1], more_peers[2]};
    for (auto _ : state) {
        // The right side must be relative: operator/ drops the left path when the right one is
        // absolute. The joined path is a temporary, so its construction is timed with the
        // normalization.
        for (int i = 0; i < N; ++i) benchmark::DoNotOptimize((built[i] / built_more[i]).lexically_normal());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(slash_lexically_normal_paths);

void PathCchFindExtension_paths(benchmark::State& state) {
    for (auto _ : state) {
        for (const char16_t* p : paths) {
            // The answer comes back through this pointer, and the return value is only a status,
            // so both are kept alive.
            PCWSTR ext = nullptr;
            benchmark::DoNotOptimize(PathCchFindExtension(p, 260, &ext));
            benchmark::DoNotOptimize(ext);
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathCchFindExtension_paths);

void PathFindExtensionW_paths(benchmark::State& state) {
    for (auto _ : state) {
        // Takes no length, unlike PathCchFindExtension, so it relies on the terminator.
        for (const char16_t* p : paths) benchmark::DoNotOptimize(PathFindExtensionW(p));
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathFindExtensionW_paths);

void extension_paths(benchmark::State& state) {
    const std::filesystem::path built[] = {peers[0], peers[1], peers[2]};
    for (auto _ : state) {
        // Returns a new path such as ".dll", where the wide functions hand back a pointer.
        for (const auto& p : built) benchmark::DoNotOptimize(p.extension());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(extension_paths);

void PathFindFileNameW_paths(benchmark::State& state) {
    for (auto _ : state) {
        for (const char16_t* p : paths) benchmark::DoNotOptimize(PathFindFileNameW(p));
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathFindFileNameW_paths);

void filename_paths(benchmark::State& state) {
    const std::filesystem::path built[] = {peers[0], peers[1], peers[2]};
    for (auto _ : state) {
        for (const auto& p : built) benchmark::DoNotOptimize(p.filename());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(filename_paths);

// The copy into the work buffer is part of each round, as parent_path() builds its result.
void PathCchRemoveFileSpec_paths(benchmark::State& state) {
    WCHAR work[260];
    for (auto _ : state) {
        for (const char16_t* p : paths) {
            // PathCchRemoveFileSpec shortens its buffer in place, so without a new copy the next
            // round would start from an already cut path. The + 1 brings the terminator along.
            std::char_traits<char16_t>::copy(work, p, std::char_traits<char16_t>::length(p) + 1);
            benchmark::DoNotOptimize(PathCchRemoveFileSpec(work, 260));
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(PathCchRemoveFileSpec_paths);

void parent_path_paths(benchmark::State& state) {
    const std::filesystem::path built[] = {peers[0], peers[1], peers[2]};
    for (auto _ : state) {
        // "/Users/someone/Documents/report.txt" gives "/Users/someone/Documents".
        for (const auto& p : built) benchmark::DoNotOptimize(p.parent_path());
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(parent_path_paths);

}  // namespace

BENCHMARK_MAIN();
