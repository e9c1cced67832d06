// Locale lookup by name and by LCID over the embedded locale table, beside
// what a program on Linux would use instead: ICU's language-tag parsing with
// its LCID mapping, and a hash map of pre-folded names.
#include <benchmark/benchmark.h>
#include <unicode/uloc.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "nls/locale/locale_name.h"
#include "nls/nls_internal.h"

namespace {

using namespace velmora::nls;

// One fixed set of mixed queries, with varying case, separators and an extension, is built on
// first use and shared by the lookups by name. Those benchmarks step through it one query per
// iteration and wrap around, so the reported time is an average over the set and not the cost of
// one lucky name. The lookups by LCID do the same over their own list of ten. Conversions and
// table building that a real caller would do once happen before the timing loop.
const std::vector<std::u16string>& queries() {
    static const std::vector<std::u16string> q = {u"en-US", u"de_de", u"ZH-TW", u"fr-CA", u"ja-JP", u"pt-BR",
                                                  u"sr-Latn-RS", u"es-419", u"hi-IN", u"de-DE-u-co-phonebk"};
    return q;
}

void velmora_by_name(benchmark::State& state) {
    const auto& q = queries();
    std::size_t i = 0;
    for (auto _ : state) {
        locale_match m;
        benchmark::DoNotOptimize(find_locale_by_name(q[i].c_str(), &m));
        benchmark::DoNotOptimize(m.lcid);
        // The index wraps at the number of queries, so after u"de-DE-u-co-phonebk" at index 9
        // comes u"en-US" again.
        i = (i + 1) % q.size();
    }
}
BENCHMARK(velmora_by_name);

void icu_tag_to_lcid(benchmark::State& state) {
    std::vector<std::string> q;
    // The queries are plain ASCII, so narrowing each UTF-16 unit to a char loses nothing.
    for (const auto& s : queries()) q.emplace_back(s.begin(), s.end());
    std::size_t i = 0;
    for (auto _ : state) {
        char id[ULOC_FULLNAME_CAPACITY];
        // ICU functions return at once when handed a failed status, so it is reset per iteration;
        // otherwise one failure would turn later calls into empty ones.
        UErrorCode status = U_ZERO_ERROR;
        uloc_forLanguageTag(q[i].c_str(), id, sizeof id, nullptr, &status);
        benchmark::DoNotOptimize(uloc_getLCID(id));
        i = (i + 1) % q.size();
    }
}
BENCHMARK(icu_tag_to_lcid);

void folded_hash_map(benchmark::State& state) {
    std::unordered_map<std::u16string, LCID> map;
    locale_block t = locale_table();
    // Keys and queries must go through the same folding, or equal names would hash apart.
    auto fold = [](const char16_t* s, std::size_t n) {
        std::u16string f;
        for (std::size_t k = 0; k < n; ++k) f += fold_locale_unit(s[k]);
        return f;
    };
    for (DWORD k = 0; k < t.name_count; ++k) {
        pool_text s = name_entry_name(k);
        // If two names fold to the same key, the later entry replaces the earlier one.
        map[fold(s.text, s.length)] = name_entry_lcid(k);
    }
    const auto& q = queries();
    std::size_t i = 0;
    for (auto _ : state) {
        // The query is folded inside the loop, so building that string counts as part of the
        // lookup. A miss yields end() and is timed like a hit.
        auto it = map.find(fold(q[i].data(), q[i].size()));
        benchmark::DoNotOptimize(it);
        i = (i + 1) % q.size();
    }
}
BENCHMARK(folded_hash_map);

void velmora_by_lcid(benchmark::State& state) {
    const LCID ids[] = {0x409, 0x407, 0x404, 0xC0C, 0x411, 0x416, 0x241A, 0x439, 0x10407, 0x1000};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_locale_by_lcid(ids[i], nullptr));
        // The 10 is the length of ids and must change with it, or the index would skip entries or
        // run past the array.
        i = (i + 1) % 10;
    }
}
BENCHMARK(velmora_by_lcid);

void icu_lcid_to_locale(benchmark::State& state) {
    // The same values in the same order as in velmora_by_lcid, so both average over equal work.
    const LCID ids[] = {0x409, 0x407, 0x404, 0xC0C, 0x411, 0x416, 0x241A, 0x439, 0x10407, 0x1000};
    std::size_t i = 0;
    for (auto _ : state) {
        char id[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(uloc_getLocaleForLCID(ids[i], id, sizeof id, &status));
        i = (i + 1) % 10;
    }
}
BENCHMARK(icu_lcid_to_locale);

}  // namespace

BENCHMARK_MAIN();
