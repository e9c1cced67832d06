// CompareStringEx and LCMapStringEx sort keys beside ICU's ucol_strcoll and ucol_getSortKey
// and glibc's wcscoll and wcsxfrm, for the same locale at full strength, on short ASCII
// words, accented Latin words, Chinese and Japanese text and strings that differ only at
// the end: one comparison, one sort key, and sorting 100,000 words. Sort keys are also timed
// with glibc's strxfrm on the words in UTF-8. The glibc locales are generated into a
// temporary directory when the system lacks them. After the runs a table gives velmora's
// speed as a multiple of each peer, from each one's fastest run (the median where only
// aggregates are reported). On a machine whose speed drifts, the fastest of repetitions
// interleaved over the same stretch of time is the figure least moved by the drift.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <locale.h>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace {

struct word_set {
    const char* name;
    const char16_t* locale;  // velmora
    const char* icu;
    const char* glibc;
    std::vector<std::u16string> words;
    std::vector<std::wstring> wide;  // the same words in UTF-32 for glibc's wide functions
    std::vector<std::string> narrow;  // and in UTF-8 for strxfrm_l
    // The words as plain arrays, so that the timed loops index nothing but these.
    std::vector<const char16_t*> text;
    std::vector<int> length;
    std::vector<const wchar_t*> wide_text;
    std::vector<const char*> narrow_text;
};

std::wstring to_wide(const std::u16string& s) {
    std::wstring out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string to_utf8(const std::wstring& s) {
    std::string out;
    for (wchar_t w : s) {
        const auto c = static_cast<char32_t>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string pick_word(std::mt19937& rng, const std::u16string& alphabet, int min_length, int max_length) {
    std::uniform_int_distribution<int> length(min_length, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u16string w;
    for (int i = length(rng); i > 0; --i) w += alphabet[pick(rng)];
    return w;
}

constexpr std::size_t SORT_WORDS = 100000;

std::vector<std::u16string> make_words(const char* kind, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::u16string> out;
    const std::u16string lower = u"abcdefghijklmnopqrstuvwxyz";
    const std::u16string latin = u"abcdefghijklmnopqrstuvwxyzéèêëàâäçñöüßåøæœíóú";
    const std::u16string han = u"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后"
                               u"小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长"
                               u"北京上海广州深圳东西南阿爸吃饿哥鸡拉妈怕人是我鸭";
    const std::u16string kana = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
                                u"がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽゃゅょっー"
                                u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
                                u"日本東京語漢字会社時間";
    for (std::size_t i = 0; i < count; ++i) {
        std::u16string w;
        if (std::string(kind) == "ascii") {
            w = pick_word(rng, lower, 3, 10);
            if (rng() % 5 == 0) w[0] = static_cast<char16_t>(w[0] - 0x20);
        } else if (std::string(kind) == "latin") {
            w = pick_word(rng, latin, 3, 10);
        } else if (std::string(kind) == "chinese") {
            w = pick_word(rng, han, 2, 8);
        } else if (std::string(kind) == "japanese") {
            w = pick_word(rng, kana, 3, 10);
        } else {
            w = u"the quick brown fox jumps over the lazy dog and then some more te" + pick_word(rng, lower, 1, 1);
        }
        out.push_back(w);
    }
    return out;
}

std::vector<word_set>& sets() {
    static std::vector<word_set> all = [] {
        std::vector<word_set> s = {
            {"ascii", u"en-US", "en_US", "en_US.UTF-8", {}, {}},
            {"latin", u"en-US", "en_US", "en_US.UTF-8", {}, {}},
            {"chinese", u"zh-CN", "zh_CN", "zh_CN.UTF-8", {}, {}},
            {"japanese", u"ja-JP", "ja_JP", "ja_JP.UTF-8", {}, {}},
            {"tail", u"en-US", "en_US", "en_US.UTF-8", {}, {}},
        };
        unsigned seed = 1;
        for (word_set& w : s) {
            w.words = make_words(w.name, SORT_WORDS, seed++);
            for (const auto& x : w.words) w.wide.push_back(to_wide(x));
            for (const auto& x : w.wide) w.narrow.push_back(to_utf8(x));
            for (std::size_t i = 0; i < w.words.size(); ++i) {
                w.text.push_back(w.words[i].data());
                w.length.push_back(static_cast<int>(w.words[i].size()));
                w.wide_text.push_back(w.wide[i].c_str());
                w.narrow_text.push_back(w.narrow[i].c_str());
            }
        }
        return s;
    }();
    return all;
}

// glibc is its wide functions (wcscoll_l, wcsxfrm_l), which take the words as they are;
// strxfrm is glibc's strxfrm_l on the words in UTF-8, run for sort keys only.
enum class peer_kind { velmora, icu, glibc, strxfrm };
const char* const peer_names[] = {"velmora", "icu", "glibc", "strxfrm"};

struct collators {
    UCollator* icu;
    locale_t glibc;
};

collators open_collators(const word_set& set) {
    UErrorCode status = U_ZERO_ERROR;
    collators c{ucol_open(set.icu, &status), newlocale(LC_COLLATE_MASK, set.glibc, nullptr)};
    return c;
}

void close_collators(collators c) {
    if (c.icu) ucol_close(c.icu);
    if (c.glibc) freelocale(c.glibc);
}

constexpr std::size_t PAIRS = 4096;

// One comparison of words i and j by each peer; the peer is a template argument so that the
// timed loops dispatch nothing.
template <peer_kind P>
inline int compare(const word_set& set, const collators& c, std::size_t i, std::size_t j) {
    if constexpr (P == peer_kind::velmora)
        return CompareStringEx(set.locale, 0, set.text[i], set.length[i], set.text[j], set.length[j], nullptr,
                               nullptr, 0) - 2;
    else if constexpr (P == peer_kind::icu)
        return ucol_strcoll(c.icu, set.text[i], set.length[i], set.text[j], set.length[j]);
    else
        return wcscoll_l(set.wide_text[i], set.wide_text[j], c.glibc);
}

template <peer_kind P>
struct compare_loop {
    static void run(benchmark::State& state, const word_set& set, const collators& c) {
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(compare<P>(set, c, i, i + 1));
            i = (i + 1) % PAIRS;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }
};

template <peer_kind P>
struct sort_key_loop {
    static void run(benchmark::State& state, const word_set& set, const collators& c) {
        std::uint8_t key[1024];
        wchar_t wide_key[1024];
        std::size_t i = 0;
        for (auto _ : state) {
            if constexpr (P == peer_kind::velmora)
                benchmark::DoNotOptimize(LCMapStringEx(set.locale, LCMAP_SORTKEY, set.text[i], set.length[i],
                                                       reinterpret_cast<LPWSTR>(key), sizeof key, nullptr, nullptr, 0));
            else if constexpr (P == peer_kind::icu)
                benchmark::DoNotOptimize(ucol_getSortKey(c.icu, set.text[i], set.length[i], key, sizeof key));
            else if constexpr (P == peer_kind::glibc)
                benchmark::DoNotOptimize(wcsxfrm_l(wide_key, set.wide_text[i], 1024, c.glibc));
            else
                benchmark::DoNotOptimize(strxfrm_l(reinterpret_cast<char*>(key), set.narrow_text[i], sizeof key,
                                                   c.glibc));
            benchmark::ClobberMemory();
            i = (i + 1) % PAIRS;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }
};

template <peer_kind P>
struct sort_loop {
    static void run(benchmark::State& state, const word_set& set, const collators& c) {
        std::vector<std::uint32_t> order(set.words.size());
        for (auto _ : state) {
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return compare<P>(set, c, a, b) < 0; });
            benchmark::DoNotOptimize(order.data());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.words.size()));
    }
};

// Runs one operation's timed loop (CompareLoop, SortKeyLoop or SortLoop) for a peer, with that
// peer's collator for the set's locale.
template <template <peer_kind> class Loop>
void run(benchmark::State& state, const word_set& set, peer_kind peer) {
    collators c = open_collators(set);
    if ((peer == peer_kind::icu && !c.icu) || (peer >= peer_kind::glibc && !c.glibc)) {
        state.SkipWithError("collator not available");
    } else {
        switch (peer) {
        case peer_kind::velmora: Loop<peer_kind::velmora>::run(state, set, c); break;
        case peer_kind::icu: Loop<peer_kind::icu>::run(state, set, c); break;
        case peer_kind::glibc: Loop<peer_kind::glibc>::run(state, set, c); break;
        case peer_kind::strxfrm: Loop<peer_kind::strxfrm>::run(state, set, c); break;
        }
    }
    close_collators(c);
}

// The glibc locales the benchmarks use, generated with localedef when missing.
std::string locale_dir;

void ensure_glibc_locales() {
    bool missing = false;
    for (const char* name : {"en_US.UTF-8", "zh_CN.UTF-8", "ja_JP.UTF-8"}) {
        locale_t l = newlocale(LC_COLLATE_MASK, name, nullptr);
        if (l) freelocale(l);
        else missing = true;
    }
    if (!missing) return;
    char dir[] = "/tmp/velmora-bench-locales-XXXXXX";
    if (!mkdtemp(dir)) return;
    locale_dir = dir;
    for (const char* name : {"en_US", "zh_CN", "ja_JP"}) {
        std::string command =
            "localedef -i " + std::string(name) + " -f UTF-8 " + locale_dir + "/" + name + ".UTF-8 2>/dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "localedef failed for %s\n", name);
    }
    setenv("LOCPATH", locale_dir.c_str(), 1);
}

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    // Per benchmark: the fastest run, or the median over repetitions when only the aggregates
    // arrive here (--benchmark_report_aggregates_only).
    std::map<std::string, double> seconds;
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double t = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians[run.run_name.str()] = t;
                continue;
            }
            if (run.iterations == 0) continue;
            auto [it, inserted] = seconds.emplace(run.benchmark_name(), t);
            if (!inserted && t < it->second) it->second = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\nvelmora speed as a multiple of each peer (higher is faster)\n");
        std::printf("%-24s %10s %10s %12s\n", "operation", "vs ICU", "vs glibc", "vs strxfrm");
        for (const char* op : {"compare", "sortkey", "sort100k"}) {
            for (const word_set& set : sets()) {
                const std::string key = std::string(op) + "/" + set.name + "/";
                auto time = [&](const char* peer) {
                    if (auto it = seconds.find(key + peer); it != seconds.end()) return it->second;
                    auto m = medians.find(key + peer);
                    return m == medians.end() ? 0.0 : m->second;
                };
                const double ours = time("velmora");
                if (ours == 0) continue;
                std::printf("%-24s %9.2fx %9.2fx", (std::string(op) + " " + set.name).c_str(), time("icu") / ours,
                            time("glibc") / ours);
                if (const double narrow = time("strxfrm")) std::printf(" %11.2fx", narrow / ours);
                std::printf("\n");
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ensure_glibc_locales();
    for (const char* op : {"compare", "sortkey", "sort100k"}) {
        for (const word_set& set : sets()) {
            for (int p = 0; p < (std::string(op) == "sortkey" ? 4 : 3); ++p) {
                const std::string name = std::string(op) + "/" + set.name + "/" + peer_names[p];
                const word_set* s = &set;
                const peer_kind peer = static_cast<peer_kind>(p);
                const std::string which = op;
                auto* b = benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    if (which == "compare") run<compare_loop>(state, *s, peer);
                    else if (which == "sortkey") run<sort_key_loop>(state, *s, peer);
                    else run<sort_loop>(state, *s, peer);
                });
                if (which == "sort100k") b->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    if (!locale_dir.empty()) std::filesystem::remove_all(locale_dir);
    return 0;
}
