// Listing a directory of 10,000 files with "*" and "*.txt" through FindFirstFileW and
// FindNextFileW (names, attributes, times and sizes), beside opendir/readdir with fstatat
// (and fnmatch for the pattern) and std::filesystem::directory_iterator with each entry's status.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "file/file.h"
#include "platform/control.h"

namespace {

// Each benchmark sums the file sizes it finds into n and hands that to DoNotOptimize, so the walk
// and its metadata reads can't be dropped. They share one temporary directory, built by whichever
// benchmark runs first and fetched ahead of the timing loop, so its creation is not measured. The
// same tree is reachable as a Linux path and, through the drive root set here, as C:\list.
constexpr int FILES = 10000;

// The directory C:\list, made once: half the names end in .txt.
const std::string& listing_directory() {
    static const std::string directory = [] {
        // mkdtemp overwrites the X's in place, so the drive root may be set only after it returns,
        // when pattern holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-find-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        velmora_control_set_drive_root('C', pattern.c_str());
        const std::string list = pattern + "/list";
        std::filesystem::create_directories(list);
        for (int i = 0; i < FILES; ++i) {
            char name[48];
            // Odd numbers get txt: 7 becomes "/entry-00007.txt" and 8 becomes "/entry-00008.dat".
            std::snprintf(name, sizeof name, "/entry-%05d.%s", i, i % 2 ? "txt" : "dat");
            // The file holds its own number in decimal, so sizes run from 1 to 5 bytes. The
            // temporary stream closes at the end of the statement, before anything lists the file.
            std::ofstream(list + name) << i;
        }
        return list;
    }();
    return directory;
}

void find_files(benchmark::State& state, const char16_t* pattern) {
    // Called for its side effect: the patterns begin with C:\, which needs the drive root set.
    listing_directory();
    for (auto _ : state) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern, &data);
        long n = 0;
        if (h != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already filled data with the first match, so the body runs before
            // the first FindNextFileW.
            do n += data.nFileSizeLow;
            while (FindNextFileW(h, &data));
            FindClose(h);
        }
        benchmark::DoNotOptimize(n);
    }
}

void readdir_fstatat(benchmark::State& state, const char* pattern) {
    const std::string& directory = listing_directory();
    for (auto _ : state) {
        DIR* dir = opendir(directory.c_str());
        long n = 0;
        while (dirent* d = readdir(dir)) {
            // Filtering comes before fstatat, so names that don't match cost no stat call. A null
            // pattern keeps all names.
            if (pattern != nullptr && fnmatch(pattern, d->d_name, FNM_CASEFOLD) != 0) continue;
            struct stat st;
            if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) n += st.st_size;
        }
        closedir(dir);
        benchmark::DoNotOptimize(n);
    }
}

void FindFirstFileW_all(benchmark::State& state) { find_files(state, u"C:\\list\\*"); }
void FindFirstFileW_txt(benchmark::State& state) { find_files(state, u"C:\\list\\*.txt"); }
void readdir_fstatat_all(benchmark::State& state) { readdir_fstatat(state, nullptr); }
void readdir_fstatat_fnmatch_txt(benchmark::State& state) { readdir_fstatat(state, "*.txt"); }

void directory_iterator_status(benchmark::State& state) {
    const std::string& directory = listing_directory();
    for (auto _ : state) {
        long n = 0;
        for (const auto& e : std::filesystem::directory_iterator(directory)) {
            // file_size() fails on a directory, so only regular files are asked. Here the sum is
            // 10*1 + 90*2 + 900*3 + 9000*4 = 38890.
            n += static_cast<long>(e.symlink_status().type() == std::filesystem::file_type::regular ? e.file_size() : 0);
        }
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(FindFirstFileW_all)->Unit(benchmark::kMillisecond);
BENCHMARK(readdir_fstatat_all)->Unit(benchmark::kMillisecond);
BENCHMARK(directory_iterator_status)->Unit(benchmark::kMillisecond);
BENCHMARK(FindFirstFileW_txt)->Unit(benchmark::kMillisecond);
BENCHMARK(readdir_fstatat_fnmatch_txt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
