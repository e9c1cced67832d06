// NormalizeString and FoldStringW's normalization against every line of NormalizationTest.txt,
// random text against ICU, the status mapping and the lone surrogate rule.
#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "tests/nls/guarded_units.h"
#include "tests/nls/unicode_text.h"

namespace {

using namespace velmora;

// The second call's return value, not the size query's, decides the final length, so a query that
// answers with more than is needed does no harm. A negative query is turned into an empty buffer,
// since as a size_t it would be an enormous length.
std::u16string normalize(int form, const std::u16string& s) {
    int needed = NormalizeString(form, s.data(), static_cast<int>(s.size()), nullptr, 0);
    EXPECT_GE(needed, 0);
    std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), 0);
    int n = NormalizeString(form, s.data(), static_cast<int>(s.size()), out.data(), needed);
    if (n < 0) return u"<failed>";
    out.resize(static_cast<size_t>(n));
    return out;
}

// Stricter than normalize: the conversion must return exactly what the size query announced. An
// empty source also ends as "<failed>", because FoldStringW refuses length 0.
std::u16string fold(DWORD flags, const std::u16string& s) {
    int needed = FoldStringW(flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (needed <= 0) return u"<failed>";
    std::u16string out(static_cast<size_t>(needed), 0);
    if (FoldStringW(flags, s.data(), static_cast<int>(s.size()), out.data(), needed) != needed) return u"<failed>";
    return out;
}

// A field holds hexadecimal code points separated by blanks, so "0065 0301" becomes e followed by
// the combining acute.
std::u16string from_hex(const std::string& field) {
    std::u16string out;
    std::istringstream in(field);
    for (std::string cp; in >> cp;) test::append_code_point(out, static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
    return out;
}

// Each line's five columns and the invariants the file states for the four forms.
TEST(NormalizeString, EveryLineOfTheConformanceFile) {
    // popen succeeds once the shell starts, even if the archive is absent. Reading then yields no
    // lines, and the line count check after the loop is what fails the test.
    FILE* p = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    size_t lines = 0, failures = 0;
    while (std::fgets(line, sizeof line, p)) {
        // Skips comments, part headings and blank lines, none of which hold columns.
        if (line[0] == '#' || line[0] == '@' || line[0] == '\n') continue;
        std::vector<std::u16string> c;
        std::istringstream s(line);
        // Stops after five fields, so the remark that ends a data line is never parsed as
        // hexadecimal.
        for (std::string field; c.size() < 5 && std::getline(s, field, ';');) c.push_back(from_hex(field));
        ASSERT_EQ(c.size(), 5u) << line;
        ++lines;
        // source and expected are zero-based columns: 0 the source text, 1 to 4 its NFC, NFD, NFKC
        // and NFKD forms.
        struct Check { int form; DWORD fold_flags; int source; int expected; };
        // The row with source 4 and expected 3 under NormalizationC says that composing the NFKD
        // text gives the NFKC text. For FoldStringW, MAP_FOLDCZONE alone stands for NFKC, and
        // together with MAP_COMPOSITE for NFKD.
        const Check checks[] = {
            {NormalizationC, MAP_PRECOMPOSED, 0, 1}, {NormalizationC, MAP_PRECOMPOSED, 2, 1},
            {NormalizationC, MAP_PRECOMPOSED, 4, 3}, {NormalizationD, MAP_COMPOSITE, 0, 2},
            {NormalizationD, MAP_COMPOSITE, 1, 2},   {NormalizationD, MAP_COMPOSITE, 4, 4},
            {NormalizationKC, MAP_FOLDCZONE, 0, 3},  {NormalizationKC, MAP_FOLDCZONE, 2, 3},
            {NormalizationKC, MAP_FOLDCZONE, 4, 3},  {NormalizationKD, MAP_FOLDCZONE | MAP_COMPOSITE, 0, 4},
            {NormalizationKD, MAP_FOLDCZONE | MAP_COMPOSITE, 2, 4},
        };
        for (const Check& k : checks) {
            bool ok = normalize(k.form, c[k.source]) == c[k.expected] && fold(k.fold_flags, c[k.source]) == c[k.expected];
            // Prints the first nine failures only but goes on counting, so a broad breakage does
            // not flood the log and the final check still sees the total. The column is printed
            // from 1, as the data numbers it.
            if (!ok && ++failures < 10) ADD_FAILURE() << "form " << k.form << " column " << k.source + 1 << ": " << line;
        }
    }
    pclose(p);
    // Guards against a pass on missing or truncated data, where the failure count would be 0 as
    // well.
    EXPECT_GT(lines, 19000u);
    EXPECT_EQ(failures, 0u);
}

TEST(NormalizeString, RandomTextAgainstIcu) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(28);
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2* icu[] = {unorm2_getNFCInstance(&st), unorm2_getNFDInstance(&st), unorm2_getNFKCInstance(&st),
                                 unorm2_getNFKDInstance(&st)};
    // Must stay in the same order as the ICU instances above, since one index picks from both
    // arrays.
    const int forms[] = {NormalizationC, NormalizationD, NormalizationKC, NormalizationKD};
    // Pools that exercise composition: Latin with marks, Hangul jamo and syllables, Greek, compat.
    const char16_t pool[] = u"aeoAEOuU\u0300\u0301\u0308\u0323\u0327\u1100\u1161\u11A8\uAC00\u03B1\u0345\u1F00"
                            u"\uFB01\u2460\u00C5\u212B\u0F73\u0F71\u0F72\u3099\u304B";
    for (int round = 0; round < 2000; ++round) {
        std::u16string s;
        const int n = 1 + static_cast<int>(rng() % 24);
        // The -1 leaves the literal's terminating zero out of the draw. The pool has no
        // surrogates, so the lone surrogate rule cannot interfere.
        for (int i = 0; i < n; ++i) s.push_back(pool[rng() % (sizeof pool / sizeof pool[0] - 1)]);
        for (int f = 0; f < 4; ++f) {
            // Ample room: at most 24 units are drawn and none in the pool decomposes to more than
            // two, so 48 is the longest result.
            UChar out[256];
            // ICU calls return at once when handed a failed status, so it is reset before each
            // one.
            st = U_ZERO_ERROR;
            int len = unorm2_normalize(icu[f], s.data(), static_cast<int32_t>(s.size()), out, 256, &st);
            ASSERT_TRUE(U_SUCCESS(st));
            ASSERT_EQ(normalize(forms[f], s), std::u16string(out, static_cast<size_t>(len))) << "form " << forms[f];
        }
    }
}

TEST(NormalizeString, StatusMapping) {
    WCHAR out[16];
    struct Case { const char* name; int form; const WCHAR* s; int n; WCHAR* d; int dn; int result; DWORD error; };
    // The two -2 results differ in meaning: with a one-unit destination it accompanies the buffer
    // error, while for the lone surrogate it is index 2 negated, the unit after "ab".
    const Case cases[] = {
        {"fits", NormalizationD, u"\u00E9", 1, out, 16, 2, 0},
        {"size query", NormalizationD, u"\u00E9", 1, nullptr, 0, 2, 0},
        {"too small", NormalizationD, u"\u00E9", 1, out, 1, -2, ERROR_INSUFFICIENT_BUFFER},
        {"terminator counted", NormalizationC, u"ab", -1, out, 16, 3, 0},
        {"unknown form", 3, u"ab", 2, out, 16, 0, ERROR_INVALID_PARAMETER},
        {"form 0", NormalizationOther, u"ab", 2, out, 16, 0, ERROR_INVALID_PARAMETER},
        {"null source", NormalizationC, nullptr, 2, out, 16, 0, ERROR_INVALID_PARAMETER},
        {"length -2", NormalizationC, u"ab", -2, out, 16, 0, ERROR_INVALID_PARAMETER},
        {"lone low surrogate", NormalizationC, u"ab\xDC00", 3, out, 16, -2, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A nonzero start value is needed to tell a success that stores 0 from one that leaves the
        // last error alone.
        frame::set_last_error(0xDEAD);
        EXPECT_EQ(NormalizeString(c.form, c.s, c.n, c.d, c.dn), c.result) << c.name;
        EXPECT_EQ(frame::last_error(), c.error) << c.name;  // success sets 0 too
    }
}

// A lone surrogate at each position is reported by its index, negated.
TEST(NormalizeString, LoneSurrogateAtEachPosition) {
    // Eight units, with the surrogate pair at indexes 5 and 6. Those two are skipped, which leaves
    // 0 to 4, 7 and 8, the last being an append at the end.
    const std::u16string base = u"e\u0301a\u00E9b\U00010400c";
    for (size_t at = 0; at <= base.size(); ++at) {
        for (char16_t lone : {u'\xD800', u'\xDFFF'}) {
            std::u16string s = base;
            if (at < s.size() && s[at] >= 0xD800 && s[at] <= 0xDFFF) continue;  // inside the pair
            s.insert(at, 1, lone);
            WCHAR out[32];
            int r = NormalizeString(NormalizationC, s.data(), static_cast<int>(s.size()), out, 32);
            // At index 0 the negated value is plain 0, so there the last error is what identifies
            // the surrogate.
            EXPECT_EQ(r, -static_cast<int>(at)) << "at " << at;
            EXPECT_EQ(frame::last_error(), ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

// Every destination size into a guarded buffer: nothing is written past the given length.
TEST(NormalizeString, EveryDestinationSize) {
    // The lengths differ by form: 4 units for NFC, 6 for NFD, 4 for NFKC and 7 for NFKD, so the
    // boundary between failing and fitting moves with each.
    const std::u16string s = u"\u1E9B\u0323\uAC00\uFB01";
    for (int form : {NormalizationC, NormalizationD, NormalizationKC, NormalizationKD}) {
        // Expected text comes from the same function with a full-size buffer; the check is about
        // sizes, while correctness of the text rests on the tests above.
        const std::u16string expected = normalize(form, s);
        const int result = static_cast<int>(expected.size());
        // Starts at 1, because a size of 0 asks for the length instead of converting.
        for (int size = 1; size <= result + 1; ++size) {
            test::GuardedUnits out(static_cast<size_t>(size));
            int r = NormalizeString(form, s.data(), static_cast<int>(s.size()), out.get(), size);
            if (size >= result) {
                EXPECT_EQ(r, result);
                EXPECT_EQ(std::u16string(out.get(), static_cast<size_t>(result)), expected);
            } else {
                // Only the sign of the result is checked for a short buffer, together with the
                // error code.
                EXPECT_LT(r, 0) << "form " << form << " size " << size;
                EXPECT_EQ(frame::last_error(), ERROR_INSUFFICIENT_BUFFER);
            }
        }
    }
}

}  // namespace
