// CopyFileW on a 256 MiB file beside std::filesystem::copy_file (with and
// without the flush CopyFileW makes before its rename), and
// GetFileAttributesExW on 10,000 files beside stat(2) on the same files.
// The files live in a temporary directory that goes when the run ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_records.h"
#include "file/file.h"
#include "platform/control.h"

namespace {

namespace fs = std::filesystem;

// Compares file copying and attribute queries with their Linux counterparts on one shared
// directory tree. The first benchmark to call setup() builds the tree, and the others reuse it.
// Windows calls reach it through drive C and the peers through Linux paths, so both work on the
// same files. The copies read one source but write to separate targets, copy.bin and peer.bin.
constexpr size_t COPY_BYTES = size_t{256} << 20;
constexpr int FILE_COUNT = 10000;

// Removes `root` when this process ends, however it ends (a return, exit, a
// signal, a crash): a child in a session of its own, so that the terminal's
// signals spare it, waits for the end of a pipe whose write end only this
// process holds, then runs rm on the directory.
void remove_when_done(const fs::path& root) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    // Everything the child needs is made before the fork: it runs only calls
    // that are safe after forking a process with threads.
    const std::string path = root.string();
    char rm[] = "/bin/rm", recursive[] = "-rf", end_of_options[] = "--";
    char* const argv[] = {rm, recursive, end_of_options, const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {nullptr};
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        setsid();
        close(ends[1]);
        char byte;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(ends[0]);  // the write end stays open until this process ends
}

// Drive C over a fresh directory, with a 256 MiB source and 10,000 small files.
struct Setup {
    fs::path root;
    std::vector<std::u16string> names;
    std::vector<std::string> linux_names;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "velmora-file-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        remove_when_done(root);
        velmora_control_set_drive_root('C', root.c_str());
        {
            std::ofstream out(root / "source.bin", std::ios::binary);
            std::vector<char> chunk(1 << 20);
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
            for (size_t written = 0; written < COPY_BYTES; written += chunk.size()) out.write(chunk.data(), chunk.size());
        }
        fs::create_directories(root / "many");
        for (int i = 0; i < FILE_COUNT; ++i) {
            const std::string name = "file" + std::to_string(i) + ".dat";
            std::ofstream(root / "many" / name) << i;
            const std::string dos = "C:\\many\\" + name;
            names.emplace_back(dos.begin(), dos.end());
            linux_names.push_back((root / "many" / name).string());
        }
    }
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

void BM_CopyFileW(benchmark::State& state) {
    // Called before the loop so that building the tree is not timed.
    setup();
    for (auto _ : state) {
        if (!CopyFileW(u"C:\\source.bin", u"C:\\copy.bin", FALSE)) state.SkipWithError("CopyFileW failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * COPY_BYTES);
}
// Real time is measured because a copy spends much of its time waiting for the disk, which CPU
// time would leave out.
BENCHMARK(BM_CopyFileW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_filesystem_copy_file(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        // From the second pass on peer.bin exists, and without overwrite_existing copy_file would
        // throw.
        fs::copy_file(s.root / "source.bin", s.root / "peer.bin", fs::copy_options::overwrite_existing);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * COPY_BYTES);
}
BENCHMARK(BM_filesystem_copy_file)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same peer made as durable as CopyFileW: its bytes flushed before it counts as done.
void BM_filesystem_copy_file_and_fsync(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        fs::copy_file(s.root / "source.bin", s.root / "peer.bin", fs::copy_options::overwrite_existing);
        // copy_file has closed its own descriptors, so the file is opened again; fsync flushes the
        // file's data whichever descriptor wrote it.
        int fd = open((s.root / "peer.bin").c_str(), O_WRONLY);
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * COPY_BYTES);
}
BENCHMARK(BM_filesystem_copy_file_and_fsync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GetFileAttributesExW(benchmark::State& state) {
    const Setup& s = setup();
    WIN32_FILE_ATTRIBUTE_DATA data;
    for (auto _ : state) {
        for (const auto& name : s.names) {
            if (!GetFileAttributesExW(name.c_str(), 0, &data)) state.SkipWithError("GetFileAttributesExW failed");
            benchmark::DoNotOptimize(data);
        }
    }
    // One iteration covers all the files, so the reported time is for 10,000 queries while the
    // item rate is per file.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FILE_COUNT);
}
BENCHMARK(BM_GetFileAttributesExW)->Unit(benchmark::kMillisecond);

void BM_stat(benchmark::State& state) {
    const Setup& s = setup();
    struct stat st;
    for (auto _ : state) {
        for (const auto& name : s.linux_names) {
            if (stat(name.c_str(), &st) != 0) state.SkipWithError("stat failed");
            benchmark::DoNotOptimize(st);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FILE_COUNT);
}
BENCHMARK(BM_stat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
