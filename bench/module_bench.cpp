// GetModuleHandleExW with flags 6 (the module of an address, no reference) on
// an image the stand-in's loader mapped, beside dladdr on the Linux loader's
// own library; and a data-file load (map, validate, free) of a large image,
// a figure without a peer.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "module/module.h"
#include "platform/control.h"
#include "tests/module/pe_writer.h"

namespace {

namespace pw = velmora::test::pe_writer;

// C:\ over a fresh temporary directory with the sample image and a large one
// (2,000 resources of 1 KB in four languages each), made once.
void make_images() {
    static const bool made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-module-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        velmora_control_set_drive_root('C', pattern.c_str());
        pw::description large = pw::sample();
        for (std::uint16_t id = 1; id <= 500; ++id)
            for (std::uint16_t language : {0x409, 0x407, 0x40C, 0x404})
                large.resources.push_back({{{}, 10}, {{}, id}, language, std::vector<std::uint8_t>(1024, 0x5A)});
        for (auto [name, d] : {std::pair{"/sample.dll", pw::sample()}, std::pair{"/large.dll", large}}) {
            const pw::image image = pw::write(d);
            std::ofstream(pattern + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        }
        return true;
    }();
    (void)made;
}

void BM_GetModuleHandleExW_address(benchmark::State& state) {
    make_images();
    HMODULE module = LoadLibraryExW(u"C:\\sample.dll", nullptr, 0);
    if (module == nullptr) {
        state.SkipWithError("the sample image did not load");
        return;
    }
    const void* inside = static_cast<const char*>(static_cast<void*>(module)) + 0x1010;
    for (auto _ : state) {
        HMODULE found = nullptr;
        benchmark::DoNotOptimize(GetModuleHandleExW(6, static_cast<LPCWSTR>(inside), &found));
        benchmark::DoNotOptimize(found);
    }
    FreeLibrary(module);
}
BENCHMARK(BM_GetModuleHandleExW_address);

void BM_dladdr(benchmark::State& state) {
    const void* inside = reinterpret_cast<const void*>(&dladdr);  // inside libc
    for (auto _ : state) {
        Dl_info info;
        benchmark::DoNotOptimize(dladdr(inside, &info));
        benchmark::DoNotOptimize(info.dli_fbase);
    }
}
BENCHMARK(BM_dladdr);

void BM_LoadLibraryExW_data_file_large(benchmark::State& state) {
    make_images();
    for (auto _ : state) {
        HMODULE module = LoadLibraryExW(u"C:\\large.dll", nullptr, state.range(0));
        if (module == nullptr) {
            state.SkipWithError("the large image did not load");
            return;
        }
        FreeLibrary(module);
    }
}
BENCHMARK(BM_LoadLibraryExW_data_file_large)->Arg(0x2)->Arg(0x20);

}  // namespace

BENCHMARK_MAIN();
