// MultiByteToWideChar and WideCharToMultiByte for 1252, 950 and UTF-8 on 64 KiB
// of ASCII, Latin-1, Chinese and mixed text, beside ICU's converters and UTF-8
// routines, glibc's iconv, and memcpy of the source bytes as the limit. After
// the runs a table gives velmora's speed as a ratio to each peer (run with
// --benchmark_repetitions=N to take the fastest of N runs of each).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nls/nls.h"

namespace {

// Times each converter on the same text and turns the timings into ratios. main registers a
// benchmark for each direction, code page, text that applies() allows, and peer, and each one
// calls to_wide or from_wide. RatioReporter stores times under the name
// "direction/page/text/peer", and print_ratios builds the same names again to look them up, so
// both spellings must stay in step. The registered lambdas hold pointers into pages and texts(),
// whose static storage keeps them valid while the benchmarks run.
constexpr std::size_t TEXT_UNITS = 32 * 1024;  // 64 KiB of UTF-16

// Appends whole copies of piece until there are at least TEXT_UNITS units, then cuts to exactly
// 32,768. The piece must not be empty, or the loop would never end.
std::u16string repeat(const std::u16string& piece) {
    std::u16string text;
    while (text.size() < TEXT_UNITS) text += piece;
    text.resize(TEXT_UNITS);
    // The cut can fall inside a surrogate pair. A high surrogate (0xD800 to 0xDBFF, for example
    // 0xD83D & 0xFC00 = 0xD800) left at the end would be ill-formed UTF-16, so a space replaces it
    // and the length stays the same.
    if ((text.back() & 0xFC00) == 0xD800) text.back() = u' ';
    return text;
}

struct Text {
    const char* name;
    std::u16string wide;
};

// Built once on the first call and never changed afterwards, so element addresses stay fixed for
// the pointers that main hands to its lambdas.
const std::vector<Text>& texts() {
    static const std::vector<Text> all = {
        {"ascii", repeat(u"The quick brown fox jumps over the lazy dog; 0123456789 times. ")},
        {"latin1", repeat(u"Ça va très bien, déjà vu à la française: Größe, Straße, Ærø, naïve café. ")},
        {"chinese", repeat(u"中華民國的首都是臺北，這是一段用來測試轉換速度的繁體中文文字。我們希望它足夠長。")},
        {"mixed", repeat(u"Hello 世界, this is 混合 text with ±×÷ signs and 數字 123; the 測試 is done. ")},
    };
    return all;
}

struct Page {
    const char* name;
    UINT cp;
    const char* icu;    // null: ICU's UTF-8 functions
    const char* iconv;
};

const Page pages[] = {
    {"1252", 1252, "windows-1252", "CP1252"},
    {"950", 950, "windows-950", "CP950"},
    {"utf8", CP_UTF8, nullptr, "UTF-8"},
};

// Texts that each code page can hold.
bool applies(const Page& page, const Text& text) {
    // The choice goes by text name, so renaming an entry in texts() means changing it here too.
    // 1252 takes ascii and latin1, 950 takes all but latin1, and UTF-8 takes all four: 9 pairs,
    // which with 2 directions and 4 peers make 72 benchmarks.
    if (page.cp == 1252) return std::strcmp(text.name, "chinese") != 0 && std::strcmp(text.name, "mixed") != 0;
    if (page.cp == 950) return std::strcmp(text.name, "latin1") != 0;
    return true;
}

// Converts in two calls: the first, with no buffer, only returns the byte count, and the second
// fills a string of that size. The explicit source length keeps a terminating null out of the
// count.
std::string encode(const Page& page, const std::u16string& wide) {
    const int n = WideCharToMultiByte(page.cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(page.cp, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// The order must match peer_names: main uses one number both as the Peer value and as the index of
// its name.
enum class Peer { velmora, icu, iconv, memcpy };
const char* peer_names[] = {"velmora", "icu", "iconv", "memcpy"};

// Every peer decodes the bytes that encode() made from the text. Encoding, allocation and opening
// converters come before the loop, so they are not timed.
void to_wide(benchmark::State& state, const Page& page, const Text& text, Peer peer) {
    const std::string bytes = encode(page, text.wide);
    // In these encodings a byte never yields more than one UTF-16 unit (a four-byte UTF-8 sequence
    // gives two), so one unit per byte is enough, with 16 to spare.
    std::vector<char16_t> out(bytes.size() + 16);
    UConverter* cnv = nullptr;
    // This is the value iconv_open returns on failure. It also stands for "not opened", so the
    // cleanup after the loop closes only a real descriptor.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    UErrorCode e = U_ZERO_ERROR;
    if (peer == Peer::icu && page.icu) cnv = ucnv_open(page.icu, &e);
    // Naming the byte order keeps iconv from writing a byte order mark, which plain UTF-16 output
    // would start with.
    if (peer == Peer::iconv) cd = iconv_open("UTF-16LE", page.iconv);
    for (auto _ : state) {
        std::size_t units = 0;
        switch (peer) {
        case Peer::velmora:
            units = static_cast<std::size_t>(MultiByteToWideChar(page.cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                                 out.data(), static_cast<int>(out.size())));
            break;
        case Peer::icu:
            // ICU functions return at once when the code passed in already holds an error, so it
            // is cleared before each conversion.
            e = U_ZERO_ERROR;
            if (cnv) {
                units = static_cast<std::size_t>(ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()),
                                                               static_cast<int32_t>(out.size()), bytes.data(),
                                                               static_cast<int32_t>(bytes.size()), &e));
            } else {
                int32_t length = 0;
                u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                              bytes.data(), static_cast<int32_t>(bytes.size()), &e);
                units = static_cast<std::size_t>(length);
            }
            break;
        case Peer::iconv: {
            // iconv moves both pointers and lowers both counts as it works, so all four start
            // afresh in each iteration. The cast only satisfies its signature; the input is not
            // written.
            char* in = const_cast<char*>(bytes.data());
            std::size_t in_left = bytes.size();
            char* o = reinterpret_cast<char*>(out.data());
            std::size_t out_left = out.size() * 2;
            // A call with null buffers puts the descriptor back into its initial state, so no
            // iteration inherits state from the one before.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            iconv(cd, &in, &in_left, &o, &out_left);
            // Capacity less what is left, in bytes, halved to units. For ascii, out holds 32,784
            // units or 65,568 bytes; 32 bytes remain, so (65,568 - 32) / 2 = 32,768.
            units = (out.size() * 2 - out_left) / 2;
            break;
        }
        case Peer::memcpy:
            std::memcpy(out.data(), bytes.data(), bytes.size());
            units = bytes.size();
            break;
        }
        // The result and the written buffer are otherwise unused, so these two calls keep the
        // compiler from dropping the work, the plain memcpy above all.
        benchmark::DoNotOptimize(units);
        benchmark::ClobberMemory();
    }
    // Throughput counts source bytes, so it depends on the encoding here: 32,768 bytes per pass
    // for ascii, against 65,536 in from_wide for the same text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    if (cnv) ucnv_close(cnv);
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

void from_wide(benchmark::State& state, const Page& page, const Text& text, Peer peer) {
    const std::u16string& wide = text.wide;
    // UTF-8 needs at most three bytes per unit and 950 at most two, so four per unit leaves room
    // for every peer, including the two that memcpy writes.
    std::vector<char> out(4 * wide.size() + 16);
    UConverter* cnv = nullptr;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    UErrorCode e = U_ZERO_ERROR;
    if (peer == Peer::icu && page.icu) cnv = ucnv_open(page.icu, &e);
    // iconv_open takes the target first, so the arguments are the reverse of those in to_wide.
    if (peer == Peer::iconv) cd = iconv_open(page.iconv, "UTF-16LE");
    for (auto _ : state) {
        std::size_t bytes = 0;
        switch (peer) {
        case Peer::velmora:
            bytes = static_cast<std::size_t>(WideCharToMultiByte(page.cp, 0, wide.data(), static_cast<int>(wide.size()),
                                                                 out.data(), static_cast<int>(out.size()), nullptr,
                                                                 nullptr));
            break;
        case Peer::icu:
            e = U_ZERO_ERROR;
            if (cnv) {
                bytes = static_cast<std::size_t>(ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                                                 reinterpret_cast<const UChar*>(wide.data()),
                                                                 static_cast<int32_t>(wide.size()), &e));
            } else {
                int32_t length = 0;
                u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                            reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &e);
                bytes = static_cast<std::size_t>(length);
            }
            break;
        case Peer::iconv: {
            char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
            std::size_t in_left = wide.size() * 2;
            char* o = out.data();
            std::size_t out_left = out.size();
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            iconv(cd, &in, &in_left, &o, &out_left);
            bytes = out.size() - out_left;
            break;
        }
        case Peer::memcpy:
            std::memcpy(out.data(), wide.data(), wide.size() * 2);
            bytes = wide.size() * 2;
            break;
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wide.size() * 2));
    if (cnv) ucnv_close(cnv);
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// Collects the time per iteration of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // "<direction>/<page>/<text>" + "/" + peer

    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the fastest repetition counts: the others met more noise.
        for (const Run& run : runs) {
            // Repetitions add aggregate rows such as the mean and median; only real runs may
            // compete for the fastest time.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double t = run.GetAdjustedRealTime();
            // emplace leaves an existing entry alone, so a repeat only lowers it: 5.0, 4.2, 4.6
            // ends as 4.2. The key must stay the bare registered name; settings such as MinTime or
            // UseRealTime append to it, and print_ratios would then find nothing.
            auto [it, inserted] = seconds.emplace(run.benchmark_name(), t);
            if (!inserted && t < it->second) it->second = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\nvelmora speed as a multiple of each peer (higher is faster); last column: velmora as %% of "
                    "memcpy of the source bytes\n");
        std::printf("%-30s %10s %10s %12s\n", "conversion", "vs ICU", "vs iconv", "% of memcpy");
        for (const char* direction : {"MultiByteToWideChar", "WideCharToMultiByte"}) {
            for (const Page& page : pages) {
                for (const Text& text : texts()) {
                    if (!applies(page, text)) continue;
                    const std::string key = std::string(direction) + "/" + page.name + "/" + text.name + "/";
                    // Gives 0 for a benchmark that did not run, for instance one left out by
                    // --benchmark_filter. Without a velmora time the row is skipped, which also
                    // avoids dividing by zero; a missing peer shows as 0.00x.
                    auto time = [&](const char* peer) {
                        auto it = seconds.find(key + peer);
                        return it == seconds.end() ? 0.0 : it->second;
                    };
                    const double ours = time("velmora");
                    if (ours == 0) continue;
                    // Peer time over velmora time: with velmora at 10, ICU at 30 and memcpy at 2,
                    // the row shows 3.00x and 20%.
                    std::printf("%-30s %9.2fx %9.2fx %11.0f%%\n",
                                (std::string(direction == std::string("MultiByteToWideChar") ? "MB->WC " : "WC->MB ") +
                                 page.name + " " + text.name)
                                    .c_str(),
                                time("icu") / ours, time("iconv") / ours, 100 * time("memcpy") / ours);
                }
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* direction : {"MultiByteToWideChar", "WideCharToMultiByte"}) {
        const bool to = std::strcmp(direction, "MultiByteToWideChar") == 0;
        for (const Page& page : pages) {
            for (const Text& text : texts()) {
                if (!applies(page, text)) continue;
                for (int p = 0; p < 4; ++p) {
                    const std::string name = std::string(direction) + "/" + page.name + "/" + text.name + "/" +
                                             peer_names[p];
                    // Capturing by value copies only these pointers; capturing text itself would
                    // copy its 64 KiB string into every lambda.
                    const Page* pg = &page;
                    const Text* tx = &text;
                    const Peer peer = static_cast<Peer>(p);
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        if (to)
                            to_wide(state, *pg, *tx, peer);
                        else
                            from_wide(state, *pg, *tx, peer);
                    });
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
