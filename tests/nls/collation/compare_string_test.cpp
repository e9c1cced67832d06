// CompareStringEx, CompareStringW, CompareStringA, the lstrcmp family, ChrCmpIW and
// CompareStringOrdinal: argument checks, the weigher's classes as they show in an order,
// and the heap on every path (the shortcuts against the sort keys: compare_string_keys_test.cpp).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "host/gateway.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

using velmora::test::UNTOUCHED;

// One row holds the arguments of a single CompareStringEx call and both things a caller can
// observe afterwards, the result and the last error.
struct CompareCase {
    const char* what;
    const char16_t* locale;
    DWORD flags;
    const char16_t* a;
    // Passed on as it stands: any negative value measures to the terminator, while 0 or more
    // bounds the string exactly. With length 1, "ch" equals "c" under cs-CZ, because the h lies
    // outside the string and cannot complete the contraction.
    int na;
    const char16_t* b;
    int nb;
    // One of the CSTR values, or 0 for a rejected call. The test relies on less, equal and greater
    // being 1, 2 and 3.
    int expected;
    DWORD error;  // UNTOUCHED when the call succeeds
};

// Exercises argument checks and ordering in one table. Where a row breaks two rules with different
// errors, the expected error shows which check runs first: flag 0x80 with an unknown locale gives
// ERROR_INVALID_FLAGS, so the flags are examined before the name.
TEST(CompareStringEx, ChecksAndOrders) {
    // Several orders follow from the sort key bytes. As numbers, 10 has the digit count byte 04
    // and 9 has 03, so a10 comes after a9. 7 ends in FE and 007 in FC, one less for each leading
    // zero, so 007 comes first. For the hyphen's place, co-op records NOT(2) = 0xFFFD and coo-p
    // NOT(3) = 0xFFFC, so the earlier hyphen is greater.
    const CompareCase cases[] = {
        {"case weighs on level 2", u"en-US", 0, u"a", -1, u"A", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"NORM_IGNORECASE", u"en-US", NORM_IGNORECASE, u"a", -1, u"A", -1, CSTR_EQUAL, UNTOUCHED},
        {"LINGUISTIC_IGNORECASE", u"en-US", LINGUISTIC_IGNORECASE, u"a", -1, u"A", -1, CSTR_EQUAL, UNTOUCHED},
        {"primary before case", u"en-US", 0, u"A", -1, u"b", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"word sort: hyphen on level 3", u"en-US", 0, u"co-op", -1, u"coop", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"string sort: hyphen on level 0", u"en-US", SORT_STRINGSORT, u"co-op", -1, u"coop", -1, CSTR_LESS_THAN,
         UNTOUCHED},
        {"place of the hyphen", u"en-US", 0, u"co-op", -1, u"coo-p", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"NORM_IGNORESYMBOLS", u"en-US", NORM_IGNORESYMBOLS, u"a-b", -1, u"ab", -1, CSTR_EQUAL, UNTOUCHED},
        {"symbols ignored", u"en-US", NORM_IGNORESYMBOLS, u"a$b!", -1, u"ab", -1, CSTR_EQUAL, UNTOUCHED},
        {"symbols weigh", u"en-US", 0, u"a$b", -1, u"ab", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"NORM_IGNORENONSPACE", u"en-US", NORM_IGNORENONSPACE, u"\u00E9", -1, u"e", -1, CSTR_EQUAL, UNTOUCHED},
        {"diacritic on level 1", u"en-US", 0, u"e", -1, u"\u00E9", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"LINGUISTIC_IGNOREDIACRITIC", u"en-US", LINGUISTIC_IGNOREDIACRITIC, u"\u00E9", -1, u"e", -1, CSTR_EQUAL,
         UNTOUCHED},
        {"precomposed equals combining", u"en-US", 0, u"\u00E9", -1, u"e\u0301", -1, CSTR_EQUAL, UNTOUCHED},
        {"diacritic before case", u"en-US", 0, u"E", -1, u"\u00E9", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"digits as numbers: 10 after 9", u"en-US", SORT_DIGITSASNUMBERS, u"a10", -1, u"a9", -1, CSTR_GREATER_THAN,
         UNTOUCHED},
        {"digits as numbers: 7 after 007", u"en-US", SORT_DIGITSASNUMBERS, u"a7", -1, u"a007", -1,
         CSTR_GREATER_THAN, UNTOUCHED},
        {"digits as text: 10 before 9", u"en-US", 0, u"a10", -1, u"a9", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"digits as numbers across blocks", u"en-US", SORT_DIGITSASNUMBERS, u"\u0661\u0662", -1, u"9", -1,
         CSTR_GREATER_THAN, UNTOUCHED},
        {"all zeros", u"en-US", SORT_DIGITSASNUMBERS, u"00", -1, u"0", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"long runs split at 19 digits", u"en-US", SORT_DIGITSASNUMBERS, u"12345678901234567890", -1,
         u"1234567890123456789", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"prefix is less", u"en-US", 0, u"ab", -1, u"abc", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"explicit lengths", u"en-US", 0, u"abc", 2, u"abd", 2, CSTR_EQUAL, UNTOUCHED},
        {"empty strings", u"en-US", 0, u"", -1, u"", 0, CSTR_EQUAL, UNTOUCHED},
        {"ignorable unit", u"en-US", 0, u"\0", 1, u"", 0, CSTR_EQUAL, UNTOUCHED},
        {"ignorable inside", u"en-US", 0, u"a\0b", 3, u"ab", 2, CSTR_EQUAL, UNTOUCHED},
        {"null locale is en-US", nullptr, 0, u"a", -1, u"b", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"system default name", u"!x-sys-default-locale", 0, u"b", -1, u"a", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"width", u"en-US", 0, u"\uFF21", -1, u"A", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"NORM_IGNOREWIDTH", u"en-US", NORM_IGNOREWIDTH, u"\uFF21", -1, u"A", -1, CSTR_EQUAL, UNTOUCHED},
        {"hiragana before katakana", u"ja-JP", 0, u"\u3042", -1, u"\u30A2", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"NORM_IGNOREKANATYPE", u"ja-JP", NORM_IGNOREKANATYPE, u"\u3042", -1, u"\u30A2", -1, CSTR_EQUAL, UNTOUCHED},
        {"prolonged mark repeats the vowel", u"ja-JP", NORM_IGNORENONSPACE, u"\u30AB\u30FC", -1, u"\u30AB\u30A2",
         -1, CSTR_EQUAL, UNTOUCHED},
        {"prolonged mark after the vowel", u"ja-JP", 0, u"\u30AB\u30FC", -1, u"\u30AB\u30A2", -1,
         CSTR_GREATER_THAN, UNTOUCHED},
        {"iteration mark repeats the kana", u"ja-JP", NORM_IGNORENONSPACE, u"\u3044\u309D", -1, u"\u3044\u3044",
         -1, CSTR_EQUAL, UNTOUCHED},
        {"small kana first", u"ja-JP", 0, u"\u3084", -1, u"\u3083", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"Swedish: z before \u00E5", u"sv-SE", 0, u"z", -1, u"\u00E5", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"Swedish: \u00E5 before \u00E4", u"sv-SE", 0, u"\u00E5", -1, u"\u00E4", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"Swedish: \u00E4 before \u00F6", u"sv-SE", 0, u"\u00E4", -1, u"\u00F6", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"English: \u00E5 before z", u"en-US", 0, u"\u00E5", -1, u"z", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"traditional Spanish: ch after cz", u"es-ES_tradnl", 0, u"ch", -1, u"cz", -1, CSTR_GREATER_THAN,
         UNTOUCHED},
        {"modern Spanish: ch before cz", u"es-ES", 0, u"ch", -1, u"cz", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"Czech: ch after h", u"cs-CZ", 0, u"ch", -1, u"hz", -1, CSTR_GREATER_THAN, UNTOUCHED},
        {"Czech: contraction cut by the length", u"cs-CZ", 0, u"ch", 1, u"c", 1, CSTR_EQUAL, UNTOUCHED},
        {"phone book: \u00E4 as ae", u"de-DE_phoneb", 0, u"\u00E4", -1, u"af", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"dictionary: \u00E4 as a", u"de-DE", 0, u"\u00E4", -1, u"ab", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"a longer name after its prefix", u"de-DE_phoneb", 0, u"\u00E4", -1, u"af", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"any negative length measures", u"en-US", 0, u"abc", -7, u"abc", -1, CSTR_EQUAL, UNTOUCHED},
        {"accepted bits without effect", u"en-US", 0x10000000 | 0x40000000, u"a", -1, u"A", -1, CSTR_LESS_THAN,
         UNTOUCHED},
        {"unknown flag", u"en-US", 0x100, u"a", -1, u"a", -1, 0, ERROR_INVALID_FLAGS},
        {"flags before the locale", u"xx-bogus", 0x80, u"a", -1, u"a", -1, 0, ERROR_INVALID_FLAGS},
        {"unknown locale", u"xx-bogus", 0, u"a", -1, u"a", -1, 0, ERROR_INVALID_PARAMETER},
        {"locale before the strings", u"xx-bogus", 0, nullptr, -1, u"a", -1, 0, ERROR_INVALID_PARAMETER},
        {"null first string", u"en-US", 0, nullptr, 0, u"a", -1, 0, ERROR_INVALID_PARAMETER},
        {"null second string", u"en-US", 0, u"a", -1, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
        {"length above the limit", u"en-US", 0, u"a", 0x10000000, u"a", -1, 0, ERROR_INVALID_PARAMETER},
        {"second length above the limit", u"en-US", 0, u"a", -1, u"a", 0x7FFFFFFF, 0, ERROR_INVALID_PARAMETER},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker has to be set before each call: it shows that a successful comparison leaves
        // the last error alone, and it keeps an error from the row before from passing as this
        // row's.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CompareStringEx(c.locale, c.flags, c.a, c.na, c.b, c.nb, nullptr, nullptr, 0), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
        // Only successful rows are tried with the strings exchanged. 4 - expected turns 1 into 3,
        // 3 into 1 and leaves 2, but it would turn the 0 of a rejected call into 4, which is no
        // comparison result.
        if (c.expected && c.error == UNTOUCHED) {
            // The order is antisymmetric.
            EXPECT_EQ(CompareStringEx(c.locale, c.flags, c.b, c.nb, c.a, c.na, nullptr, nullptr, 0), 4 - c.expected);
        }
    }
}

// The same row as CompareCase, with the locale given as a number in place of a name.
struct LcidCase {
    const char* what;
    LCID lcid;
    DWORD flags;
    const char16_t* a;
    int na;
    const char16_t* b;
    int nb;
    int expected;
    DWORD error;
};

// Covers the default and custom LCIDs, LCIDs of particular locales, and the shortcut for the
// invariant locale with NORM_IGNORECASE. The path taken is not visible from here; what the rows
// fix is that the answer stays right both where the shortcut can decide and where it has to give
// way to the full comparison.
TEST(CompareStringW, LocaleArgumentAndAsciiPath) {
    // The row "a-b" against "ab" shows why the shortcut must leave some units alone. By unit value
    // the hyphen, 0x2D, is below b, 0x62, and would give less; in a word sort the hyphen weighs
    // only after all the letters have compared equal, so the right answer is greater.
    const LcidCase cases[] = {
        {"ASCII path: space before letters", LOCALE_INVARIANT, NORM_IGNORECASE, u"a b", 3, u"ab", 2, CSTR_LESS_THAN,
         UNTOUCHED},
        {"ASCII path: digits before letters", LOCALE_INVARIANT, NORM_IGNORECASE, u"1", 1, u"a", 1, CSTR_LESS_THAN,
         UNTOUCHED},
        {"ASCII path folds case", LOCALE_INVARIANT, NORM_IGNORECASE, u"ABC", 3, u"abc", 3, CSTR_EQUAL, UNTOUCHED},
        {"ASCII path falls through on length", LOCALE_INVARIANT, NORM_IGNORECASE, u"ab", 2, u"abc", 3,
         CSTR_LESS_THAN, UNTOUCHED},
        {"ASCII path falls through on other units", LOCALE_INVARIANT, NORM_IGNORECASE, u"a-b", 3, u"ab", 2,
         CSTR_GREATER_THAN, UNTOUCHED},
        {"invariant, word sort", LOCALE_INVARIANT, 0, u"a b", 3, u"ab", 2, CSTR_LESS_THAN, UNTOUCHED},
        {"invariant, null string", LOCALE_INVARIANT, NORM_IGNORECASE, nullptr, 0, u"a", 1, 0,
         ERROR_INVALID_PARAMETER},
        {"0x409", 0x409, 0, u"a", 1, u"A", 1, CSTR_LESS_THAN, UNTOUCHED},
        {"user default", 0x400, 0, u"b", 1, u"a", 1, CSTR_GREATER_THAN, UNTOUCHED},
        {"neutral", 0, 0, u"b", 1, u"a", 1, CSTR_GREATER_THAN, UNTOUCHED},
        {"custom UI default", 0x1400, 0, u"b", 1, u"a", 1, CSTR_GREATER_THAN, UNTOUCHED},
        {"custom unspecified", 0x1000, 0, u"b", 1, u"a", 1, CSTR_GREATER_THAN, UNTOUCHED},
        {"sv-SE by LCID", 0x41D, 0, u"z", 1, u"\u00E5", 1, CSTR_LESS_THAN, UNTOUCHED},
        {"alternate sort LCID", 0x10407, 0, u"\u00E4", 1, u"af", 2, CSTR_LESS_THAN, UNTOUCHED},
        {"unknown LCID", 0x12345, 0, u"a", 1, u"a", 1, 0, ERROR_INVALID_PARAMETER},
    };
    for (const LcidCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, since most rows expect the call not to touch the last error.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CompareStringW(c.lcid, c.flags, c.a, c.na, c.b, c.nb), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Strings here are bytes in a code page that depends on the LCID and flags, so the lengths count
// bytes, not characters: A4 40 has length 2 although code page 950 reads it as one character.
struct AnsiCase {
    const char* what;
    LCID lcid;
    DWORD flags;
    const char* a;
    int na;
    const char* b;
    int nb;
    int expected;
    DWORD error;
};

// The byte strings become UTF-16 before they are compared, so the same bytes can order differently
// under two LCIDs. The table also covers what the byte form refuses by itself, such as
// SORT_DIGITSASNUMBERS, which CompareStringEx accepts.
TEST(CompareStringA, ConvertsInTheLocalesCodePage) {
    // 300 bytes are more than the conversion holds without a heap block. The table keeps pointers
    // into both strings, so they have to outlive it and stay unmodified.
    const std::string long_a(300, 'a');
    // Differs from long_a only by one more byte at the very end, so a conversion that stopped
    // early would report equal instead of less.
    const std::string long_b = long_a + "b";
    // The row with a null second string and SORT_DIGITSASNUMBERS breaks two rules. It expects
    // ERROR_INVALID_PARAMETER, where the flag alone gives ERROR_INVALID_FLAGS, so the null check
    // comes first.
    const AnsiCase cases[] = {
        {"plain", 0x409, 0, "abc", -1, "abd", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"ignore case", 0x409, NORM_IGNORECASE, "ABC", -1, "abc", -1, CSTR_EQUAL, UNTOUCHED},
        // 0xE9 is é in 1252 (the en-US record's code page for the default LCIDs) ...
        {"1252 for the default LCIDs", 0x400, NORM_IGNORENONSPACE, "\xE9", 1, "e", 1, CSTR_EQUAL, UNTOUCHED},
        // ... and A4 40 is a Han character after the letters in 950 (for 0x409), but the symbols
        // currency sign and @ before them in 1252.
        {"950 for 0x409", 0x409, 0, "\xA4\x40", 2, "a", 1, CSTR_GREATER_THAN, UNTOUCHED},
        {"950 with LOCALE_USE_CP_ACP", 0x400, LOCALE_USE_CP_ACP, "\xA4\x40", 2, "a", 1, CSTR_GREATER_THAN,
         UNTOUCHED},
        {"1252 for the default LCIDs", 0x400, 0, "\xA4\x40", 2, "a", 1, CSTR_LESS_THAN, UNTOUCHED},
        {"long strings on the heap", 0x409, 0, long_a.c_str(), -1, long_b.c_str(), -1, CSTR_LESS_THAN, UNTOUCHED},
        {"empty string", 0x409, 0, "", 0, "a", -1, CSTR_LESS_THAN, UNTOUCHED},
        {"code page not converted", 0x419, 0, "a", 1, "a", 1, 0, ERROR_INVALID_PARAMETER},
        {"SORT_DIGITSASNUMBERS", 0x409, SORT_DIGITSASNUMBERS, "1", 1, "2", 1, 0, ERROR_INVALID_FLAGS},
        {"null string", 0x409, 0, nullptr, 1, "a", 1, 0, ERROR_INVALID_PARAMETER},
        {"null before flags", 0x409, SORT_DIGITSASNUMBERS, "a", 1, nullptr, 1, 0, ERROR_INVALID_PARAMETER},
        {"unknown LCID", 0x12345, 0, "a", 1, "a", 1, 0, ERROR_INVALID_PARAMETER},
    };
    for (const AnsiCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CompareStringA(c.lcid, c.flags, c.a, c.na, c.b, c.nb), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The byte form cannot go on without its conversion buffer, so it returns 0 with an error. This
// differs from CompareStringEx, which still answers when its levels cannot grow.
TEST(CompareStringA, ReportsHeapExhaustion) {
    const std::string long_a(300, 'a');
    SetLastError(UNTOUCHED);
    velmora_control_fail_allocations(0, 1);
    // EXPECT and not ASSERT: an ASSERT that failed would return from the test here and leave the
    // allocation failures switched on for the tests that follow.
    EXPECT_EQ(CompareStringA(0x409, 0, long_a.c_str(), -1, "a", -1), 0);
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

// Results are on the lstrcmp scale, the CSTR value minus 2: less is -1, equal 0 and greater 1.
struct LstrCase {
    const char16_t* a;
    const char16_t* b;
    // Expected from lstrcmpW and lstrcmpA; the field below is for lstrcmpiW and lstrcmpiA. Only
    // the row with a and A tells them apart, -1 against 0.
    int plain;
    int ignore_case;
};

// These functions take no lengths and accept null: a null string sorts before a string with text,
// and two nulls are equal, where CompareStringEx rejects a null string with an error.
TEST(Lstrcmp, NullStringsAndResultsMinusTwo) {
    const LstrCase cases[] = {
        {nullptr, u"a", -1, -1}, {u"a", nullptr, 1, 1}, {nullptr, nullptr, 0, 0},
        {u"a", u"A", -1, 0},     {u"b", u"a", 1, 1},    {u"abc", u"abc", 0, 0},
        {u"", u"a", -1, -1},
    };
    for (const LstrCase& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.a) + " / " + velmora::test::narrow(c.b));
        EXPECT_EQ(lstrcmpW(c.a, c.b), c.plain);
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.ignore_case);
        // Byte copies of the row's strings, made by narrowing unit by unit. That is correct only
        // while the table holds nothing but ASCII; a row with another character would need a real
        // conversion.
        std::string a, b;
        if (c.a) a.assign(c.a, c.a + std::char_traits<char16_t>::length(c.a));
        if (c.b) b.assign(c.b, c.b + std::char_traits<char16_t>::length(c.b));
        // Null has to be passed on as null. The c_str of the untouched std::string would be an
        // empty string and the null rows would no longer test null.
        EXPECT_EQ(lstrcmpA(c.a ? a.c_str() : nullptr, c.b ? b.c_str() : nullptr), c.plain);
        EXPECT_EQ(lstrcmpiA(c.a ? a.c_str() : nullptr, c.b ? b.c_str() : nullptr), c.ignore_case);
    }
    EXPECT_EQ(ChrCmpIW(u'a', u'A'), 0);
    EXPECT_EQ(ChrCmpIW(u'a', u'b'), -1);
    // Ignoring case does not ignore diacritics, so é still sorts after e.
    EXPECT_EQ(ChrCmpIW(u'\u00E9', u'e'), 1);
}

struct OrdinalCase {
    const char16_t* a;
    int na;
    const char16_t* b;
    int nb;
    // Kept as a BOOL with values beyond TRUE and FALSE: 0x100 is nonzero, but its low byte is 0,
    // so the comparison stays case-sensitive and a, 0x61, remains greater than A, 0x41.
    BOOL ignore_case;
    int expected;
    DWORD error;
};

// Ordinal comparison goes by unit values, without locale or weights. The hyphen, 0x2D, is below o,
// 0x6F, so "co-op" is less than "coop" here, while the en-US word sort gives greater.
TEST(CompareStringOrdinal, UnitOrderWithSimpleFolding) {
    // The first two rows show what folding changes: a is 0x61 and B is 0x42, so a is greater as it
    // stands, but once both have the same case a comes before B.
    const OrdinalCase cases[] = {
        {u"a", -1, u"B", -1, FALSE, CSTR_GREATER_THAN, UNTOUCHED},  // 'a' > 'B' as units
        {u"a", -1, u"B", -1, TRUE, CSTR_LESS_THAN, UNTOUCHED},
        {u"abc", -1, u"ABC", -1, TRUE, CSTR_EQUAL, UNTOUCHED},
        {u"\u00E9", -1, u"\u00C9", -1, TRUE, CSTR_EQUAL, UNTOUCHED},
        {u"ab", -1, u"abc", -1, FALSE, CSTR_LESS_THAN, UNTOUCHED},
        {u"abc", 2, u"abd", 2, FALSE, CSTR_EQUAL, UNTOUCHED},
        {u"co-op", -1, u"coop", -1, FALSE, CSTR_LESS_THAN, UNTOUCHED},
        {u"a", -1, u"A", -1, 0x100, CSTR_GREATER_THAN, UNTOUCHED},  // only the low byte counts
        {nullptr, 0, u"a", -1, FALSE, 0, ERROR_INVALID_PARAMETER},
        {u"a", -1, nullptr, 0, FALSE, 0, ERROR_INVALID_PARAMETER},
    };
    for (const OrdinalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.a) << " (" << c.na << ") / " << velmora::test::narrow(c.b) << " (" << c.nb << ")" << (c.ignore_case ? " ignoring case" : ""));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CompareStringOrdinal(c.a, c.na, c.b, c.nb, c.ignore_case), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The remembered name is checked in two words when it is short; a name that lies at the end
// of a page before an unreadable one is read no further than its page, in every build (the
// sanitizer builds run the same check).
TEST(CompareStringEx, LocaleNameAtTheEndOfAPage) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two adjacent pages, of which the second is made inaccessible below. A read even one byte
    // beyond the first page then faults, whether or not a sanitizer is watching.
    auto* pages = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    struct Case {
        const char16_t* name;
        // A value larger than the name's size leaves filler between the terminator and the page
        // end. "sv-SE" takes 12 bytes with its terminator: 16 leaves 4 bytes of filler, and 0 puts
        // the terminator in the last two bytes of the page.
        std::size_t from_end;  // bytes from the name's start to the page's end; 0: its own size
        // Must have as many units as name, because the test copies it with the size computed from
        // name. Only case and the choice of hyphen or underscore differ.
        const char16_t* same_sort;  // another spelling of the name
    };
    const Case cases[] = {
        {u"sv-SE", 0, u"SV_se"},
        {u"sv-SE", 16, u"sv-se"},  // two words, the last of the page
        {u"sv-SE", 18, u"Sv-SE"},
        {u"en-US", 0, u"en_us"},
        {u"sv", 0, u"SV"},
        {u"", 0, u""},
        {u"smn-FI", 0, u"SMN-fi"},
        {u"fil-PH", 16, u"fil_PH"},
        {u"sr-Latn", 0, u"SR-LATN"},  // seven units and the NUL: the whole 16 bytes
        {u"sr-Latn-RS", 0, u"sr-latn-rs"},  // longer: by units
    };
    // The result stands in for the sort that was chosen: Swedish puts z before å and gives less,
    // while English and German treat å as a form of a and give greater.
    auto compare = [](const char16_t* name) {
        return CompareStringEx(name, 0, u"z", -1, u"\u00E5", -1, nullptr, nullptr, 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.same_sort) << " for " << velmora::test::narrow(c.name) << ", " << c.from_end << " bytes from the page end");
        // Bytes including the terminator, so "sv-SE" gives 2 * (5 + 1) = 12.
        const std::size_t size = 2 * (std::char_traits<char16_t>::length(c.name) + 1);
        const std::size_t from_end = c.from_end ? c.from_end : size;
        auto* at = reinterpret_cast<char16_t*>(pages + page - from_end);
        // Overwrites what the previous row left and puts nonzero bytes behind the terminator. A
        // check that let the units after the terminator count would take the same name for a
        // different one. 64 bytes cover the longest name, which needs 22.
        std::memset(pages + page - 64, 0x5A, 64);
        std::memcpy(at, c.name, size);
        // Called through the literal, at another address than the copy in the page, so the calls
        // that follow have to recognise the name by its text.
        const int expected = compare(c.name);  // remembered as spelled here
        // A rejected name would return 0 here and in the calls below, and the equality checks
        // would then pass without proving anything.
        ASSERT_NE(expected, 0) << &c - cases;
        EXPECT_EQ(compare(at), expected) << &c - cases;
        // Repeated with nothing changed, so that the answer is also checked right after a call
        // with the very same pointer and text.
        EXPECT_EQ(compare(at), expected) << &c - cases;
        // The same name spelled otherwise in the same place, then another name there.
        std::memcpy(at, c.same_sort, size);
        EXPECT_EQ(compare(at), expected) << &c - cases;
        EXPECT_EQ(compare(at), expected) << &c - cases;
        // The names written next need 6 bytes with their terminator. The empty name sits only 2
        // bytes before the inaccessible page, so writing there would fault. The upper bound leaves
        // out the names longer than five units.
        if (size >= 6 && size <= 12) {
            // Same address, new text: an answer remembered by pointer alone would be stale. The
            // end of the old name stays in place, so "SV_se" becomes s, v, NUL, s, e, NUL, and the
            // units after the first NUL must not count.
            std::memcpy(at, u"sv", 6);
            EXPECT_EQ(compare(at), CSTR_LESS_THAN) << &c - cases;
            std::memcpy(at, u"de", 6);
            // German gives the opposite order to the Swedish name just used at this address, so a
            // sort kept from that call would show.
            EXPECT_EQ(compare(at), CSTR_GREATER_THAN) << &c - cases;
        }
    }
    munmap(pages, 2 * page);
}

TEST(CompareStringEx, LongStringsUseTheHeapAndTheHostCopy) {
    // The strings differ only in their last unit, so the comparison has to get through 2999 equal
    // units before it can decide.
    std::u16string a(3000, u'x'), b = a;
    b.back() = u'y';
    std::u16string accented;
    // Each pair of units weighs like one precomposed é, so 2000 units are compared with 1000 and
    // the two sides advance through their sources at different rates.
    for (int i = 0; i < 1000; ++i) accented += u"e\u0301";
    // The counter runs on across tests, so only its change over the two calls below means
    // anything.
    const std::uint64_t before = velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY);
    EXPECT_EQ(CompareStringEx(u"en-US", 0, a.c_str(), -1, b.c_str(), -1, nullptr, nullptr, 0), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringEx(u"en-US", 0, accented.c_str(), -1, std::u16string(1000, u'\u00E9').c_str(), -1,
                              nullptr, nullptr, 0),
              CSTR_EQUAL);
    // Levels 1 and 2 outgrow their inline bytes; level 0 never does, as compared bytes are dropped.
    EXPECT_EQ(velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY), before);

    // A failing heap leaves the levels as they were: no error, no crash.
    velmora_control_fail_allocations(0, 100);
    SetLastError(UNTOUCHED);
    // The result is kept in a variable so that allocation works again before the checks run. The
    // answer can still be right without the heap because x against y is decided on level 0, which
    // drops the bytes it has compared and needs no block.
    int r = CompareStringEx(u"en-US", 0, a.c_str(), -1, b.c_str(), -1, nullptr, nullptr, 0);
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(r, CSTR_LESS_THAN);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Each of eight threads asks for the same 32 comparisons a hundred times, and all the answers must
// match those of one later run on a single thread.
TEST(CompareStringEx, ConcurrentCallersShareTheCaches) {
    // Names not used elsewhere in this binary, in two spellings each, so that the threads
    // fill the name cache and the sort choice together.
    const char16_t* names[] = {u"fi-FI", u"FI_fi", u"pl-PL", u"pl_pl", u"hu-HU", u"HU-hu", u"da-DK", u"da_DK"};
    // The languages disagree on some of these pairs: Finnish and Danish put å after z, Polish does
    // not. A thread that was handed the sort of another name can therefore return a different
    // list.
    const char16_t* pairs[][2] = {{u"\u00E5", u"z"}, {u"\u0142", u"m"}, {u"cs", u"cz"}, {u"\u00F6", u"z"}};
    // Shared by all the threads: it only reads names and pairs, and it collects its results in a
    // local vector, 32 of them in a fixed order.
    auto run = [&] {
        std::vector<int> results;
        for (const char16_t* name : names)
            for (const auto& p : pairs) results.push_back(CompareStringEx(name, 0, p[0], -1, p[1], -1, nullptr, nullptr, 0));
        return results;
    };
    // Sized before the threads start, so each thread writes to its own element without a lock.
    // Growing the outer vector while they run would move the elements under them.
    std::vector<std::vector<int>> seen(8);
    std::vector<std::thread> threads;
    // The thread function takes t by value; by reference it would see the loop variable change and
    // could write to another thread's element.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                std::vector<int> r = run();
                // The first round is stored, and a later one is appended only if it differs. One
                // deviating round makes the list longer than 32 results, so the final comparison
                // fails even if the rounds after it are right again.
                if (round == 0 || r != seen[t]) seen[t].insert(seen[t].end(), r.begin(), r.end());
            }
        });
    // Every thread must have finished before seen is read, and before the locals that the threads
    // hold by reference go out of scope.
    for (std::thread& t : threads) t.join();
    // Computed after the threads and not before, because an earlier run would fill the caches and
    // the threads would no longer meet them empty.
    const std::vector<int> expected = run();
    for (const std::vector<int>& s : seen) EXPECT_EQ(s, expected);
}

}  // namespace
