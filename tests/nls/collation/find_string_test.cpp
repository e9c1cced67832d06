// FindNLSStringEx, FindNLSString, FindStringOrdinal and StrRStrIW: flags, arguments, the
// four find modes, matches that span ignorables and marks, and pointers returned.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

using velmora::test::UNTOUCHED;
constexpr int NO_LENGTH = -7;  // found length left alone

struct FindCase {
    const char* what;
    const char16_t* locale;
    DWORD flags;
    const char16_t* source;
    int source_length;
    const char16_t* value;
    int value_length;
    int expected;
    int found_length;
    DWORD error;
};

TEST(FindNLSStringEx, FindsByTheSortsWeights) {
    const FindCase cases[] = {
        {"from start", u"en-US", FIND_FROMSTART, u"abcb", -1, u"b", -1, 1, 1, UNTOUCHED},
        {"no find flag is from start", u"en-US", 0, u"abcb", -1, u"b", -1, 1, 1, UNTOUCHED},
        {"from end", u"en-US", FIND_FROMEND, u"abcb", -1, u"b", -1, 3, 1, UNTOUCHED},
        {"ends with", u"en-US", FIND_ENDSWITH, u"abcb", -1, u"b", -1, 3, 1, UNTOUCHED},
        {"starts with: no match", u"en-US", FIND_STARTSWITH, u"abcb", -1, u"b", -1, -1, NO_LENGTH, ERROR_SUCCESS},
        {"starts with", u"en-US", FIND_STARTSWITH, u"abcb", -1, u"ab", -1, 0, 2, UNTOUCHED},
        {"ends with: last match elsewhere", u"en-US", FIND_ENDSWITH, u"abca", -1, u"b", -1, -1, NO_LENGTH,
         ERROR_SUCCESS},
        {"ignore case", u"en-US", NORM_IGNORECASE, u"xxABC", -1, u"abc", -1, 2, 3, UNTOUCHED},
        {"case matters", u"en-US", 0, u"xxABC", -1, u"abc", -1, -1, NO_LENGTH, ERROR_SUCCESS},
        {"combining mark joins the window", u"en-US", 0, u"xe\u0301y", -1, u"\u00E9", -1, 1, 2, UNTOUCHED},
        {"mark ignored", u"en-US", NORM_IGNORENONSPACE, u"xe\u0301y", -1, u"e", -1, 1, 1, UNTOUCHED},
        // The shortest window whose levels agree ends before the mark.
        {"letter before a mark", u"en-US", 0, u"xe\u0301y", -1, u"e", -1, 1, 1, UNTOUCHED},
        {"precomposed refuses the plain letter", u"en-US", 0, u"x\u00E9y", -1, u"e", -1, -1, NO_LENGTH,
         ERROR_SUCCESS},
        {"ignorables inside the window", u"en-US", 0, u"a\0b", 3, u"ab", -1, 0, 3, UNTOUCHED},
        {"symbols ignored", u"en-US", NORM_IGNORESYMBOLS, u"x-a-b", -1, u"ab", -1, 1, 4, UNTOUCHED},
        {"value measures empty, from start", u"en-US", 0, u"abc", -1, u"", -1, 0, 0, UNTOUCHED},
        {"value measures empty, from end", u"en-US", FIND_FROMEND, u"abc", -1, u"", -1, 3, 0, UNTOUCHED},
        {"value longer than source", u"en-US", 0, u"ab", -1, u"abc", -1, -1, NO_LENGTH, ERROR_SUCCESS},
        {"contraction as a whole", u"cs-CZ", 0, u"achb", -1, u"c", -1, -1, NO_LENGTH, ERROR_SUCCESS},
        {"contraction found", u"cs-CZ", 0, u"achb", -1, u"ch", -1, 1, 2, UNTOUCHED},
        {"two find flags", u"en-US", FIND_FROMSTART | FIND_FROMEND, u"a", -1, u"a", -1, -1, NO_LENGTH,
         ERROR_INVALID_FLAGS},
        {"SORT_STRINGSORT is refused", u"en-US", SORT_STRINGSORT, u"a", -1, u"a", -1, -1, NO_LENGTH,
         ERROR_INVALID_FLAGS},
        {"SORT_DIGITSASNUMBERS is refused", u"en-US", SORT_DIGITSASNUMBERS, u"a", -1, u"a", -1, -1, NO_LENGTH,
         ERROR_INVALID_FLAGS},
        {"source length 0", u"en-US", 0, u"a", 0, u"a", -1, -1, NO_LENGTH, ERROR_INVALID_PARAMETER},
        {"value length -2", u"en-US", 0, u"a", -1, u"a", -2, -1, NO_LENGTH, ERROR_INVALID_PARAMETER},
        {"null value", u"en-US", 0, u"a", -1, nullptr, -1, -1, NO_LENGTH, ERROR_INVALID_PARAMETER},
        {"length above the limit", u"en-US", 0, u"a", 0x10000000, u"a", -1, -1, NO_LENGTH,
         ERROR_INVALID_PARAMETER},
        {"unknown locale", u"xx-bogus", 0, u"a", -1, u"a", -1, -1, NO_LENGTH, ERROR_INVALID_PARAMETER},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        int found = NO_LENGTH;
        EXPECT_EQ(FindNLSStringEx(c.locale, c.flags, c.source, c.source_length, c.value, c.value_length, &found,
                                  nullptr, nullptr, 0),
                  c.expected);
        EXPECT_EQ(found, c.found_length);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The found length is optional.
    EXPECT_EQ(FindNLSStringEx(u"en-US", 0, u"abcb", -1, u"c", -1, nullptr, nullptr, nullptr, 0), 2);
}

TEST(FindNLSString, PassesTheNameOfItsLcid) {
    int found = NO_LENGTH;
    EXPECT_EQ(FindNLSString(0x409, FIND_FROMEND, u"abab", -1, u"ab", -1, &found), 2);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(FindNLSString(0x405, 0, u"achb", -1, u"ch", -1, &found), 1);  // cs-CZ
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FindNLSString(0x12345, 0, u"a", -1, u"a", -1, &found), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

struct OrdinalFindCase {
    DWORD flags;
    const char16_t* source;
    int source_length;
    const char16_t* value;
    int value_length;
    BOOL ignore_case;
    int expected;
    DWORD error;
};

TEST(FindStringOrdinal, FindsByUnits) {
    const OrdinalFindCase cases[] = {
        {FIND_FROMEND, u"abab", -1, u"ab", -1, FALSE, 2, ERROR_SUCCESS},
        {FIND_FROMSTART, u"abab", -1, u"ab", -1, FALSE, 0, ERROR_SUCCESS},
        {FIND_STARTSWITH, u"abab", -1, u"ba", -1, FALSE, -1, ERROR_SUCCESS},
        {FIND_ENDSWITH, u"abab", -1, u"ab", -1, FALSE, 2, ERROR_SUCCESS},
        {FIND_ENDSWITH, u"abab", -1, u"ba", -1, FALSE, -1, ERROR_SUCCESS},
        {FIND_FROMSTART, u"xABx", -1, u"ab", -1, TRUE, 1, ERROR_SUCCESS},
        {FIND_FROMSTART, u"xABx", -1, u"ab", -1, FALSE, -1, ERROR_SUCCESS},
        {FIND_FROMSTART, u"xe\u0301", -1, u"\u00E9", -1, FALSE, -1, ERROR_SUCCESS},  // units, not weights
        {FIND_FROMSTART, u"ab", -1, u"abc", -1, FALSE, -1, ERROR_SUCCESS},
        {FIND_FROMEND, u"abc", -1, u"", -1, FALSE, 3, ERROR_SUCCESS},
        {0, u"abab", -1, u"ab", -1, FALSE, -1, ERROR_INVALID_FLAGS},
        {FIND_FROMSTART | FIND_FROMEND, u"abab", -1, u"ab", -1, FALSE, -1, ERROR_INVALID_FLAGS},
        {FIND_FROMSTART, u"abab", -2, u"ab", -1, FALSE, -1, ERROR_INVALID_PARAMETER},
        {0, nullptr, -1, u"ab", -1, FALSE, -1, ERROR_INVALID_PARAMETER},  // arguments before flags
    };
    for (const OrdinalFindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.value) << " in " << velmora::test::narrow(c.source) << " flags " << std::hex << c.flags << (c.ignore_case ? " ignoring case" : ""));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(FindStringOrdinal(c.flags, c.source, c.source_length, c.value, c.value_length, c.ignore_case),
                  c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(StrRStrIW, FindsTheLastMatchBeforeTheBound) {
    const char16_t* s = u"abcABC";
    EXPECT_EQ(StrRStrIW(s, nullptr, u"bc"), s + 4);
    EXPECT_EQ(StrRStrIW(s, s + 3, u"bc"), s + 1);  // bound at s + 3 + 1: "BC" at 4 passes it
    EXPECT_EQ(StrRStrIW(s, s + 4, u"bc"), s + 1);
    EXPECT_EQ(StrRStrIW(s, s + 5, u"bc"), s + 4);
    EXPECT_EQ(StrRStrIW(s, nullptr, u"x"), nullptr);
    EXPECT_EQ(StrRStrIW(s, nullptr, u""), nullptr);
    EXPECT_EQ(StrRStrIW(nullptr, nullptr, u"a"), nullptr);
    EXPECT_EQ(StrRStrIW(s, nullptr, nullptr), nullptr);
    const char16_t* accented = u"\u00E9t\u00C9";
    EXPECT_EQ(StrRStrIW(accented, nullptr, u"\u00E9"), accented + 2);
}

}  // namespace
