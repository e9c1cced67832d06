// GetFullPathNameW on typical absolute and relative names, beside
// std::filesystem::path::lexically_normal on the same paths in Linux form.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/teb.h"
#include "path/path.h"

namespace {

// Times path normalisation on three absolute and three relative names, each beside its peer at the
// same index in Linux form. Absolute names need no setup. For the relative ones, GetFullPathNameW
// takes its base from the process parameters, which the benchmark changes before its loop, while
// the peer joins an equal base itself.
const char16_t* const absolute_names[] = {
    u"C:\\Program Files\\Velmora\\bin\\..\\lib\\library.dll",
    u"C:\\Users\\someone\\Documents\\report.txt",
    u"C:\\windows\\system32\\.\\drivers\\etc\\hosts",
};
const char* const absolute_peers[] = {
    "/Program Files/Velmora/bin/../lib/library.dll",
    "/Users/someone/Documents/report.txt",
    "/windows/system32/./drivers/etc/hosts",
};
const char16_t* const relative_names[] = {
    u"src\\path\\..\\frame\\status.h",
    u"build\\output.log",
    u"..\\other\\.\\notes.md",
};
const char* const relative_peers[] = {
    "src/path/../frame/status.h",
    "build/output.log",
    "../other/./notes.md",
};

// Copies the text with its terminator, but Length counts bytes without it: 16 characters copy 34
// bytes and set 32. The text must fit the existing buffer, which is not resized.
void set_current_directory(const std::u16string& text) {
    UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
    std::memcpy(cd.Buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    cd.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
}

void GetFullPathNameW_absolute(benchmark::State& state) {
    WCHAR buffer[260];
    for (auto _ : state) {
        for (const char16_t* name : absolute_names) {
            benchmark::DoNotOptimize(GetFullPathNameW(name, 260, buffer, nullptr));
        }
    }
    // The 3 is the number of names per pass and must follow the array's size.
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(GetFullPathNameW_absolute);

void lexically_normal_absolute(benchmark::State& state) {
    const std::string names[] = {absolute_peers[0], absolute_peers[1], absolute_peers[2]};
    for (auto _ : state) {
        for (const std::string& name : names) {
            // Building the path object is part of the timed work; the strings are made beforehand.
            benchmark::DoNotOptimize(std::filesystem::path(name).lexically_normal());
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(lexically_normal_absolute);

void GetFullPathNameW_relative(benchmark::State& state) {
    set_current_directory(u"C:\\work\\project\\");
    WCHAR buffer[260];
    for (auto _ : state) {
        for (const char16_t* name : relative_names) {
            benchmark::DoNotOptimize(GetFullPathNameW(name, 260, buffer, nullptr));
        }
    }
    // The directory is process-wide, so it is set to the drive root again for whatever runs next.
    set_current_directory(u"C:\\");
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(GetFullPathNameW_relative);

void lexically_normal_relative(benchmark::State& state) {
    const std::filesystem::path current = "/work/project";
    const std::string names[] = {relative_peers[0], relative_peers[1], relative_peers[2]};
    for (auto _ : state) {
        for (const std::string& name : names) {
            // The join is timed too, since GetFullPathNameW also combines the name with the
            // current directory.
            benchmark::DoNotOptimize((current / name).lexically_normal());
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(lexically_normal_relative);

}  // namespace

BENCHMARK_MAIN();
