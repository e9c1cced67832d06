// NormalizeString beside ICU's unorm2_normalize, LCMapStringEx case mapping beside ICU's
// u_strToUpper and u_strToLower, and IdnToAscii beside ICU's uidna_nameToASCII with libidn2
// reported too, on the texts each is usually given, 64 units and 4 KiB long (names for IDN).
// After the runs a table gives velmora's time as a multiple of each peer's (below 1: faster).
#include <benchmark/benchmark.h>
#include <idn2.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "nls/mapping/string_mapping.h"

namespace {

// Registers one benchmark per combination of function, text and size for velmora and again for
// each peer, then runs them and compares the times. The names carry the pairing: family,
// implementation and the remaining label are joined by slashes, and print_ratios finds a peer by
// swapping the middle part. RatioReporter collects the times during the run, so the order in main
// is fixed: register, run, print. The registered lambdas execute long after the registering
// functions have returned, so they own their captures or refer to static data.
std::u16string repeat_to(const std::u16string& piece, size_t units) {
    std::u16string s;
    while (s.size() < units) s += piece;
    // Whole pieces are appended first and the excess is cut here: the 56-unit ASCII piece is added
    // twice to reach 112, then trimmed to 64. An empty piece would keep the loop above from
    // ending.
    s.resize(units);
    // Never end inside a pair.
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.back() = u' ';
    return s;
}

struct Text {
    const char* name;
    std::u16string piece;
};

const Text NORMALIZE_TEXTS[] = {
    {"ascii", u"The quick brown fox jumps over the lazy dog. 0123456789 "},
    {"french", u"L'été où la forêt brûlait, Noël et Zoë mangèrent des crêpes à Besançon. "},
    {"vietnamese", u"Tiếng Việt có dấu: người, được, những, thường, nhưng, hưởng ứng. "},
    {"hangul", u"대한민국의 수도는 서울특별시이며 한글은 세종대왕이 창제하였다 "},
};
const Text CASE_TEXTS[] = {
    {"ascii", u"The Quick Brown Fox Jumps Over The Lazy Dog 0123456789 "},
    {"latin", u"Ærøskøbing Ça Déjà Vu Ñandú Łódź Œuvre Žluťoučký kůň "},
    {"greek", u"Η Γρήγορη Καφέ Αλεπού Πηδάει Πάνω Από Τον Τεμπέλη Σκύλο "},
    {"cyrillic", u"Съешь Же Ещё Этих Мягких Французских Булок Да Выпей Чаю "},
};

// Pairs the form constant passed to NormalizeString with the ICU getter for the same form; a
// mismatched row would compare different work.
struct Form {
    const char* name;
    int form;
    const UNormalizer2* (*icu)(UErrorCode*);
};
const Form FORMS[] = {
    {"nfc", NormalizationC, unorm2_getNFCInstance},
    {"nfd", NormalizationD, unorm2_getNFDInstance},
    {"nfkc", NormalizationKC, unorm2_getNFKCInstance},
};

void register_normalize() {
    for (const Form& f : FORMS) {
        for (const Text& t : NORMALIZE_TEXTS) {
            for (size_t units : {64, 2048}) {
                const std::u16string s = repeat_to(t.piece, units);
                // The label shows bytes, not units: 64 units give 128B and 2048 give 4096B. It
                // must be identical for velmora and ICU, or the ratio table cannot match them.
                const std::string label = std::string(f.name) + "/" + t.name + "/" + std::to_string(units * 2) + "B";
                benchmark::RegisterBenchmark(("normalize/velmora/" + label).c_str(), [s, f](benchmark::State& st) {
                    // Decomposition lengthens text: under NFD a Hangul syllable can become three
                    // units, so 64 units may approach 192. Four times the source leaves room for
                    // that.
                    std::vector<char16_t> out(s.size() * 4);
                    for (auto _ : st)
                        benchmark::DoNotOptimize(NormalizeString(f.form, s.data(), static_cast<int>(s.size()), out.data(),
                                                                 static_cast<int>(out.size())));
                });
                benchmark::RegisterBenchmark(("normalize/icu/" + label).c_str(), [s, f](benchmark::State& st) {
                    UErrorCode e = U_ZERO_ERROR;
                    // The normalizer is fetched before the timed loop, and ICU owns the instance,
                    // so nothing closes it.
                    const UNormalizer2* n = f.icu(&e);
                    std::vector<UChar> out(s.size() * 4);
                    for (auto _ : st) {
                        // ICU functions return at once when the status already holds an error, so
                        // a stale failure would turn the remaining iterations into empty calls.
                        e = U_ZERO_ERROR;
                        benchmark::DoNotOptimize(unorm2_normalize(n, s.data(), static_cast<int32_t>(s.size()), out.data(),
                                                                  static_cast<int32_t>(out.size()), &e));
                    }
                });
            }
        }
    }
}

void register_case() {
    for (bool upper : {true, false}) {
        for (const Text& t : CASE_TEXTS) {
            for (size_t units : {64, 2048}) {
                const std::u16string s = repeat_to(t.piece, units);
                const std::string label =
                    std::string(upper ? "upper/" : "lower/") + t.name + "/" + std::to_string(units * 2) + "B";
                benchmark::RegisterBenchmark(("case/velmora/" + label).c_str(), [s, upper](benchmark::State& st) {
                    // Sized exactly like the source, so this relies on the mapping not lengthening
                    // the text.
                    std::vector<char16_t> out(s.size());
                    const DWORD flags = upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE;
                    for (auto _ : st)
                        benchmark::DoNotOptimize(LCMapStringEx(nullptr, flags, s.data(), static_cast<int>(s.size()),
                                                               out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0));
                });
                benchmark::RegisterBenchmark(("case/icu/" + label).c_str(), [s, upper](benchmark::State& st) {
                    // ICU applies full case mapping, in which one character can become several, as
                    // ß becomes SS, so its buffer is three times the source.
                    std::vector<UChar> out(s.size() * 3);
                    for (auto _ : st) {
                        UErrorCode e = U_ZERO_ERROR;
                        const auto n = static_cast<int32_t>(s.size());
                        const auto cap = static_cast<int32_t>(out.size());
                        // The empty locale selects ICU's root rules, keeping the result
                        // independent of the machine's locale.
                        benchmark::DoNotOptimize(upper ? u_strToUpper(out.data(), cap, s.data(), n, "", &e)
                                                       : u_strToLower(out.data(), cap, s.data(), n, "", &e));
                    }
                });
            }
        }
    }
}

// Both lists must hold the same hosts in the same order: velmora and ICU read the UTF-16 one,
// libidn2 the UTF-8 one.
struct Names {
    const char* name;
    std::vector<std::u16string> names;
    std::vector<std::string> utf8;
};

void register_idn() {
    // Static because the lambdas below capture a reference to an element and run after this
    // function has returned.
    static const Names sets[] = {
        {"ascii", {u"www.example.com", u"mail.google.com", u"en.wikipedia.org", u"a.b.c.example.net"},
         {"www.example.com", "mail.google.com", "en.wikipedia.org", "a.b.c.example.net"}},
        {"non-ascii", {u"bücher.de", u"例え.テスト", u"παράδειγμα.δοκιμή", u"münchen.example.com"},
         {"bücher.de", "例え.テスト", "παράδειγμα.δοκιμή", "münchen.example.com"}},
    };
    for (const Names& set : sets) {
        benchmark::RegisterBenchmark((std::string("idn/velmora/") + set.name).c_str(), [&set](benchmark::State& st) {
            WCHAR out[256];
            // One iteration converts the whole set, so the reported time is for four names, here
            // and for both peers.
            for (auto _ : st)
                for (const auto& n : set.names)
                    benchmark::DoNotOptimize(IdnToAscii(0, n.data(), static_cast<int>(n.size()), out, 256));
        });
        benchmark::RegisterBenchmark((std::string("idn/icu/") + set.name).c_str(), [&set](benchmark::State& st) {
            UErrorCode e = U_ZERO_ERROR;
            // Opened once outside the timed loop, so ICU's figure covers conversions only.
            UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &e);
            UChar out[256];
            for (auto _ : st) {
                for (const auto& n : set.names) {
                    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
                    e = U_ZERO_ERROR;
                    benchmark::DoNotOptimize(
                        uidna_nameToASCII(idna, n.data(), static_cast<int32_t>(n.size()), out, 256, &info, &e));
                }
            }
            uidna_close(idna);
        });
        benchmark::RegisterBenchmark((std::string("idn/libidn2/") + set.name).c_str(), [&set](benchmark::State& st) {
            for (auto _ : st) {
                for (const auto& n : set.utf8) {
                    // libidn2 allocates each result, so allocation and release are part of its
                    // time. Starting from null keeps a pointer from the previous name from being
                    // freed again.
                    char* out = nullptr;
                    idn2_to_ascii_8z(n.c_str(), &out, IDN2_NONTRANSITIONAL);
                    idn2_free(out);
                }
            }
        });
    }
}

// Keeps each run's time per iteration, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        // The base class still prints the usual console rows; without this call only the ratio
        // table would appear.
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_ratios(const RatioReporter& r) {
    std::printf("\nvelmora time / peer time (below 1: velmora is faster)\n");
    for (const auto& [name, time] : r.times) {
        const auto at = name.find("/velmora/");
        if (at == std::string::npos) continue;
        // The 9 is the length of "/velmora/". For example, normalize/velmora/nfc/ascii/128B splits
        // into normalize and nfc/ascii/128B, and the ICU lookup is normalize/icu/nfc/ascii/128B.
        const std::string family = name.substr(0, at), rest = name.substr(at + 9);
        for (const char* peer : {"icu", "libidn2"}) {
            auto it = r.times.find(family + "/" + peer + "/" + rest);
            // A peer without a matching run is skipped, as libidn2 is outside the idn family or
            // when a filter leaves it out. A velmora time of 50 against 100 prints 0.50.
            if (it != r.times.end()) std::printf("  %-40s vs %-8s %6.2f\n", (family + "/" + rest).c_str(), peer, time / it->second);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_normalize();
    register_case();
    register_idn();
    // Consumes the library's own flags, such as the benchmark filter, before the run starts.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    return 0;
}
