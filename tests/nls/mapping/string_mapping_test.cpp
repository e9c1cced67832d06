// LCMapStringEx's mapper, LCMapStringA, CharLowerW, CharLowerBuffW and CharPrevW: the documented
// edge cases, every flag combination, every destination size, and ICU and Unihan as oracles.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "nls/mapping/string_mapping.h"
#include "tests/nls/guarded_units.h"
#include "tests/nls/unicode_text.h"
#include "support/support.h"

namespace {

using namespace velmora;
using namespace velmora::nls;

// Zeroes the last error first, so a nonzero value in *error can only come from the mapping call.
// The source length is passed explicitly, so no terminator is mapped and the n units returned are
// the text alone. A return of 0 becomes "<failed>", which no expected string here equals; that
// also means a mapping whose result is truly empty can't be told from a failure, and neither can
// one longer than 256 units.
std::u16string map(const WCHAR* locale, DWORD flags, const std::u16string& s, DWORD* error = nullptr) {
    frame::set_last_error(0);
    WCHAR out[256];
    int n = LCMapStringEx(locale, flags, s.data(), static_cast<int>(s.size()), out, 256, nullptr, nullptr, 0);
    if (error) *error = frame::last_error();
    return n > 0 ? std::u16string(out, static_cast<size_t>(n)) : u"<failed>";
}

// One source text with the exact units the flags must turn it into. EveryDestinationSize also
// takes the size of the mapped text as the return value it expects, so the text must not include a
// terminator.
struct MapCase {
    const char* name;
    DWORD flags;
    std::u16string source;
    std::u16string mapped;
};

TEST(StringMapping, DocumentedCases) {
    // Rows that combine flags pin the order of the steps. Upper case then byte reversal takes
    // 0x0061 to 0x0041 and then to 0x4100. Full width then hiragana takes U+FF71 to U+30A2 and
    // then to U+3042. Hiragana then half width stops at U+3042, as hiragana has no half-width
    // form. The voiced rows change the unit count, one unit to two for half width and two back to
    // one for full width.
    const MapCase cases[] = {
        {"upper", LCMAP_UPPERCASE, u"abc\u00E9", u"ABC\u00C9"},
        {"lower", LCMAP_LOWERCASE, u"ABC\u0130", u"abci"},
        {"upper of a pair", LCMAP_UPPERCASE, u"\U00010428x", u"\U00010400X"},
        {"byte reversal alone", LCMAP_BYTEREV, u"\u0102\u0304", u"\u0201\u0403"},
        {"upper then byte reversal", LCMAP_UPPERCASE | LCMAP_BYTEREV, u"a", u"\u4100"},
        {"nonspace removal", NORM_IGNORENONSPACE, u"\u00E9x\u0301", u"ex"},
        {"symbol removal", NORM_IGNORESYMBOLS, u"a-b, c!", u"abc"},
        {"both removals", NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS, u"\u00E9-e\u0301", u"ee"},
        {"half-width voiced", LCMAP_HALFWIDTH, u"\u30AC", u"\uFF76\uFF9E"},
        {"half-width semi-voiced", LCMAP_HALFWIDTH, u"\u30D1", u"\uFF8A\uFF9F"},
        {"half-width vu", LCMAP_HALFWIDTH, u"\u30F4", u"\uFF73\uFF9E"},
        {"half-width va", LCMAP_HALFWIDTH, u"\u30F7", u"\uFF9C\uFF9E"},
        {"full-width composes", LCMAP_FULLWIDTH, u"\uFF76\uFF9E", u"\u30AC"},
        {"full-width semi-voiced", LCMAP_FULLWIDTH, u"\uFF8A\uFF9F", u"\u30D1"},
        {"full-width ka with semi-voiced does not compose", LCMAP_FULLWIDTH, u"\uFF76\uFF9F", u"\u30AB\u309A"},
        {"full-width wo voiced", LCMAP_FULLWIDTH, u"\uFF66\uFF9E", u"\u30FA"},
        {"katakana", LCMAP_KATAKANA, u"\u3042", u"\u30A2"},
        {"katakana then half-width", LCMAP_KATAKANA | LCMAP_HALFWIDTH, u"\u3042", u"\uFF71"},
        {"hiragana then half-width", LCMAP_HIRAGANA | LCMAP_HALFWIDTH, u"\u30A2", u"\u3042"},
        {"full-width then hiragana", LCMAP_HIRAGANA | LCMAP_FULLWIDTH, u"\uFF71", u"\u3042"},
        {"half-width of A", LCMAP_HALFWIDTH, u"\uFF21\u3000", u"A "},
        {"full-width of A", LCMAP_FULLWIDTH, u"A\uFF71", u"\uFF21\u30A2"},
        {"simplified", LCMAP_SIMPLIFIED_CHINESE, u"\u500B", u"\u4E2A"},
        {"traditional", LCMAP_TRADITIONAL_CHINESE, u"\u4E2A", u"\u500B"},
        {"hiragana with upper", LCMAP_HIRAGANA | LCMAP_UPPERCASE, u"\u30A2a", u"\u3042A"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD error;
        // The null locale leaves the choice of locale to the mapper, so a row here must not depend
        // on a language.
        EXPECT_EQ(map(nullptr, c.flags, c.source, &error), c.mapped) << c.name;
        EXPECT_EQ(error, 0u) << c.name;
    }
}

TEST(StringMapping, TerminatorAndRefusals) {
    WCHAR out[8];
    // With length -1 the terminator is part of the source, so three letters give 4, and the output
    // can be read as a zero-terminated string on the next line.
    EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_UPPERCASE, u"abc", -1, out, 8, nullptr, nullptr, 0), 4);
    EXPECT_EQ(std::u16string(out), u"ABC");
    struct Case { const char* name; DWORD flags; DWORD error; };
    // Each row fails because of its flags alone: the source, its length and the 8-unit buffer are
    // the same throughout and fit a one-unit result.
    const Case cases[] = {
        {"both case flags", LCMAP_UPPERCASE | LCMAP_LOWERCASE, ERROR_INVALID_FLAGS},
        {"flags 0", 0, ERROR_INVALID_FLAGS},
        {"a comparison flag", NORM_IGNORECASE, ERROR_INVALID_FLAGS},
        {"removal with case", NORM_IGNORENONSPACE | LCMAP_UPPERCASE, ERROR_INVALID_FLAGS},
        {"removal with linguistic casing", NORM_IGNORESYMBOLS | LCMAP_LINGUISTIC_CASING, ERROR_INVALID_FLAGS},
        {"hiragana and katakana", LCMAP_HIRAGANA | LCMAP_KATAKANA, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::set_last_error(0);
        EXPECT_EQ(LCMapStringEx(nullptr, c.flags, u"a", 1, out, 8, nullptr, nullptr, 0), 0) << c.name;
        EXPECT_EQ(frame::last_error(), c.error) << c.name;
    }
    // The marker is nonzero to tell a last error left untouched from one cleared to 0. The hash
    // request returns 0 here without reporting any reason.
    frame::set_last_error(1234);
    EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_HASH, u"a", 1, out, 8, nullptr, nullptr, 0), 0);
    EXPECT_EQ(frame::last_error(), 1234u);
}

// Every combination of the mapper's flag bits: the main mappings of the table (alone, or with a
// case flag, byte reversal and linguistic casing where admitted) work; the rest fail with
// ERROR_INVALID_FLAGS.
TEST(StringMapping, EveryFlagCombination) {
    const DWORD bits[] = {NORM_IGNORENONSPACE, NORM_IGNORESYMBOLS, LCMAP_HIRAGANA, LCMAP_KATAKANA, LCMAP_HALFWIDTH,
                          LCMAP_FULLWIDTH, LCMAP_SIMPLIFIED_CHINESE, LCMAP_TRADITIONAL_CHINESE, LCMAP_LOWERCASE,
                          LCMAP_UPPERCASE, LCMAP_BYTEREV, LCMAP_LINGUISTIC_CASING};
    // What may remain once the modifier bits are taken off. 0 stands for modifiers on their own,
    // and 0x2 to 0x6 are the removals, which get a stricter rule below.
    const DWORD main_mappings[] = {0, 0x2, 0x4, 0x6, 0x100000, 0x200000, 0x400000, 0x800000, 0x500000, 0x600000,
                                   0x900000, 0xA00000, 0x2000000, 0x4000000};
    // These bits don't choose a main mapping. They are masked off before the table lookup and
    // judged by separate rules, so the table needs no row for each pairing with them.
    const DWORD modifiers = LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_BYTEREV | LCMAP_LINGUISTIC_CASING;
    constexpr int COUNT = sizeof bits / sizeof bits[0];
    // Bit b of mask says whether bits[b] is in the set, so counting through the masks visits every
    // subset once: 12 flags give 4096 combinations. A flag added to the array doubles that and
    // needs its own rule in the expectation below.
    for (int mask = 0; mask < (1 << COUNT); ++mask) {
        DWORD flags = 0;
        for (int b = 0; b < COUNT; ++b)
            if (mask >> b & 1) flags |= bits[b];
        // Hiragana with upper case leaves just the hiragana bit, which is in the table. Hiragana
        // with katakana leaves 0x300000, which is not, so that set must be refused.
        const DWORD r = flags & ~modifiers;
        bool known = false;
        for (DWORD m : main_mappings) known = known || m == r;
        const bool both_cases = (flags & LCMAP_LOWERCASE) && (flags & LCMAP_UPPERCASE);
        // The range test is enough because r holds only bits from the array, and the two removal
        // flags are the only ones that low.
        const bool removal = r >= 0x2 && r <= 0x6;
        // Linguistic casing counts as casing here even without a case flag, so a removal refuses
        // it too. Byte reversal is left out on purpose of the rule: a removal with byte reversal
        // is valid.
        const bool cased = flags & (LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING);
        bool valid = known && !both_cases && !(removal && cased);
        // With no main mapping, something must still be asked for. This refuses flags 0 and also
        // linguistic casing alone, which only alters a case mapping and is none itself.
        if (r == 0) valid = valid && (flags & (LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_BYTEREV));
        WCHAR out[16];
        frame::set_last_error(0);
        // The three units are a letter, a voiced katakana and a Chinese character, so each kind of
        // mapping has something to work on. Half width can lengthen the katakana to two units; 16
        // units leave room for that, so a failure can't be about the buffer.
        int n = LCMapStringEx(u"tr-TR", flags, u"a\u30AC\u500B", 3, out, 16, nullptr, nullptr, 0);
        if (valid) {
            EXPECT_GT(n, 0) << std::hex << flags;
            EXPECT_EQ(frame::last_error(), 0u) << std::hex << flags;
        } else {
            EXPECT_EQ(n, 0) << std::hex << flags;
            EXPECT_EQ(frame::last_error(), ERROR_INVALID_FLAGS) << std::hex << flags;
        }
    }
}

// Every destination size into a buffer that ends at a guard page: what fits is written, nothing
// past it; too small fails with ERROR_INSUFFICIENT_BUFFER.
TEST(StringMapping, EveryDestinationSize) {
    // The rows differ in how output relates to input: a surrogate pair that must stay together, a
    // result that grows from 3 units to 5, marks dropped out of composed letters, and a plain
    // unit-by-unit change.
    const MapCase cases[] = {
        {"upper with a pair", LCMAP_UPPERCASE, u"a\U00010428b", u"A\U00010400B"},
        {"half-width", LCMAP_HALFWIDTH, u"\u30AC\u30D1x", u"\uFF76\uFF9E\uFF8A\uFF9Fx"},
        {"removal", NORM_IGNORENONSPACE, u"\u00E9\u00E8a", u"eea"},
        {"byte reversal", LCMAP_BYTEREV, u"\u0102\u0304", u"\u0201\u0403"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = static_cast<int>(c.mapped.size());
        // Runs from the size query at 0 through each size that is too small, then the exact fit
        // and one unit to spare.
        for (int size = 0; size <= result + 1; ++size) {
            test::GuardedUnits out(static_cast<size_t>(size));
            frame::set_last_error(0);
            // Size 0 goes with a null destination, which must be accepted: the call then only
            // reports the units needed.
            int r = LCMapStringEx(nullptr, c.flags, c.source.data(), static_cast<int>(c.source.size()),
                                  size ? out.get() : nullptr, size, nullptr, nullptr, 0);
            if (size == 0 || size >= result) {
                EXPECT_EQ(r, result) << c.name << " size " << size;
                if (size) { EXPECT_EQ(std::u16string(out.get(), static_cast<size_t>(result)), c.mapped) << c.name; }
                continue;
            }
            // The call reports failure with 0 even though units have been written, so a caller
            // can't learn from the result how many there are.
            EXPECT_EQ(r, 0) << c.name << " size " << size;
            EXPECT_EQ(frame::last_error(), ERROR_INSUFFICIENT_BUFFER) << c.name << " size " << size;
            // The units that fitted; a pair that would straddle the end is left out whole.
            for (int i = 0; i < size; ++i) {
                // Upper case of the first row gives the units 0041 D801 DC00 0042. With size 2 the
                // last slot would hold D801 without its partner, so its content is not compared;
                // with size 3 the whole pair fits and is.
                const bool cut_pair = i == size - 1 && c.mapped[static_cast<size_t>(i)] >= 0xD800 &&
                                      c.mapped[static_cast<size_t>(i)] <= 0xDBFF;
                if (!cut_pair) { EXPECT_EQ(out.get()[i], c.mapped[static_cast<size_t>(i)]) << c.name << " size " << size; }
            }
        }
    }
}

// Case mapping may write over its own source because each unit is replaced by one unit. Kana
// mapping must be refused with the same pointers, and the text holds no kana, so the refusal
// depends on the flag and not on what the text would become.
TEST(StringMapping, InPlace) {
    std::u16string s = u"Hello \u00C9";
    EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_LOWERCASE, s.data(), 7, s.data(), 7, nullptr, nullptr, 0), 7);
    EXPECT_EQ(s, u"hello \u00E9");
    frame::set_last_error(0);
    EXPECT_EQ(LCMapStringEx(nullptr, LCMAP_HIRAGANA, s.data(), 7, s.data(), 7, nullptr, nullptr, 0), 0);
    EXPECT_EQ(frame::last_error(), ERROR_INVALID_FLAGS);
}

// The inverse of units_of for the one or two units the case test gets back. D801 DC28 gives
// 0x10000 + (1 << 10) + 0x28 = 0x10428. Two units are taken to be a surrogate pair without a
// check.
DWORD code_point_at(const std::u16string& s) {
    return s.size() == 2 ? 0x10000 + ((s[0] - 0xD800u) << 10) + (s[1] - 0xDC00u) : s[0];
}

using test::units_of;

// Simple upper and lower case of every code point against ICU.
TEST(StringMapping, CaseOfEveryCodePointAgainstIcu) {
    for (DWORD c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no UTF-16 encoding of their own, so units_of has
        // nothing proper to give for them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string s = units_of(c);
        // Two units are enough for any code point only because simple case mapping keeps the unit
        // count. The assertion on the returned length checks that, and it must pass before the
        // output is read back with that size.
        WCHAR out[2];
        ASSERT_EQ(LCMapStringEx(nullptr, LCMAP_UPPERCASE, s.data(), static_cast<int>(s.size()), out, 2, nullptr, nullptr, 0),
                  static_cast<int>(s.size()));
        // u_toupper is ICU's one-to-one mapping, so U+00DF is expected to stay itself and not
        // become SS. ASSERT stops at the first mismatch, which keeps a broken table from printing
        // a message for each code point.
        ASSERT_EQ(code_point_at(std::u16string(out, s.size())), static_cast<DWORD>(u_toupper(static_cast<UChar32>(c))))
            << std::hex << c;
        ASSERT_EQ(LCMapStringEx(nullptr, LCMAP_LOWERCASE, s.data(), static_cast<int>(s.size()), out, 2, nullptr, nullptr, 0),
                  static_cast<int>(s.size()));
        ASSERT_EQ(code_point_at(std::u16string(out, s.size())), static_cast<DWORD>(u_tolower(static_cast<UChar32>(c))))
            << std::hex << c;
    }
}

// Turkish linguistic casing against ICU's Turkish full case mapping, where that gives one unit.
TEST(StringMapping, TurkishLinguisticCasing) {
    // Counts real comparisons, because units are skipped below; without the check at the end, the
    // test could pass having compared nothing.
    size_t compared = 0;
    for (DWORD u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const UChar in = static_cast<UChar>(u);
        for (bool upper : {true, false}) {
            UChar icu[8];
            // Reset for each call: ICU functions return at once when handed a failed status, so
            // one failure carried over would make all later units be skipped.
            UErrorCode st = U_ZERO_ERROR;
            int32_t n = upper ? u_strToUpper(icu, 8, &in, 1, "tr", &st) : u_strToLower(icu, 8, &in, 1, "tr", &st);
            // Full casing may give several units, as U+00DF does with SS. The mapper works unit by
            // unit here, so only one-unit answers can be compared.
            if (U_FAILURE(st) || n != 1) continue;
            const DWORD flags = (upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE) | LCMAP_LINGUISTIC_CASING;
            WCHAR out[1];
            ASSERT_EQ(LCMapStringEx(u"tr-TR", flags, &in, 1, out, 1, nullptr, nullptr, 0), 1);
            EXPECT_EQ(out[0], icu[0]) << std::hex << u << (upper ? " upper" : " lower");
            ++compared;
        }
    }
    EXPECT_GT(compared, 2000u);
    // The two Turkish pairs side by side: dotted i goes to U+0130 and dotless U+0131 to I.
    EXPECT_EQ(map(u"tr-TR", LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, u"i\u0131"), u"\u0130I");
    EXPECT_EQ(map(u"tr-TR", LCMAP_UPPERCASE, u"i"), u"I");  // without the flag: the default casing
}

// Kana of the hiragana and katakana blocks against ICU's transliterator. Known difference: the
// transliterator sends the small ヵ and ヶ to the full-size か and け and leaves ゕ and ゖ alone;
// the tables pair each small kana with its small counterpart, one to one like all the others.
bool small_ka_ke(UChar u) { return u == 0x3095 || u == 0x3096 || u == 0x30F5 || u == 0x30F6; }

TEST(StringMapping, KanaAgainstIcuTransliterator) {
    UErrorCode st = U_ZERO_ERROR;
    // createInstance hands ownership to the caller, hence the deletes at the end. One status
    // serves both calls, since the second does nothing if the first failed, so a single check
    // covers them.
    icu::Transliterator* to_katakana = icu::Transliterator::createInstance("Hiragana-Katakana", UTRANS_FORWARD, st);
    icu::Transliterator* to_hiragana = icu::Transliterator::createInstance("Katakana-Hiragana", UTRANS_FORWARD, st);
    ASSERT_TRUE(U_SUCCESS(st));
    for (UChar u = 0x3041; u <= 0x3096; ++u) {
        icu::UnicodeString s(u);
        // Rewrites s in place, so from here on s is the answer and u the question.
        to_katakana->transliterate(s);
        if (s.length() != 1 || small_ka_ke(u)) continue;
        EXPECT_EQ(map(nullptr, LCMAP_KATAKANA, std::u16string(1, u)), std::u16string(1, s[0])) << std::hex << static_cast<int>(u);
    }
    for (UChar u = 0x30A1; u <= 0x30F6; ++u) {
        icu::UnicodeString s(u);
        to_hiragana->transliterate(s);
        if (s.length() != 1 || s[0] == u || small_ka_ke(u)) continue;  // ヷ and kin have no hiragana of one unit
        EXPECT_EQ(map(nullptr, LCMAP_HIRAGANA, std::u16string(1, u)), std::u16string(1, s[0])) << std::hex << static_cast<int>(u);
    }
    delete to_katakana;
    delete to_hiragana;
}

// The Chinese tables against Unihan's first variant.
TEST(StringMapping, ChineseAgainstUnihan) {
    // popen succeeds as long as a shell starts, even when bzcat or the data file is absent. That
    // case shows up as no lines read and fails on the count at the end; it is not skipped like a
    // missing python3.
    FILE* p = popen("bzcat /usr/share/unicode/Unihan_Variants.txt.bz2 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    size_t compared = 0;
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream s(line);
        std::string code, field, value;
        // Passes over blank lines and the comment lines of the data, which don't begin with a code
        // point.
        if (!(s >> code >> field) || code.rfind("U+", 0) != 0) continue;
        const bool simplified = field == "kSimplifiedVariant";
        if (!simplified && field != "kTraditionalVariant") continue;
        const DWORD from = std::stoul(code.substr(2), nullptr, 16);
        // Starting from the source itself makes a line that lists no other character fall out at
        // the to == from check below.
        DWORD to = from;
        // A character may be listed among its own variants, so the first value that differs is the
        // one wanted. For U+4E2A with the values U+4E2A U+500B, the loop passes the first and
        // stops at U+500B. substr(2) drops the "U+" before the hex digits.
        while (s >> value) {
            to = std::stoul(value.substr(2), nullptr, 16);
            if (to != from) break;
        }
        // Pairs with either side above U+FFFF are not compared, so the test says nothing about
        // them.
        if (from > 0xFFFF || to > 0xFFFF || to == from) continue;
        const DWORD flags = simplified ? LCMAP_SIMPLIFIED_CHINESE : LCMAP_TRADITIONAL_CHINESE;
        EXPECT_EQ(map(nullptr, flags, units_of(from)), units_of(to)) << code << " " << field;
        ++compared;
    }
    pclose(p);
    EXPECT_GT(compared, 4000u);
}

// Width against Python's compatibility decompositions: a <wide> form maps to its base with
// LCMAP_HALFWIDTH, a <narrow> form to its base with LCMAP_FULLWIDTH.
TEST(StringMapping, WidthAgainstPython) {
    // The \n escapes reach Python as real line breaks, which its indentation needs, and the script
    // keeps to single quotes because the shell wraps it in double ones. Two fields mean a tag and
    // one base character: U+FF21 decomposes to "<wide> 0041" and is printed as "<wide> 65313 65".
    FILE* p = popen("python3 -c \"import unicodedata as u\n"
                    "for c in range(0x10000):\n"
                    "    d = u.decomposition(chr(c)).split()\n"
                    "    if len(d) == 2 and d[0] in ('<wide>', '<narrow>'): print(d[0], c, int(d[1], 16))\" 2>/dev/null",
                    "r");
    ASSERT_NE(p, nullptr);
    char line[128], kind[16];
    unsigned from, base;
    size_t compared = 0;
    while (std::fgets(line, sizeof line, p)) {
        // The width 15 leaves the last byte of kind for the terminator. Lines of another shape are
        // ignored.
        if (std::sscanf(line, "%15s %u %u", kind, &from, &base) != 3) continue;
        const DWORD flags = std::string(kind) == "<wide>" ? LCMAP_HALFWIDTH : LCMAP_FULLWIDTH;
        EXPECT_EQ(map(nullptr, flags, units_of(from)), units_of(base)) << kind << " U+" << std::hex << from;
        ++compared;
    }
    pclose(p);
    // No output at all is taken as a missing interpreter and skips the test; some output but too
    // little is a failure.
    if (compared == 0) GTEST_SKIP() << "python3 is not available";
    EXPECT_GT(compared, 200u);
}

// Nonspace removal for Latin, Greek and Cyrillic against NFD without its Mn marks. Known
// differences: a unit whose canonical decomposition is a single unit (U+0374, U+037E, U+1FEF...)
// stays itself, since only decompositions of two or more units are taken apart; enclosing marks
// (Me, U+0488 and U+0489) are dropped like nonspacing ones, as their type records say.
TEST(StringMapping, RemovalAgainstDecompositionWithoutMarks) {
    UErrorCode st = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not closed here.
    const UNormalizer2* nfd = unorm2_getNFDInstance(&st);
    const DWORD ranges[][2] = {{0x00C0, 0x024F}, {0x1E00, 0x1EFF}, {0x0370, 0x03FF}, {0x1F00, 0x1FFF}, {0x0400, 0x04FF}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(velmora::test::unit_name(static_cast<char16_t>(range[0])) + "-" + velmora::test::unit_name(static_cast<char16_t>(range[1])));
        for (DWORD u = range[0]; u <= range[1]; ++u) {
            if (u_charType(static_cast<UChar32>(u)) == U_UNASSIGNED) continue;
            UChar in = static_cast<UChar>(u), d[16];
            int32_t n = unorm2_normalize(nfd, &in, 1, d, 16, &st);
            std::u16string expected;
            // Keeps the base characters only: U+01D5 decomposes to U+0055 U+0308 U+0304 and leaves
            // "U".
            for (int32_t i = 0; i < n; ++i)
                if (u_charType(d[i]) != U_NON_SPACING_MARK) expected.push_back(d[i]);
            // A single-unit decomposition such as U+037E to U+003B is undone here, so the
            // expectation is the unit itself.
            if (n == 1 && d[0] != in) expected = std::u16string(1, in);
            // A unit that is itself a nonspacing mark, such as U+0483, leaves nothing. map returns
            // "<failed>" for a result of no units, so such units can't be compared through it.
            if (expected.empty() || u_charType(in) == U_ENCLOSING_MARK) continue;
            EXPECT_EQ(map(nullptr, NORM_IGNORENONSPACE, std::u16string(1, in)), expected) << std::hex << static_cast<int>(u);
        }
    }
}

TEST(StringMapping, AnsiForms) {
    char out[16];
    // An explicit length of 3 brings no terminator into the output, so the bytes are compared by
    // count and not as a C string.
    EXPECT_EQ(LCMapStringA(0x409, LCMAP_UPPERCASE, "abc", 3, out, 16), 3);
    EXPECT_EQ(std::string(out, 3), "ABC");
    // 1252 for German: é is one byte, and its upper case too.
    EXPECT_EQ(LCMapStringA(0x407, LCMAP_UPPERCASE, "\xE9x", 2, out, 16), 2);
    EXPECT_EQ(std::string(out, 2), "\xC9X");
    // 950 for en-US: a double-byte full-width A (A2 CF) becomes ASCII A with half-width.
    EXPECT_EQ(LCMapStringA(0x409, LCMAP_HALFWIDTH, "\xA2\xCF", 2, out, 16), 1);
    EXPECT_EQ(out[0], 'A');
    frame::set_last_error(0);
    EXPECT_EQ(LCMapStringA(0x409, LCMAP_UPPERCASE | SORT_STRINGSORT, "a", 1, out, 16), 0);
    EXPECT_EQ(frame::last_error(), ERROR_INVALID_FLAGS);
}

TEST(CharLower, PointerUnitBufferAndPrev) {
    // A writable array, since the text is lowered in place and the same pointer comes back; a
    // string literal must not be passed.
    WCHAR abc[] = u"ABC";
    EXPECT_EQ(CharLowerW(abc), abc);
    EXPECT_EQ(std::u16string(abc), u"abc");
    // A pointer value that fits in 16 bits is taken as a single character and not dereferenced.
    // The lowered character comes back in the same form, 0x41 as 0x61.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(0x41))), 0x61u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(0x130))), 0x69u);
    WCHAR buf[] = u"XyZ\u0401";
    // Works by count, not up to a terminator, and returns the number of units processed.
    EXPECT_EQ(CharLowerBuffW(buf, 4), 4u);
    EXPECT_EQ(std::u16string(buf), u"xyz\u0451");
    EXPECT_EQ(CharLowerBuffW(nullptr, 4), 0u);
    // At the start of the string there is nothing before it, so the start itself is returned and a
    // loop stepping backwards can't run past it.
    EXPECT_EQ(CharPrevW(buf, buf), buf);
    EXPECT_EQ(CharPrevW(buf, buf + 2), buf + 1);
}

}  // namespace
