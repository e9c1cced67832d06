// GetLocaleInfoW, GetLocaleInfoEx and GetLocaleInfoA: one row per behaviour of the engine, a
// sweep of every item code with and without LOCALE_RETURN_NUMBER, and the buffer sizes of
// every answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using velmora::test::narrow;
using velmora::test::UNTOUCHED;

// One request and its whole answer. A row uses either `name` or `lcid`, and expects a text, a
// number or a failure.
struct InfoCase {
    const char* what;
    const char16_t* name;  // null: the LCID form with `lcid`
    LCID lcid;
    LCTYPE item;
    const char16_t* text;  // null: a number (LOCALE_RETURN_NUMBER) or a failure
    // Looked at only when `text` is null and `result` is not 0.
    DWORD number;
    // The count in UTF-16 units with the terminator. A number answer is always 2, the size of a
    // DWORD in units, whatever its value.
    int result;
    DWORD error;
};

int call(const InfoCase& c, WCHAR* buffer, int length) {
    // Only a null name selects the LCID form. The empty name is a real one, the invariant locale,
    // and goes to GetLocaleInfoEx.
    return c.name ? GetLocaleInfoEx(c.name, c.item, buffer, length) : GetLocaleInfoW(c.lcid, c.item, buffer, length);
}

TEST(GetLocaleInfo, Items) {
    constexpr LCTYPE NUMBER = LOCALE_RETURN_NUMBER;
    // Several rows fix a numbering or a format that is easy to get wrong. The first day of the
    // week counts from Monday = 0, so Sunday is 6, while the day names count from 1, so Sunday is
    // LOCALE_SDAYNAME7. Language 0x80A prints as "080a" and code page 37 as "037". Grouping {3, 2}
    // prints as "3;2;0", 5 characters and a terminator. LCID 0x9 is answered as en-US, but the
    // name "en" keeps its own name.
    const InfoCase cases[] = {
        {"decimal of en-US", nullptr, 0x409, LOCALE_SDECIMAL, u".", 0, 2, UNTOUCHED},
        {"decimal of de-DE", nullptr, 0x407, LOCALE_SDECIMAL, u",", 0, 2, UNTOUCHED},
        {"the user default LCID", nullptr, LOCALE_USER_DEFAULT, LOCALE_SNAME, u"en-US", 0, 6, UNTOUCHED},
        {"the custom UI default", nullptr, 0x1400, LOCALE_SNAME, u"en-US", 0, 6, UNTOUCHED},
        {"a text item with a number request", nullptr, 0x409, LOCALE_SDECIMAL | NUMBER, nullptr, 0, 0,
         ERROR_INVALID_FLAGS},
        {"digits as a number", nullptr, 0x409, LOCALE_IDIGITS | NUMBER, nullptr, 2, 2, UNTOUCHED},
        {"language as %04x", nullptr, 0x409, LOCALE_ILANGUAGE, u"0409", 0, 5, UNTOUCHED},
        {"language of a neutral name", u"en", 0, LOCALE_ILANGUAGE, u"0409", 0, 5, UNTOUCHED},
        {"language in lowercase hex", nullptr, 0x80A, LOCALE_ILANGUAGE, u"080a", 0, 5, UNTOUCHED},
        {"default language", nullptr, 0x409, LOCALE_IDEFAULTLANGUAGE, u"0409", 0, 5, UNTOUCHED},
        {"EBCDIC code page as %03u", nullptr, 0x409, LOCALE_IDEFAULTEBCDICCODEPAGE, u"037", 0, 4, UNTOUCHED},
        {"OEM code page", nullptr, 0x409, LOCALE_IDEFAULTCODEPAGE, u"437", 0, 4, UNTOUCHED},
        {"ANSI code page", nullptr, 0x409, LOCALE_IDEFAULTANSICODEPAGE, u"1252", 0, 5, UNTOUCHED},
        {"Unicode-only ANSI code page is 0", u"hi-IN", 0, LOCALE_IDEFAULTANSICODEPAGE, u"0", 0, 2, UNTOUCHED},
        {"Unicode-only OEM code page is 1", u"hi-IN", 0, LOCALE_IDEFAULTCODEPAGE, u"1", 0, 2, UNTOUCHED},
        {"Unicode-only Mac code page is 2", u"hi-IN", 0, LOCALE_IDEFAULTMACCODEPAGE, u"2", 0, 2, UNTOUCHED},
        {"grouping {3}", nullptr, 0x409, LOCALE_SGROUPING, u"3;0", 0, 4, UNTOUCHED},
        {"grouping {3, 2}", u"hi-IN", 0, LOCALE_SGROUPING, u"3;2;0", 0, 6, UNTOUCHED},
        {"native digits", nullptr, 0x409, LOCALE_SNATIVEDIGITS, u"0123456789", 0, 11, UNTOUCHED},
        {"date separator", nullptr, 0x409, LOCALE_SDATE, u"/", 0, 2, UNTOUCHED},
        {"German date separator", u"de-DE", 0, LOCALE_SDATE, u".", 0, 2, UNTOUCHED},
        {"date order month first", nullptr, 0x409, LOCALE_IDATE, u"0", 0, 2, UNTOUCHED},
        {"date order day first", u"de-DE", 0, LOCALE_IDATE, u"1", 0, 2, UNTOUCHED},
        {"date order year first", u"ja-JP", 0, LOCALE_IDATE, u"2", 0, 2, UNTOUCHED},
        {"date order as a number", u"ja-JP", 0, LOCALE_IDATE | NUMBER, nullptr, 2, 2, UNTOUCHED},
        {"long date order skips day names", nullptr, 0x409, LOCALE_ILDATE, u"0", 0, 2, UNTOUCHED},
        {"century", nullptr, 0x409, LOCALE_ICENTURY, u"1", 0, 2, UNTOUCHED},
        {"time separator", nullptr, 0x409, LOCALE_STIME, u":", 0, 2, UNTOUCHED},
        {"12-hour clock", nullptr, 0x409, LOCALE_ITIME, u"0", 0, 2, UNTOUCHED},
        {"24-hour clock", u"de-DE", 0, LOCALE_ITIME, u"1", 0, 2, UNTOUCHED},
        {"hour without a leading zero", nullptr, 0x409, LOCALE_ITLZERO, u"0", 0, 2, UNTOUCHED},
        {"hour with a leading zero", u"de-DE", 0, LOCALE_ITLZERO, u"1", 0, 2, UNTOUCHED},
        {"day without a leading zero", nullptr, 0x409, LOCALE_IDAYLZERO, u"0", 0, 2, UNTOUCHED},
        {"day with a leading zero", u"de-DE", 0, LOCALE_IDAYLZERO, u"1", 0, 2, UNTOUCHED},
        {"month with a leading zero", u"de-DE", 0, LOCALE_IMONLZERO, u"1", 0, 2, UNTOUCHED},
        {"time marker after the time", nullptr, 0x409, LOCALE_ITIMEMARKPOSN, u"0", 0, 2, UNTOUCHED},
        {"time marker first", u"ko-KR", 0, LOCALE_ITIMEMARKPOSN, u"1", 0, 2, UNTOUCHED},
        {"first day Sunday, Monday = 0", nullptr, 0x409, LOCALE_IFIRSTDAYOFWEEK, u"6", 0, 2, UNTOUCHED},
        {"first day Monday", u"de-DE", 0, LOCALE_IFIRSTDAYOFWEEK, u"0", 0, 2, UNTOUCHED},
        {"Sunday is day 7", nullptr, 0x409, LOCALE_SDAYNAME7, u"Sunday", 0, 7, UNTOUCHED},
        {"Monday is day 1", nullptr, 0x409, LOCALE_SDAYNAME1, u"Monday", 0, 7, UNTOUCHED},
        {"abbreviated Sunday", nullptr, 0x409, LOCALE_SABBREVDAYNAME7, u"Sun", 0, 4, UNTOUCHED},
        {"shortest Sunday", nullptr, 0x409, LOCALE_SSHORTESTDAYNAME7, u"Su", 0, 3, UNTOUCHED},
        {"January", nullptr, 0x409, LOCALE_SMONTHNAME1, u"January", 0, 8, UNTOUCHED},
        {"December", nullptr, 0x409, LOCALE_SMONTHNAME12, u"December", 0, 9, UNTOUCHED},
        {"month 13 is empty", nullptr, 0x409, LOCALE_SMONTHNAME13, u"", 0, 1, UNTOUCHED},
        {"abbreviated January", nullptr, 0x409, LOCALE_SABBREVMONTHNAME1, u"Jan", 0, 4, UNTOUCHED},
        {"Polish nominative January", u"pl-PL", 0, LOCALE_SMONTHNAME1, u"stycze\u0144", 0, 8, UNTOUCHED},
        {"Polish genitive January", u"pl-PL", 0, LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES,
         u"stycznia", 0, 9, UNTOUCHED},
        {"genitive without genitive names", nullptr, 0x409, LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES,
         u"January", 0, 8, UNTOUCHED},
        {"per mille", nullptr, 0x409, LOCALE_SPERMILLE, u"\u2030", 0, 2, UNTOUCHED},
        {"name of an alternate sort", nullptr, 0x10407, LOCALE_SNAME, u"de-DE_phoneb", 0, 13, UNTOUCHED},
        {"name of a neutral LCID", nullptr, 0x9, LOCALE_SNAME, u"en-US", 0, 6, UNTOUCHED},
        {"name of a neutral name", u"en", 0, LOCALE_SNAME, u"en", 0, 3, UNTOUCHED},
        {"sort locale of an alias", u"de-DE-u-co-phonebk", 0, LOCALE_SSORTLOCALE, u"de-DE_phoneb", 0, 13, UNTOUCHED},
        {"sort locale of a neutral name", u"de", 0, LOCALE_SSORTLOCALE, u"de-DE", 0, 6, UNTOUCHED},
        {"phone book sort", nullptr, 0x10407, LOCALE_SSORTNAME, u"Phone Book (DIN)", 0, 17, UNTOUCHED},
        {"dictionary sort", nullptr, 0x407, LOCALE_SSORTNAME, u"Dictionary", 0, 11, UNTOUCHED},
        {"invariant sort", nullptr, 0x7F, LOCALE_SSORTNAME, u"Default", 0, 8, UNTOUCHED},
        {"traditional Spanish sort", nullptr, 0x40A, LOCALE_SSORTNAME, u"Traditional", 0, 12, UNTOUCHED},
        {"Taiwan stroke count", nullptr, 0x404, LOCALE_SSORTNAME, u"Stroke Count", 0, 13, UNTOUCHED},
        {"PRC pronunciation", nullptr, 0x804, LOCALE_SSORTNAME, u"Pronunciation", 0, 14, UNTOUCHED},
        {"Japanese XJIS", nullptr, 0x411, LOCALE_SSORTNAME, u"XJIS", 0, 5, UNTOUCHED},
        {"Georgian modern", nullptr, 0x10437, LOCALE_SSORTNAME, u"Modern", 0, 7, UNTOUCHED},
        {"neutral flag of a specific locale", nullptr, 0x409, LOCALE_INEUTRAL, u"0", 0, 2, UNTOUCHED},
        {"neutral flag of a neutral name", u"en", 0, LOCALE_INEUTRAL, u"1", 0, 2, UNTOUCHED},
        {"never constructed", nullptr, 0x409, LOCALE_ICONSTRUCTEDLOCALE, u"0", 0, 2, UNTOUCHED},
        {"calendar type", nullptr, 0x409, LOCALE_ICALENDARTYPE, u"1", 0, 2, UNTOUCHED},
        {"optional calendar after the first", u"ja-JP", 0, LOCALE_IOPTIONALCALENDAR, u"3", 0, 2, UNTOUCHED},
        {"optional calendar of a one-calendar list", nullptr, 0x409, LOCALE_IOPTIONALCALENDAR, u"0", 0, 2,
         UNTOUCHED},
        {"geographic id", nullptr, 0x409, LOCALE_IGEOID, u"244", 0, 4, UNTOUCHED},
        {"positive sign position", nullptr, 0x409, LOCALE_IPOSSIGNPOSN, u"3", 0, 2, UNTOUCHED},
        {"negative sign position of mode 1", nullptr, 0x409, LOCALE_INEGSIGNPOSN, u"3", 0, 2, UNTOUCHED},
        {"negative symbol precedes", nullptr, 0x409, LOCALE_INEGSYMPRECEDES, u"1", 0, 2, UNTOUCHED},
        {"negative separated by space", nullptr, 0x409, LOCALE_INEGSEPBYSPACE, u"0", 0, 2, UNTOUCHED},
        {"positive symbol precedes", nullptr, 0x409, LOCALE_IPOSSYMPRECEDES, u"1", 0, 2, UNTOUCHED},
        {"positive separated by space", nullptr, 0x409, LOCALE_IPOSSEPBYSPACE, u"0", 0, 2, UNTOUCHED},
        {"German symbol after the number", u"de-DE", 0, LOCALE_IPOSSYMPRECEDES, u"0", 0, 2, UNTOUCHED},
        {"German symbol separated", u"de-DE", 0, LOCALE_IPOSSEPBYSPACE, u"1", 0, 2, UNTOUCHED},
        {"English name", nullptr, 0x407, LOCALE_SENGLISHLANGUAGENAME, u"German", 0, 7, UNTOUCHED},
        {"English display name", u"de-DE", 0, LOCALE_SENGLISHDISPLAYNAME, u"German (Germany)", 0, 17, UNTOUCHED},
        {"ISO 639", nullptr, 0x407, LOCALE_SISO639LANGNAME, u"de", 0, 3, UNTOUCHED},
        {"ISO 3166 three letters", nullptr, 0x407, LOCALE_SISO3166CTRYNAME2, u"DEU", 0, 4, UNTOUCHED},
        {"short date list entry 0", nullptr, 0x409, LOCALE_SSHORTDATE, u"M/d/yyyy", 0, 9, UNTOUCHED},
        {"time format", nullptr, 0x409, LOCALE_STIMEFORMAT, u"h:mm:ss tt", 0, 11, UNTOUCHED},
        {"short time", nullptr, 0x409, LOCALE_SSHORTTIME, u"h:mm tt", 0, 8, UNTOUCHED},
        {"invariant by the empty name", u"", 0, LOCALE_SNAME, u"", 0, 1, UNTOUCHED},
        {"unknown item 0x5F", nullptr, 0x409, 0x5F, nullptr, 0, 0, ERROR_INVALID_FLAGS},
        {"unknown item 0", nullptr, 0x409, 0, nullptr, 0, 0, ERROR_INVALID_FLAGS},
        {"unknown LCID", nullptr, 0x1234, LOCALE_SNAME, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
        {"unknown name", u"xx-YY", 0, LOCALE_SNAME, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[100];
        // Fills the buffer with a value that is not zero, so a missing terminator or a number that
        // was not written cannot pass as a correct answer.
        std::memset(buffer, 0xCC, sizeof buffer);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(call(c, buffer, 100), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        // A failed call promises nothing about the buffer here, so only its result and error are
        // checked.
        if (c.result == 0) continue;
        if (c.text) {
            EXPECT_EQ(std::u16string(buffer), std::u16string(c.text)) << narrow(buffer);
        } else {
            DWORD n = 0;
            // The number lies across two WCHARs. Copying its bytes avoids reading the array
            // through a DWORD pointer, which could break alignment and aliasing rules.
            std::memcpy(&n, buffer, sizeof n);
            EXPECT_EQ(n, c.number);
        }
    }
}

// Refusals that depend on the buffer arguments, for both the LCID form and the name form. They
// need their own table because the items table always passes a valid buffer of 100 units.
TEST(GetLocaleInfo, EntryChecks) {
    // Larger than any positive length passed below, so even a call that ignored its limit by a
    // unit would stay inside the array.
    WCHAR buffer[8];
    struct Check {
        const char* what;
        // Each check makes its own call, since the checks differ in function, pointer and length.
        // The null buffer rows ignore the parameter.
        int (*call)(WCHAR* buffer);
        DWORD error;
    };
    // The two size rows are each one unit short: "en-US" needs 6 and gets 5, and a number needs 2
    // and gets 1.
    const Check checks[] = {
        {"negative length", [](WCHAR* b) { return GetLocaleInfoW(0x409, LOCALE_SNAME, b, -1); },
         ERROR_INVALID_PARAMETER},
        {"null buffer with a length", [](WCHAR*) { return GetLocaleInfoW(0x409, LOCALE_SNAME, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"Ex: negative length", [](WCHAR* b) { return GetLocaleInfoEx(u"en-US", LOCALE_SNAME, b, -1); },
         ERROR_INVALID_PARAMETER},
        {"Ex: null buffer with a length",
         [](WCHAR*) { return GetLocaleInfoEx(u"en-US", LOCALE_SNAME, nullptr, 4); }, ERROR_INVALID_PARAMETER},
        {"text one unit short", [](WCHAR* b) { return GetLocaleInfoW(0x409, LOCALE_SNAME, b, 5); },
         ERROR_INSUFFICIENT_BUFFER},
        {"number request into one unit",
         [](WCHAR* b) { return GetLocaleInfoW(0x409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, b, 1); },
         ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(c.call(buffer), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(UNTOUCHED);
    // A null buffer is accepted when the length is 0: the number form then reports the 2 units it
    // needs and leaves the last error alone.
    EXPECT_EQ(GetLocaleInfoW(0x409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// The font signature is a block of 16 units, not a string, so its size is the same for the query
// and for the answer and no unit is added for a terminator.
TEST(GetLocaleInfo, FontSignatureHasNoTerminator) {
    // Two units more than the answer needs, so that a write past the end lands in a unit that can
    // be checked.
    WCHAR buffer[18];
    for (WCHAR& u : buffer) u = 0xCCCC;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetLocaleInfoW(0x409, LOCALE_FONTSIGNATURE, nullptr, 0), 16);
    EXPECT_EQ(GetLocaleInfoW(0x409, LOCALE_FONTSIGNATURE, buffer, 16), 16);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The first unit after the block still holds the filler, which proves that no terminator was
    // written.
    EXPECT_EQ(buffer[16], 0xCCCC);
    // One unit short is refused with an error, as for text.
    EXPECT_EQ(GetLocaleInfoW(0x409, LOCALE_FONTSIGNATURE, buffer, 15), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The item is binary data and has no number form, so the flag is refused even though the
    // buffer is large enough.
    EXPECT_EQ(GetLocaleInfoW(0x409, LOCALE_FONTSIGNATURE | LOCALE_RETURN_NUMBER, buffer, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// Every item code of a few locales, with and without a number request: an answer or 1004,
// and each answer sized at 0, exactly and one unit short with the unit past the buffer intact.
TEST(GetLocaleInfo, SweepOfItems) {
    // 0x80 codes from the low range and 0x20 from 0x1000 up make 160 items. With 8 locales and 2
    // flag values that gives 2560 combinations. Codes that name no item are left in on purpose, as
    // they must be refused cleanly.
    std::vector<DWORD> items;
    for (DWORD i = 0; i <= 0x7F; ++i) items.push_back(i);
    for (DWORD i = 0x1000; i <= 0x101F; ++i) items.push_back(i);
    // The list mixes specific and neutral names, the invariant locale and hi-IN, whose code pages
    // are Unicode-only.
    const char16_t* locales[] = {u"en-US", u"de-DE", u"ja-JP", u"ar-SA", u"en", u"zh-Hans", u"", u"hi-IN"};
    for (const char16_t* locale : locales) {
        for (DWORD id : items) {
            // Both elements must have the same type for the braced list to be deduced, hence 0u
            // and not 0.
            for (LCTYPE flags : {0u, LOCALE_RETURN_NUMBER}) {
                // The item is shown in decimal: code 0x5F appears as "item 95".
                SCOPED_TRACE(narrow(locale) + " item " + std::to_string(id) + (flags ? " number" : ""));
                SetLastError(UNTOUCHED);
                // The size query decides what follows: 0 means that the item is refused, and any
                // other value is the exact size that the later calls must keep to.
                const int needed = GetLocaleInfoEx(locale, id | flags, nullptr, 0);
                if (needed == 0) {
                    // All the locales are known and the arguments are valid, so the flags error is
                    // the only one allowed here.
                    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
                    continue;
                }
                EXPECT_EQ(GetLastError(), UNTOUCHED);
                // One unit more than the call is told about. It keeps the filler unless the call
                // writes past its limit.
                std::vector<WCHAR> buffer(static_cast<size_t>(needed) + 1, 0xCCCC);
                // The filled answer must have the size that the query announced.
                EXPECT_EQ(GetLocaleInfoEx(locale, id | flags, buffer.data(), needed), needed);
                EXPECT_EQ(buffer[static_cast<size_t>(needed)], 0xCCCC);
                // Only text ends in a terminator. A number fills both of its units, and the font
                // signature is the block without one.
                if (!flags && id != LOCALE_FONTSIGNATURE) {
                    EXPECT_EQ(buffer[static_cast<size_t>(needed) - 1], 0);
                }
                if (needed == 1) continue;  // one short would be the size query
                // Holds `needed` units while the call is told one less, so the last unit is the
                // guard this time. For a text of size 6 the call gets 5, and index 5 must stay
                // untouched.
                std::vector<WCHAR> short_buffer(static_cast<size_t>(needed), 0xCCCC);
                EXPECT_EQ(GetLocaleInfoEx(locale, id | flags, short_buffer.data(), needed - 1), 0);
                // A buffer that is too small must be reported as such and not as a refused item,
                // because the query has just shown that the item exists.
                EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
                EXPECT_EQ(short_buffer[static_cast<size_t>(needed) - 1], 0xCCCC);
            }
        }
    }
}

// The ANSI form answers in bytes of the locale's own code page. Text results count the terminator
// byte, so the list separator "," gives 2.
TEST(GetLocaleInfoA, ConvertsInTheLocaleCodePage) {
    char buffer[64];
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetLocaleInfoA(0x409, LOCALE_SLIST, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, ",");
    // LOCALE_SMONTHNAME1 + 1 is February. "février" has 7 characters, and code page 1252 stores
    // the accented one in a single byte, so the result is 8.
    EXPECT_EQ(GetLocaleInfoA(0x40C, LOCALE_SMONTHNAME1 + 1, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "f\xE9vrier");  // 1252
    // The size query gives the same 2 as the call that filled the buffer.
    EXPECT_EQ(GetLocaleInfoA(0x409, LOCALE_SLIST, nullptr, 0), 2);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The number forms pass half the bytes and return twice the units.
    EXPECT_EQ(GetLocaleInfoA(0x409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, buffer, 4), 4);
    // The 4 bytes offered were passed on as 2 units, and the 2 units of the answer came back as 4
    // bytes. The number itself is not converted and can be copied out directly.
    DWORD n = 0;
    std::memcpy(&n, buffer, sizeof n);
    EXPECT_EQ(n, 2u);
    // The font signature follows the same rule: 32 bytes are 16 units, and 16 units are returned
    // as 32.
    EXPECT_EQ(GetLocaleInfoA(0x409, LOCALE_FONTSIGNATURE, buffer, 32), 32);
    // Every row must return 0, so only the error is stored.
    struct Refusal {
        const char* what;
        LCID lcid;
        LCTYPE item;
        int length;
        DWORD error;
    };
    // The first two rows are refused by the ANSI form only: the wide function answers short time
    // and genitive names in the items table. In the size row "English" needs 8 bytes and gets 3.
    const Refusal refusals[] = {
        {"short time", 0x409, LOCALE_SSHORTTIME, 64, ERROR_INVALID_FLAGS},
        {"genitive names", 0x415, LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES, 64, ERROR_INVALID_FLAGS},
        {"negative length", 0x409, LOCALE_SLIST, -1, ERROR_INVALID_PARAMETER},
        {"a code page the converter lacks (1251)", 0x419, LOCALE_SLIST, 64, ERROR_INVALID_PARAMETER},
        {"too small", 0x409, LOCALE_SENGLISHLANGUAGENAME, 3, ERROR_INSUFFICIENT_BUFFER},
        {"unknown LCID", 0x1234, LOCALE_SLIST, 64, ERROR_INVALID_PARAMETER},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        SetLastError(UNTOUCHED);
        // `buffer` has 64 bytes, so no row passes a length greater than the real size.
        EXPECT_EQ(GetLocaleInfoA(r.lcid, r.item, buffer, r.length), 0);
        EXPECT_EQ(GetLastError(), r.error);
    }
    // A Unicode-only locale and LOCALE_USE_CP_ACP read in the ANSI code page.
    EXPECT_GT(GetLocaleInfoA(0x439, LOCALE_SENGLISHLANGUAGENAME, buffer, sizeof buffer), 0);
    // The items table shows 0 as the ANSI code page of hi-IN, so there is no code page of its own
    // to convert with. The English name is plain ASCII and arrives unchanged.
    EXPECT_STREQ(buffer, "Hindi");
    // The same LCID was refused in the table above because of its code page 1251.
    // LOCALE_USE_CP_ACP takes that page out of the request, so the call now succeeds.
    EXPECT_GT(GetLocaleInfoA(0x419, LOCALE_SENGLISHLANGUAGENAME | LOCALE_USE_CP_ACP, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Russian");
}

}  // namespace
