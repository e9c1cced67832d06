// RtlIsNameInUnUpcasedExpression on typical patterns and file names, beside glibc's fnmatch with
// FNM_CASEFOLD in the C.UTF-8 locale on the same pairs.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <clocale>
#include <string>

#include "base/records.h"
#include "file/file.h"

namespace {

// A small table of pattern and name pairs drives both matchers, and one iteration runs through the
// whole table. The wide side converts the table to counted UTF-16 strings before timing, while the
// narrow side uses it as it stands. Both report items per second with one pair as one item, so the
// rates compare directly.
struct pair {
    const char* pattern;
    const char* name;
};

// Patterns a listing is asked for, against names that match and names that do not.
constexpr pair PAIRS[] = {
    {"*.txt", "release-notes.TXT"},  {"*.txt", "library.dll"},      {"a*", "Archive.zip"},
    {"*.c?p", "full_path.cpp"},      {"report-??.pdf", "report-07.pdf"}, {"*report*", "2026-annual-Report.docx"},
    {"*.tar.gz", "sources.tar.xz"},  {"readme*", "README.md"},
};
constexpr int COUNT = sizeof PAIRS / sizeof PAIRS[0];

// Copies each char into one UTF-16 unit, which is correct only for ASCII text.
std::u16string widen(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

void RtlIsNameInUnUpcasedExpression_typical(benchmark::State& state) {
    // These arrays own the characters that p and n point into, so they must outlive the loop and
    // stay unmodified.
    std::u16string patterns[COUNT], names[COUNT];
    UNICODE_STRING p[COUNT], n[COUNT];
    for (int i = 0; i < COUNT; ++i) {
        patterns[i] = widen(PAIRS[i].pattern);
        names[i] = widen(PAIRS[i].name);
        // UNICODE_STRING lengths count bytes, not units, and leave out the terminator: "*.txt" has
        // 5 units, so both fields are 10.
        p[i] = {static_cast<USHORT>(patterns[i].size() * 2), static_cast<USHORT>(patterns[i].size() * 2), patterns[i].data()};
        n[i] = {static_cast<USHORT>(names[i].size() * 2), static_cast<USHORT>(names[i].size() * 2), names[i].data()};
    }
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) benchmark::DoNotOptimize(RtlIsNameInUnUpcasedExpression(&p[i], &n[i], TRUE, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(RtlIsNameInUnUpcasedExpression_typical);

void fnmatch_casefold_typical(benchmark::State& state) {
    // Changes the locale of the whole process, and must precede the loop because fnmatch folds
    // case by the current locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    for (auto _ : state) {
        for (const pair& c : PAIRS) benchmark::DoNotOptimize(fnmatch(c.pattern, c.name, FNM_CASEFOLD));
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(fnmatch_casefold_typical);

}  // namespace

BENCHMARK_MAIN();
