// The 1252 and 950 conversions against ICU's converters, byte by byte, pair by
// pair and unit by unit, and the UTF-8 conversions against ICU's UTF-8 routines.
//
// Intended differences from ICU, each checked for what we do instead:
//  - a 950 lead byte on its own converts to U+0000 (its multibyte-table entry);
//    ICU reports a truncated character;
//  - a 950 lead byte with any second byte is one character: where ICU rejects the
//    pair (or splits it into two characters) we give the default char '?', and
//    MB_ERR_INVALID_CHARS reports it;
//  - units that ICU cannot convert even with fallbacks get a best fit from their
//    decomposition (the first character of the decomposition, followed down,
//    when the code page has it), else '?'; here the decompositions are ICU's own
//    raw NFKD mappings, an input independent of the generator's UnicodeData.txt;
//  - unpaired surrogates convert to '?'.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/code_page/code_page_utf8.h"
#include "nls/nls.h"

namespace {

// Compares MultiByteToWideChar and WideCharToMultiByte with ICU. For 1252 and 950, Icu wraps an
// ICU converter, the ours_ helpers put the library's answers in the same form, and the
// CodePageOracle tests compare the two one character at a time; WholeRangesInOneCall then joins
// those single answers into the expectation for one long call. The Utf8Oracle tests take their
// expected text, and the number of substitutions, from ICU's string functions. The long-input
// checks are repeated at vector levels 3, 2 and 1 through cap_vector_level, which returns the
// previous level for restoring.
struct Icu {
    // Owned: the destructor closes it. Pass an Icu by reference, as best_fit does, because a copy
    // would close the same converter twice.
    UConverter* cnv;
    explicit Icu(const char* name, bool fallback) {
        UErrorCode e = U_ZERO_ERROR;
        cnv = ucnv_open(name, &e);
        EXPECT_TRUE(U_SUCCESS(e)) << name;
        ucnv_setFallback(cnv, fallback);
        // The STOP callbacks turn input that cannot be converted into an error code. ICU's default
        // is to write a substitution character, which could not be told from a real answer.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    }
    ~Icu() { ucnv_close(cnv); }
    // The single unit the bytes give, or -1.
    int to_unit(const char* bytes, int n) {
        ucnv_reset(cnv);
        UErrorCode e = U_ZERO_ERROR;
        UChar out[4];
        const int len = ucnv_toUChars(cnv, out, 4, bytes, n, &e);
        // There is room for four units so that a pair ICU splits in two shows up as len 2. That
        // gives -1, the same as an outright rejection.
        return U_SUCCESS(e) && len == 1 ? out[0] : -1;
    }
    // The bytes of one unit, or empty.
    std::string from_unit(char16_t u) {
        ucnv_reset(cnv);
        UErrorCode e = U_ZERO_ERROR;
        char out[8];
        const UChar in = u;
        const int len = ucnv_fromUChars(cnv, out, 8, &in, 1, &e);
        // Empty means failure only. U+0000 converts to one zero byte, and building the string from
        // a length keeps that byte.
        return U_SUCCESS(e) ? std::string(out, static_cast<std::size_t>(len)) : std::string();
    }
};

// One unit comes back as its value and a failed call as -1, which matches Icu::to_unit. Any other
// length stays negative and distinct, two units giving -3, so it cannot be mistaken for a unit or
// for a failure.
int ours_to_unit(UINT cp, DWORD flags, const char* bytes, int n) {
    WCHAR out[4];
    const int len = MultiByteToWideChar(cp, flags, bytes, n, out, 4);
    return len == 1 ? out[0] : -len - 1;
}

// A failed call gives an empty string, which equals no expected value in these tests, since those
// hold at least "?". The caller picks the path through used: null asks for no report, a pointer
// asks whether the default char was needed.
std::string ours_from_unit(UINT cp, DWORD flags, char16_t u, BOOL* used) {
    char out[4];
    const int len = WideCharToMultiByte(cp, flags, &u, 1, out, 4, nullptr, used);
    return std::string(out, static_cast<std::size_t>(len > 0 ? len : 0));
}

// lead_first and lead_last bound one inclusive range of lead bytes; a lead_first of 0 marks a
// single-byte page.
struct OracleCodePage {
    const char* icu_name;
    UINT cp;
    int lead_first, lead_last;
};

class CodePageOracle : public testing::TestWithParam<OracleCodePage> {};

// Bytes outside the lead range must match ICU exactly. A lead byte is tried alone and then with
// all 256 second bytes, and each result is checked with and without MB_ERR_INVALID_CHARS, apart
// from the lone lead, which is checked without it.
TEST_P(CodePageOracle, EveryByteAndPair) {
    const OracleCodePage page = GetParam();
    Icu with(page.icu_name, true), without(page.icu_name, false);
    const auto is_lead = [&](int b) { return page.lead_first != 0 && b >= page.lead_first && b <= page.lead_last; };
    int bytes_checked = 0, pairs_checked = 0, pairs_icu_rejects = 0, fallback_only = 0;

    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        ++bytes_checked;
        if (is_lead(b)) {
            EXPECT_EQ(with.to_unit(&byte, 1), -1);
            EXPECT_EQ(ours_to_unit(page.cp, 0, &byte, 1), 0) << "lone lead " << b;
            continue;
        }
        const int icu = with.to_unit(&byte, 1);
        // Stops here if ICU has no answer: -1 is also what ours_to_unit returns on failure, so the
        // comparison below could pass with both sides failing.
        ASSERT_GE(icu, 0) << b;
        EXPECT_EQ(ours_to_unit(page.cp, 0, &byte, 1), icu) << "byte " << b;
        // A single byte that maps into the private use area converts normally without flags but is
        // refused by MB_ERR_INVALID_CHARS. Pairs get no such exception: the loop below expects
        // ICU's unit in both modes.
        const bool private_use = icu >= 0xE000 && icu <= 0xF8FF;
        EXPECT_EQ(ours_to_unit(page.cp, MB_ERR_INVALID_CHARS, &byte, 1), private_use ? -1 : icu) << "byte " << b;
    }

    // For a single-byte page the condition is false at once and no pair is tried. For 950 the
    // range 0x81 to 0xFE has 126 lead bytes, which makes 126 * 256 = 32256 pairs.
    for (int lead = page.lead_first; page.lead_first != 0 && lead <= page.lead_last; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            ++pairs_checked;
            const int icu = with.to_unit(pair, 2);
            // Counted for the printed summary only; no check depends on it.
            if (icu != without.to_unit(pair, 2)) ++fallback_only;
            if (icu < 0) {
                ++pairs_icu_rejects;
                EXPECT_EQ(ours_to_unit(page.cp, 0, pair, 2), '?') << lead << " " << trail;
                EXPECT_EQ(ours_to_unit(page.cp, MB_ERR_INVALID_CHARS, pair, 2), -1) << lead << " " << trail;
                continue;
            }
            EXPECT_EQ(ours_to_unit(page.cp, 0, pair, 2), icu) << lead << " " << trail;
            EXPECT_EQ(ours_to_unit(page.cp, MB_ERR_INVALID_CHARS, pair, 2), icu) << lead << " " << trail;
        }
    }
    std::printf("[ oracle   ] %u to Unicode: %d single bytes, %d lead/trail pairs checked; ICU rejects %d pairs "
                "(we give '?'); %d pairs differ between ICU with and without fallbacks\n",
                page.cp, bytes_checked, pairs_checked, pairs_icu_rejects, fallback_only);
}

// The best fit for a unit ICU cannot convert: the first character of its raw
// NFKD decomposition, followed down until the code page has one.
std::string best_fit(Icu& with, char16_t u) {
    UErrorCode e = U_ZERO_ERROR;
    // A shared ICU instance, which the caller must not close.
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&e);
    UChar32 c = u;
    // Ends when a character is found in the code page or has no further decomposition. In 1252,
    // U+1E69 first gives U+1E63, which the page lacks, and then 's', which is returned.
    for (;;) {
        UChar raw[32];
        e = U_ZERO_ERROR;
        // The raw mapping goes down one step at a time, so a composed character on the way gets
        // its chance. U+1EA4 gives U+00C2 first, which 1252 has as 0xC2; the full decomposition
        // would start with 'A'.
        const int len = unorm2_getRawDecomposition(nfkd, c, raw, 32, &e);
        if (U_FAILURE(e) || len <= 0) return "?";
        // Reads a whole code point, joining a surrogate pair if there is one. from_unit takes a
        // single unit, so a character above U+FFFF is not looked up but decomposed again.
        U16_GET(raw, 0, 0, len, c);
        if (c < 0x10000) {
            const std::string b = with.from_unit(static_cast<char16_t>(c));
            if (!b.empty()) return b;
        }
    }
}

// The converter with fallbacks sets the expectation for the default mode, the one without them for
// WC_NO_BEST_FIT_CHARS. Each unit is converted three times: without a used flag, with one, and
// with best fits turned off.
TEST_P(CodePageOracle, EveryUnit) {
    const OracleCodePage page = GetParam();
    Icu with(page.icu_name, true), without(page.icu_name, false);
    int units = 0, icu_fallbacks = 0, best_fits = 0, defaults = 0, surrogates = 0;
    for (int u = 0; u < 0x10000; ++u) {
        const char16_t unit = static_cast<char16_t>(u);
        ++units;
        std::string expected = with.from_unit(unit);
        const std::string round_trip = without.from_unit(unit);
        // Tested first, so that surrogates never reach the best fit and always expect '?',
        // whatever ICU returned.
        if (u >= 0xD800 && u <= 0xDFFF) {
            ++surrogates;
            expected = "?";
        } else if (expected.empty()) {
            expected = best_fit(with, unit);
            // The conditional picks which counter to increment: defaults when the decomposition
            // led nowhere, best_fits otherwise.
            ++(expected == "?" ? defaults : best_fits);
        } else if (expected != round_trip) {
            ++icu_fallbacks;
        }
        // Fast path (best fit kept), checked path with a used-default flag, and no best fit.
        ASSERT_EQ(ours_from_unit(page.cp, 0, unit, nullptr), expected) << "U+" << std::hex << u;
        // 7 is neither TRUE nor FALSE, so the comparison fails unless the call writes the flag.
        BOOL used = 7;
        ASSERT_EQ(ours_from_unit(page.cp, 0, unit, &used), expected) << "U+" << std::hex << u;
        // '?' itself converts exactly and must not be reported as a default, although its output
        // looks the same.
        EXPECT_EQ(used, expected == "?" && u != '?') << "U+" << std::hex << u;
        used = 7;
        // A mapping that ICU makes only by fallback leaves round_trip empty. In this mode it must
        // become '?' and set the flag, even though the two calls above returned the fallback's
        // bytes.
        const std::string strict = round_trip.empty() ? "?" : round_trip;
        ASSERT_EQ(ours_from_unit(page.cp, WC_NO_BEST_FIT_CHARS, unit, &used), strict) << "U+" << std::hex << u;
        EXPECT_EQ(used, round_trip.empty()) << "U+" << std::hex << u;
    }
    std::printf("[ oracle   ] %u from Unicode: %d units checked in three modes; %d by ICU fallback, %d best fit "
                "from decompositions (not in ICU), %d default '?', %d surrogates\n",
                page.cp, units, icu_fallbacks, best_fits, defaults, surrogates);
}

// The same answers when everything goes through one call, so the vector blocks
// see every byte and unit beside every kind of neighbour.
TEST_P(CodePageOracle, WholeRangesInOneCall) {
    // The expected text is put together from single-character calls, which the two tests above
    // compare with ICU. A mismatch here therefore points at the handling of long input and not at
    // the tables.
    const OracleCodePage page = GetParam();
    std::string bytes;
    std::u16string expected;
    // The rounds change what stands next to what. The trail step is 7, 8 and then 9, and 0, 5 or
    // 10 letters follow each single byte, which shifts everything after them.
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) {
            if (page.lead_first != 0 && b >= page.lead_first && b <= page.lead_last) {
                for (int trail = 0x40; trail < 0x100; trail += 7 + round) {
                    const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
                    bytes.append(pair, 2);
                    expected += static_cast<char16_t>(ours_to_unit(page.cp, 0, pair, 2));
                }
                continue;
            }
            bytes += static_cast<char>(b);
            expected += static_cast<char16_t>(ours_to_unit(page.cp, 0, &bytes.back(), 1));
            if (round > 0) bytes.append(static_cast<std::size_t>(round * 5), 'a'), expected.append(static_cast<std::size_t>(round * 5), u'a');
        }
    }
    const int n = static_cast<int>(bytes.size());
    ASSERT_EQ(MultiByteToWideChar(page.cp, 0, bytes.data(), n, nullptr, 0), static_cast<int>(expected.size()));
    // A byte gives at most one unit, so n units are enough for any result. For 950 that is more
    // than the exact count, because a pair gives one unit for two bytes.
    for (int room : {static_cast<int>(expected.size()), n}) {
        std::u16string wide(static_cast<std::size_t>(room), u'#');
        ASSERT_EQ(MultiByteToWideChar(page.cp, 0, bytes.data(), n, wide.data(), room),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(wide.substr(0, expected.size()), expected);
    }

    std::u16string units;
    std::string expected_bytes;
    // Visits 0, 1, 3, 4, 6, 7 and so on. 0xDBFF and 0xDC00 end up side by side, so the call also
    // meets a well-formed surrogate pair, which must still give one '?' per unit.
    for (int u = 0; u < 0x10000; u += 1 + (u % 3)) {
        units += static_cast<char16_t>(u);
        expected_bytes += ours_from_unit(page.cp, 0, static_cast<char16_t>(u), nullptr);
        if (u % 5 == 0) units += u'z', expected_bytes += 'z';
    }
    const int w = static_cast<int>(units.size());
    ASSERT_EQ(WideCharToMultiByte(page.cp, 0, units.data(), w, nullptr, 0, nullptr, nullptr),
              static_cast<int>(expected_bytes.size()));
    // An exact destination, and one with room for two bytes per unit (the vector
    // paths), with each vector level the processor has.
    for (int level = 3; level >= 1; --level) {
        // The cap outlives the call, so the earlier level is kept and put back at the end of each
        // pass.
        const int before = velmora::nls::cap_vector_level(level);
        for (std::size_t room : {expected_bytes.size(), 2 * units.size() + 40}) {
            std::string out(room, '#');
            ASSERT_EQ(WideCharToMultiByte(page.cp, 0, units.data(), w, out.data(), static_cast<int>(room), nullptr,
                                          nullptr),
                      static_cast<int>(expected_bytes.size()))
                << level;
            EXPECT_EQ(out.substr(0, expected_bytes.size()), expected_bytes) << level;
            // Even where the destination has room to spare, the bytes after the returned count
            // must keep their '#', so a wide store that runs past the end of the result shows up.
            EXPECT_EQ(out.substr(expected_bytes.size()), std::string(room - expected_bytes.size(), '#')) << level;
        }
        velmora::nls::cap_vector_level(before);
    }
}

// 1252 has no lead bytes and skips the pair checks. The lambda names the instances cp1252 and
// cp950; the names must be unique and, for GoogleTest, free of characters such as '-'.
INSTANTIATE_TEST_SUITE_P(Tables, CodePageOracle,
                         testing::Values(OracleCodePage{"windows-1252", 1252, 0, 0},
                                         OracleCodePage{"windows-950", 950, 0x81, 0xFE}),
                         [](const testing::TestParamInfo<OracleCodePage>& info) {
                             return "cp" + std::to_string(info.param.cp);
                         });

// Puts the 1112064 scalar values into one string of 2160640 units and converts it to UTF-8 and
// back with the strict flags. The UTF-8 form has 128 + 2 * 1920 + 3 * 61440 + 4 * 1048576 =
// 4382592 bytes, well within the four bytes per unit reserved for ICU.
TEST(Utf8Oracle, EveryScalarValueRoundTrips) {
    std::u16string all;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, and a single one would make the strict calls below
        // fail.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar units[2];
        int n = 0;
        U16_APPEND_UNSAFE(units, n, c);
        all.append(reinterpret_cast<char16_t*>(units), static_cast<std::size_t>(n));
    }
    const int wide_length = static_cast<int>(all.size());
    std::vector<char> icu(4 * all.size());
    int32_t icu_length = 0;
    UErrorCode e = U_ZERO_ERROR;
    u_strToUTF8(icu.data(), static_cast<int32_t>(icu.size()), &icu_length, reinterpret_cast<UChar*>(all.data()),
                wide_length, &e);
    ASSERT_TRUE(U_SUCCESS(e));

    // With a null destination the call only measures. That length sizes the buffer, and the
    // converting call must return it again.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, all.data(), wide_length, nullptr, 0, nullptr,
                                      nullptr);
    ASSERT_EQ(n, icu_length);
    std::vector<char> ours(static_cast<std::size_t>(n));
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, all.data(), wide_length, ours.data(), n, nullptr,
                                  nullptr),
              n);
    ASSERT_EQ(std::string(ours.data(), ours.size()), std::string(icu.data(), static_cast<std::size_t>(n)));

    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ours.data(), n, nullptr, 0), wide_length);
    std::u16string back(all.size(), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ours.data(), n, back.data(), wide_length),
              wide_length);
    EXPECT_EQ(back, all);
}

// One UTF-8 sequence against u_strFromUTF8WithSub with U+FFFD.
void check_utf8(const std::string& s) {
    // Callers pass at most four bytes, and a byte gives at most one unit, so 16 units cannot
    // overflow here or in ours.
    UChar icu[16];
    int32_t icu_length = 0, subs = 0;
    UErrorCode e = U_ZERO_ERROR;
    u_strFromUTF8WithSub(icu, 16, &icu_length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, &subs, &e);
    ASSERT_TRUE(U_SUCCESS(e));
    WCHAR ours[16];
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), ours, 16);
    std::string hex;
    // Text for the failure messages, with each byte in decimal.
    for (unsigned char b : s) hex += " " + std::to_string(b);
    ASSERT_EQ(n, icu_length) << hex;
    ASSERT_EQ(std::u16string(ours, static_cast<std::size_t>(n)),
              std::u16string(reinterpret_cast<char16_t*>(icu), static_cast<std::size_t>(icu_length)))
        << hex;
    const int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                                           ours, 16);
    // The strict call must succeed exactly when ICU substituted nothing. One ill-formed piece
    // makes the whole call return 0, even if other characters were good.
    ASSERT_EQ(strict, subs == 0 ? icu_length : 0) << hex;
    if (subs != 0) {
        ASSERT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << hex;
    }
}

TEST(Utf8Oracle, IllFormedSequences) {
    const std::string listed[] = {
        "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",  // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF",                  // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",          // above U+10FFFF
        "\xE4\xB8", "\xF0\x9F\x98", "a\xC3",             // truncated
        "\x80", "\xBF\xBF", "\xFE\xFF",                  // stray bytes
    };
    for (const std::string& s : listed) check_utf8(s);

    // Every lead byte with every second byte, and interesting third and fourth bytes.
    const unsigned char probes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    for (int b0 = 0x80; b0 < 0x100; ++b0) {
        for (int b1 = 0; b1 < 0x100; ++b1) {
            // The braces make a string of exactly two bytes, so a second byte of 0x00 is kept and
            // tested as well.
            std::string s{static_cast<char>(b0), static_cast<char>(b1)};
            check_utf8(s);
            // Longer inputs are tried only where the lead byte could ask for them: a third byte
            // from 0xE0 up, a fourth from 0xF0 up. Each lead from 0xF0 thus takes 256 * (1 + 14 +
            // 14 * 14) = 54016 checks.
            if (b0 < 0xE0) continue;
            for (unsigned char b2 : probes) {
                check_utf8(s + static_cast<char>(b2));
                if (b0 < 0xF0) continue;
                for (unsigned char b3 : probes) check_utf8(s + static_cast<char>(b2) + static_cast<char>(b3));
            }
        }
    }
}

// Long streams mixing ASCII runs, two-, three- and four-byte characters and
// ill-formed pieces, so the vector paths meet every kind of boundary; each is
// converted into an exact, a larger and a short destination.
void long_mixed_streams();
void vector_runs_with_faults();

// Runs a check with each vector level the processor has, down to SSE2.
void at_each_vector_level(void (*check)()) {
    for (int level = 3; level >= 1; --level) {
        SCOPED_TRACE("vector level " + std::to_string(level));
        const int before = velmora::nls::cap_vector_level(level);
        check();
        velmora::nls::cap_vector_level(before);
        // A failed ASSERT leaves only check, not this function. The failure has to be looked up
        // here to stop the remaining levels, after the cap has been put back.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(Utf8Oracle, LongMixedStreams) { at_each_vector_level(long_mixed_streams); }
TEST(Utf8Oracle, VectorRunsWithFaults) { at_each_vector_level(vector_runs_with_faults); }

void long_mixed_streams() {
    const std::string pieces[] = {"a",     "hello world, ", "\xC3\xA9",         "\xE4\xB8\x80", "\xF0\x9F\x98\x80",
                                  "\xFF",  "\xE4\xB8",      "\xED\xA0\x80",     "\xC0\xAF",     "\x80\x80",
                                  "\xF4\x90\x80\x80", "0123456789abcdefghijklmnopqrstuvwxyz"};
    // The seed is fixed, so each vector level gets the same 200 streams and a failing round can be
    // repeated.
    std::uint32_t seed = 12345;
    // The product wraps modulo 2^32, and the shift keeps the upper 16 bits, so values run from 0
    // to 65535.
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int round = 0; round < 200; ++round) {
        std::string s;
        // From 64 to 663 bytes; the last piece may run past that.
        const std::size_t length = 64 + next() % 600;
        while (s.size() < length) s += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        std::vector<UChar> icu(s.size() + 1);
        int32_t icu_length = 0, subs = 0;
        UErrorCode e = U_ZERO_ERROR;
        u_strFromUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &icu_length, s.data(),
                             static_cast<int32_t>(s.size()), 0xFFFD, &subs, &e);
        ASSERT_TRUE(U_SUCCESS(e));
        const std::u16string expected(reinterpret_cast<char16_t*>(icu.data()), static_cast<std::size_t>(icu_length));
        const int n = static_cast<int>(s.size());
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, s.data(), n, nullptr, 0), icu_length);
        for (int room : {icu_length, icu_length + 100, icu_length - 1, icu_length / 2}) {
            // The buffer is always 100 units longer than the answer, whatever room the call is
            // told. A write beyond room lands in '#' filler, where the checks see it. No piece
            // contains '#', so the first one found marks where the output ended.
            std::u16string dst(static_cast<std::size_t>(icu_length + 100), u'#');
            const int got = MultiByteToWideChar(CP_UTF8, 0, s.data(), n, dst.data(), room);
            if (room >= icu_length) {
                ASSERT_EQ(got, icu_length) << round;
                ASSERT_EQ(dst.substr(0, expected.size()), expected) << round;
                ASSERT_EQ(dst.substr(expected.size()), std::u16string(100, u'#')) << "wrote past the count";
            } else {
                ASSERT_EQ(got, 0);
                ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
                // What fit is a prefix of the answer, and nothing lies beyond the room.
                const std::size_t written = std::min(static_cast<std::size_t>(room), dst.find(u'#'));
                ASSERT_GE(written + 1, static_cast<std::size_t>(room)) << "only a pair may be left out";
                ASSERT_EQ(dst.substr(0, written), expected.substr(0, written)) << round;
                ASSERT_EQ(dst.substr(static_cast<std::size_t>(room)),
                          std::u16string(dst.size() - static_cast<std::size_t>(room), u'#'));
            }
        }

        // And back: the UTF-16 answer, with lone surrogates mixed in, to UTF-8.
        std::u16string wide = expected;
        // Starts at 0 and moves on 1 to 40 units at a time. An inserted surrogate may split a pair
        // or complete one with its neighbour; ICU converts the same string, so the expectation
        // follows.
        for (std::size_t k = 0; k < wide.size(); k += 1 + next() % 40) wide.insert(k, 1, next() % 2 ? 0xD800 : 0xDC00);
        std::vector<char> icu8(3 * wide.size() + 1);
        e = U_ZERO_ERROR;
        // icu_length is overwritten here: from now on it is the UTF-8 byte count, and the rooms
        // below are derived from it.
        u_strToUTF8WithSub(icu8.data(), static_cast<int32_t>(icu8.size()), &icu_length,
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), 0xFFFD,
                           &subs, &e);
        ASSERT_TRUE(U_SUCCESS(e));
        const std::string expected8(icu8.data(), static_cast<std::size_t>(icu_length));
        const int w = static_cast<int>(wide.size());
        ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), w, nullptr, 0, nullptr, nullptr), icu_length);
        for (int room : {icu_length, icu_length + 100, icu_length - 1, icu_length / 2}) {
            std::string dst(static_cast<std::size_t>(icu_length + 100), '#');
            const int got = WideCharToMultiByte(CP_UTF8, 0, wide.data(), w, dst.data(), room, nullptr, nullptr);
            if (room >= icu_length) {
                ASSERT_EQ(got, icu_length) << round;
                ASSERT_EQ(dst.substr(0, expected8.size()), expected8) << round;
                ASSERT_EQ(dst.substr(expected8.size()), std::string(100, '#')) << "wrote past the count";
            } else {
                ASSERT_EQ(got, 0);
                ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
                ASSERT_EQ(dst.substr(static_cast<std::size_t>(room)),
                          std::string(dst.size() - static_cast<std::size_t>(room), '#'));
                // Whole characters only, stopping before the first that does not fit.
                const std::size_t written = std::min(static_cast<std::size_t>(room), dst.find('#'));
                // A character takes at most four bytes, so at most three bytes of the room can
                // stay unused when the next one does not fit.
                ASSERT_GE(written + 3, static_cast<std::size_t>(room));
                ASSERT_EQ(dst.substr(0, written), expected8.substr(0, written)) << round;
                // A byte of the form 10xxxxxx continues a character. If the first byte left out
                // were one, the output would have been cut inside a character.
                ASSERT_TRUE(written == expected8.size() || (expected8[written] & 0xC0) != 0x80) << round;
            }
        }
    }
}

// Runs of non-ASCII characters long enough for the vector paths, with one fault
// (a cut, a stray or a replaced byte; a lone or reversed surrogate) at each offset.
void vector_runs_with_faults() {
    const std::string runs[] = {
        [] { std::string r; for (int k = 0; k < 40; ++k) r += "\xE4\xB8\x80"; return r; }(),  // U+4E00
        [] { std::string r; for (int k = 0; k < 40; ++k) r += k % 3 ? "\xE4\xB8\x80" : "\xE0\xA4\x95"; return r; }(),
        [] { std::string r; for (int k = 0; k < 40; ++k) r += k % 4 ? "\xEF\xBC\x8C" : "\xED\x95\x9C"; return r; }(),
        [] { std::string r; for (int k = 0; k < 40; ++k) r += k % 2 ? "\xC3\xA9" : "\xE4\xB8\x80"; return r; }(),
        // ASCII among two- and three-byte forms, with the range limits after E0 and ED.
        [] {
            const char* pieces[] = {"a", "\xC2\x80", "bc", "\xE0\xA0\x80", "\xDF\xBF", "d", "\xED\x9F\xBF",
                                    "\xE4\xB8\x80", "efg", "\xEF\xBF\xBF", "\xEE\x80\x80"};
            std::string r;
            // 7 and 11 have no common factor, so each block of 11 steps uses every piece once, in
            // the order 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4. This puts pieces of different lengths
            // next to each other.
            for (int k = 0; k < 60; ++k) r += pieces[(k * 7) % 11];
            return r;
        }(),
    };
    for (const std::string& run : runs) {
        for (std::size_t at = 0; at < run.size(); ++at) {
            for (int fault = 0; fault < 8; ++fault) {
                // The two letters in front move the run off the start of the buffer. The clean
                // second run shows that the conversion finds its place again after the fault.
                std::string s = "ab" + run + "cd" + run;
                // Skips the two letters, so the fault always falls inside the first run, on any
                // byte of a character.
                const std::size_t k = 2 + at;
                if (fault == 0) s.erase(k, 1);
                if (fault == 1) s.insert(k, 1, '\x80');
                if (fault == 2) s[k] = 'x';
                if (fault == 3) s[k] = '\xF0';
                if (fault == 4) s.insert(k, "\xE0\x9F\xBF");      // overlong
                if (fault == 5) s.insert(k, "\xED\xA0\x80");      // surrogate
                if (fault == 6) s.insert(k, "\xF0\x9F\x98\x80");  // four bytes, well formed
                if (fault == 7) s[k] = '\xC1';
                std::vector<UChar> icu(s.size() + 1);
                int32_t icu_length = 0, subs = 0;
                UErrorCode e = U_ZERO_ERROR;
                u_strFromUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &icu_length, s.data(),
                                     static_cast<int32_t>(s.size()), 0xFFFD, &subs, &e);
                // Room for one unit per byte, the most UTF-8 can give, and eight more, so a '#'
                // always follows the result for the last check.
                std::u16string ours(s.size() + 8, u'#');
                const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), ours.data(),
                                                  static_cast<int>(ours.size()));
                ASSERT_EQ(n, icu_length) << at << " " << fault;
                ASSERT_EQ(ours.substr(0, static_cast<std::size_t>(n)),
                          std::u16string(reinterpret_cast<char16_t*>(icu.data()), static_cast<std::size_t>(n)))
                    << at << " " << fault;
                ASSERT_EQ(ours[static_cast<std::size_t>(n)], u'#');
            }
        }
    }
    // The units need one, two and three bytes in UTF-8. U+0800 is the first to need three, and
    // U+FFFF is the last single unit.
    const std::u16string wide_runs[] = {std::u16string(60, u'\u4E00'), u"\u00E9\u4E00a\u0100" + std::u16string(56, u'\u0800'),
                                        std::u16string(30, u'\u00E9') + std::u16string(30, u'\uFFFF')};
    for (const std::u16string& run : wide_runs) {
        for (std::size_t at = 0; at < run.size(); ++at) {
            for (int fault = 0; fault < 4; ++fault) {
                std::u16string w = u"ab" + run + u"cd" + run;
                const std::size_t k = 2 + at;
                if (fault == 0) w[k] = 0xD800;
                if (fault == 1) w[k] = 0xDC00;
                if (fault == 2) w.replace(k, 1, u"\U0001F600");
                if (fault == 3) w.replace(k, 1, u"\xDC00\xD800");
                std::vector<char> icu(3 * w.size() + 1);
                int32_t icu_length = 0, subs = 0;
                UErrorCode e = U_ZERO_ERROR;
                u_strToUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &icu_length,
                                   reinterpret_cast<const UChar*>(w.data()), static_cast<int32_t>(w.size()), 0xFFFD,
                                   &subs, &e);
                std::string ours(3 * w.size() + 8, '#');
                const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), ours.data(),
                                                  static_cast<int>(ours.size()), nullptr, nullptr);
                ASSERT_EQ(n, icu_length) << at << " " << fault;
                ASSERT_EQ(ours.substr(0, static_cast<std::size_t>(n)), std::string(icu.data(), static_cast<std::size_t>(n)))
                    << at << " " << fault;
                ASSERT_EQ(ours[static_cast<std::size_t>(n)], '#');
            }
        }
    }
}

// Tries all 6 * 6 * 6 = 216 triples of 'a', the first and last surrogate of each half, and U+E000
// just after them. D800 DC00 'a' gives 4 + 1 = 5 bytes; DC00 D800 'a' gives two U+FFFD and the
// letter, 3 + 3 + 1 = 7.
TEST(Utf8Oracle, UnpairedSurrogates) {
    const char16_t pieces[] = {u'a', 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000};
    for (char16_t a : pieces) {
        for (char16_t b : pieces) {
            for (char16_t c : pieces) {
                const char16_t s[3] = {a, b, c};
                char icu[16];
                int32_t icu_length = 0, subs = 0;
                UErrorCode e = U_ZERO_ERROR;
                u_strToUTF8WithSub(icu, 16, &icu_length, reinterpret_cast<const UChar*>(s), 3, 0xFFFD, &subs, &e);
                ASSERT_TRUE(U_SUCCESS(e));
                char ours[16];
                const int n = WideCharToMultiByte(CP_UTF8, 0, s, 3, ours, 16, nullptr, nullptr);
                ASSERT_EQ(std::string(ours, static_cast<std::size_t>(n)),
                          std::string(icu, static_cast<std::size_t>(icu_length)));
                // With the strict flag, a triple that needed any substitution returns 0; the
                // others return the same length as before.
                EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, s, 3, ours, 16, nullptr, nullptr),
                          subs == 0 ? n : 0);
            }
        }
    }
}

}  // namespace
