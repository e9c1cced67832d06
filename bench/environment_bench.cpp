// GetEnvironmentVariableA beside getenv, over an environment of 40 variables
// (set in both the library's block and glibc's), reading each in turn.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frame/frame.h"
#include "platform/control.h"

namespace {

// Times reading environment variables by name. The first call to names() defines the variables in
// both environments and keeps the list, and later calls return that same list. Both benchmarks
// call it before their timed loop, so the setup is not measured.
constexpr int VARIABLES = 40;

const std::vector<std::string>& names() {
    static const std::vector<std::string> made = [] {
        std::vector<std::string> out;
        for (int i = 0; i < VARIABLES; ++i) {
            const std::string name = "VELMORA_BENCH_VARIABLE_" + std::to_string(i);
            const std::string value = "value of some length for variable " + std::to_string(i);
            setenv(name.c_str(), value.c_str(), 1);
            // Widening char by char is enough because the names and values are pure ASCII.
            velmora_control_set_environment_variable(std::u16string(name.begin(), name.end()).c_str(),
                                                     std::u16string(value.begin(), value.end()).c_str());
            out.push_back(name);
        }
        return out;
    }();
    return made;
}

void get_environment_variable_a(benchmark::State& state) {
    const auto& all = names();
    // The longest value is 36 characters plus the terminator, so it fits. The call copies the
    // value here, whereas getenv returns a pointer.
    char buffer[128];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetEnvironmentVariableA(all[i].c_str(), buffer, sizeof buffer));
        i = (i + 1) % all.size();
    }
}

void glibc_getenv(benchmark::State& state) {
    const auto& all = names();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getenv(all[i].c_str()));
        i = (i + 1) % all.size();
    }
}

BENCHMARK(get_environment_variable_a)->Name("GetEnvironmentVariableA");
BENCHMARK(glibc_getenv)->Name("getenv");

}  // namespace

BENCHMARK_MAIN();
