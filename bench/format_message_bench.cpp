// FormatMessageW beside snprintf in one binary: a message with three inserts
// (a string, %d, %x) in array mode against snprintf with the same format; a
// system message against snprintf("%s") of the same text; and the native
// layer's _vsnwprintf against snprintf for single conversions.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "base/native.h"
#include "message/message.h"

namespace {

// The inputs are fixed, so the work per iteration is pure formatting into a stack buffer. The wide
// side reads NAME and the narrow side NARROW_NAME, which hold the same text in UTF-16 and in
// bytes. The returned lengths go to DoNotOptimize so that the calls stay in the loop. The
// single-conversion pair picks its format by the benchmark argument, and both sides use the same
// numbering, so rows with equal arguments compare directly.
const char16_t NAME[] = u"report.txt";
// The pointer itself is volatile, so it is reloaded for each call and the compiler can't fold
// snprintf over a known string.
const char* volatile NARROW_NAME = "report.txt";

void FormatMessageW_three_inserts(benchmark::State& state) {
    // Insert %1 takes element 0 as a string pointer, and %2 and %3 take the next two as numbers.
    // The result is "File report.txt has 1234 lines at beef.", 39 characters.
    const ULONG_PTR arguments[] = {reinterpret_cast<ULONG_PTR>(NAME), 1234, 0xBEEF};
    char16_t out[128];
    for (auto _ : state) {
        // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as a plain array, not a
        // va_list, hence the cast. The size 128 counts characters, not bytes.
        benchmark::DoNotOptimize(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                                u"File %1 has %2!d! lines at %3!x!.", 0, 0, out, 128,
                                                reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(arguments))));
    }
}
void snprintf_three_inserts(benchmark::State& state) {
    char out[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(out, 128, "File %s has %d lines at %x.", NARROW_NAME, 1234, 0xBEEF));
    }
}

void FormatMessageW_system_message(benchmark::State& state) {
    char16_t out[128];
    for (auto _ : state) {
        // No arguments are passed, so FORMAT_MESSAGE_IGNORE_INSERTS is needed to keep any insert
        // in the text from being looked up.
        benchmark::DoNotOptimize(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                                1815, 0, out, 128, nullptr));
    }
}
void snprintf_system_message(benchmark::State& state) {
    char out[128];
    const char* volatile text = "Resource language not found.\n";
    for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(out, 128, "%s", text));
}

// vsnwprintf takes a va_list, so this wrapper collects the variable arguments for it. Its small
// cost is part of the measured time.
int wide_format(char16_t* out, size_t count, const char16_t* format, ...) {
    va_list list;
    va_start(list, format);
    const int n = velmora::ntdll::vsnwprintf(out, count, format, list);
    va_end(list);
    return n;
}

void vsnwprintf_conversion(benchmark::State& state) {
    char16_t out[64];
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(which == 0   ? wide_format(out, 64, u"%d", 123456)
                                 : which == 1 ? wide_format(out, 64, u"%08x", 0xBEEFu)
                                              : wide_format(out, 64, u"%s", NAME));
    }
}
void snprintf_conversion(benchmark::State& state) {
    char out[64];
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(which == 0   ? std::snprintf(out, 64, "%d", 123456)
                                 : which == 1 ? std::snprintf(out, 64, "%08x", 0xBEEFu)
                                              : std::snprintf(out, 64, "%s", NARROW_NAME));
    }
}

BENCHMARK(FormatMessageW_three_inserts);
BENCHMARK(snprintf_three_inserts);
BENCHMARK(FormatMessageW_system_message);
BENCHMARK(snprintf_system_message);
BENCHMARK(vsnwprintf_conversion)->DenseRange(0, 2);
BENCHMARK(snprintf_conversion)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
