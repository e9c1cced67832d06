// GetCalendarInfoW and GetCalendarInfoEx, the calendar enumerations, EnumTimeFormatsW/Ex and
// GetNLSVersionEx: one row per rule with its error, calendars of six locales.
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

struct CalendarCase {
    const char* what;
    const char16_t* locale;
    CALID calendar;
    CALTYPE item;
    const char16_t* text;  // null: a number through the value output, or a failure
    DWORD number;
    int result;
    DWORD error;
};

TEST(GetCalendarInfo, Items) {
    constexpr CALTYPE NUMBER = CAL_RETURN_NUMBER;
    const CalendarCase cases[] = {
        {"short date", u"en-US", CAL_GREGORIAN, CAL_SSHORTDATE, u"M/d/yyyy", 0, 9, UNTOUCHED},
        {"calendar outside the list", u"en-US", CAL_GREGORIAN_US, CAL_SSHORTDATE, nullptr, 0, 0,
         ERROR_INVALID_PARAMETER},
        {"two-digit year of any calendar", u"en-US", CAL_GREGORIAN_US, CAL_ITWODIGITYEARMAX, u"2049", 0, 5, UNTOUCHED},
        {"two-digit year as a number", u"en-US", CAL_GREGORIAN, CAL_ITWODIGITYEARMAX | NUMBER, nullptr, 2049, 2,
         UNTOUCHED},
        {"calendar id", u"en-US", CAL_GREGORIAN, CAL_ICALINTVALUE, u"1", 0, 2, UNTOUCHED},
        {"calendar name", u"en-US", CAL_GREGORIAN, CAL_SCALNAME, u"Gregorian Calendar", 0, 19, UNTOUCHED},
        {"no year offset for calendar 1", u"en-US", CAL_GREGORIAN, CAL_IYEAROFFSETRANGE | NUMBER, nullptr, 0, 2,
         UNTOUCHED},
        {"Monday", u"en-US", CAL_GREGORIAN, CAL_SDAYNAME1, u"Monday", 0, 7, UNTOUCHED},
        {"Sunday", u"en-US", CAL_GREGORIAN, CAL_SDAYNAME7, u"Sunday", 0, 7, UNTOUCHED},
        {"abbreviated Sunday", u"en-US", CAL_GREGORIAN, CAL_SABBREVDAYNAME7, u"Sun", 0, 4, UNTOUCHED},
        {"shortest Monday", u"en-US", CAL_GREGORIAN, CAL_SSHORTESTDAYNAME1, u"Mo", 0, 3, UNTOUCHED},
        {"January", u"en-US", CAL_GREGORIAN, CAL_SMONTHNAME1, u"January", 0, 8, UNTOUCHED},
        {"month 13", u"en-US", CAL_GREGORIAN, CAL_SMONTHNAME13, u"", 0, 1, UNTOUCHED},
        {"abbreviated December", u"en-US", CAL_GREGORIAN, CAL_SABBREVMONTHNAME1 + 11, u"Dec", 0, 4, UNTOUCHED},
        {"Polish genitive January", u"pl-PL", CAL_GREGORIAN, CAL_SMONTHNAME1 | CAL_RETURN_GENITIVE_NAMES,
         u"stycznia", 0, 9, UNTOUCHED},
        {"Polish nominative January", u"pl-PL", CAL_GREGORIAN, CAL_SMONTHNAME1, u"stycze\u0144", 0, 8, UNTOUCHED},
        {"year-month", u"en-US", CAL_GREGORIAN, CAL_SYEARMONTH, u"MMMM yyyy", 0, 10, UNTOUCHED},
        {"month-day", u"en-US", CAL_GREGORIAN, CAL_SMONTHDAY, u"MMMM d", 0, 7, UNTOUCHED},
        {"Gregorian era", u"en-US", CAL_GREGORIAN, CAL_SERASTRING, u"AD", 0, 3, UNTOUCHED},
        {"Gregorian abbreviated era", u"en-US", CAL_GREGORIAN, CAL_SABBREVERASTRING, u"AD", 0, 3, UNTOUCHED},
        {"newest Japanese era", u"ja-JP", CAL_JAPAN, CAL_SERASTRING, u"\u4EE4\u548C", 0, 3, UNTOUCHED},
        {"newest Japanese era abbreviated", u"ja-JP", CAL_JAPAN, CAL_SABBREVERASTRING, u"\u4EE4\u548C", 0, 3,
         UNTOUCHED},
        {"Japanese eras on the Gregorian calendar", u"ja-JP", CAL_GREGORIAN, CAL_SERASTRING, u"\u897F\u66A6", 0, 3,
         UNTOUCHED},
        {"Japanese era starts 2019", u"ja-JP", CAL_JAPAN, CAL_IYEAROFFSETRANGE | NUMBER, nullptr, 2019, 2,
         UNTOUCHED},
        {"Japanese era as text", u"ja-JP", CAL_JAPAN, CAL_IYEAROFFSETRANGE, u"2019", 0, 5, UNTOUCHED},
        {"Taiwan year offset", u"zh-TW", CAL_TAIWAN, CAL_IYEAROFFSETRANGE | NUMBER, nullptr, 1912, 2, UNTOUCHED},
        {"Thai year offset (negative)", u"th-TH", CAL_THAI, CAL_IYEAROFFSETRANGE | NUMBER, nullptr, 543, 2,
         UNTOUCHED},
        {"Hebrew without eras", u"he-IL", CAL_HEBREW, CAL_IYEAROFFSETRANGE | NUMBER, nullptr, 0, 2, UNTOUCHED},
        // No record of the data names a substitute for calendar 6 or 22: each stays itself.
        {"Hijri in the list", u"ar-SA", CAL_HIJRI, CAL_ICALINTVALUE | NUMBER, nullptr, 6, 2, UNTOUCHED},
        {"Um Al Qura first", u"ar-SA", CAL_UMALQURA, CAL_ICALINTVALUE, u"23", 0, 3, UNTOUCHED},
        {"Hebrew in the list", u"he-IL", CAL_HEBREW, CAL_ICALINTVALUE, u"8", 0, 2, UNTOUCHED},
        {"Thai calendar of th-TH", u"th-TH", CAL_THAI, CAL_ICALINTVALUE, u"7", 0, 2, UNTOUCHED},
        {"number request with a buffer", u"en-US", CAL_GREGORIAN, CAL_ITWODIGITYEARMAX | NUMBER, nullptr, 0, 0,
         ERROR_INVALID_PARAMETER},
        {"item 0", u"en-US", CAL_GREGORIAN, 0, nullptr, 0, 0, ERROR_INVALID_FLAGS},
        {"item 59", u"en-US", CAL_GREGORIAN, 59, nullptr, 0, 0, ERROR_INVALID_FLAGS},
        {"text item as a number", u"en-US", CAL_GREGORIAN, CAL_SSHORTDATE | NUMBER, nullptr, 0, 0,
         ERROR_INVALID_FLAGS},
        {"calendar 0", u"en-US", 0, CAL_ITWODIGITYEARMAX, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
        {"calendar 24", u"en-US", 24, CAL_ITWODIGITYEARMAX, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
        {"unknown locale", u"xx-YY", CAL_GREGORIAN, CAL_SSHORTDATE, nullptr, 0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const CalendarCase& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[64] = {};
        DWORD value = 0xCCCC;
        const bool number = (c.item & CAL_RETURN_NUMBER) && c.error != ERROR_INVALID_PARAMETER;
        SetLastError(UNTOUCHED);
        int r = number ? GetCalendarInfoEx(c.locale, c.calendar, nullptr, c.item, nullptr, 0, &value)
                       : GetCalendarInfoEx(c.locale, c.calendar, nullptr, c.item, buffer, 64, nullptr);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.result && c.text) {
            EXPECT_EQ(std::u16string(buffer), std::u16string(c.text)) << narrow(buffer);
        }
        if (number && c.result) {
            EXPECT_EQ(value, c.number);
        }
    }
}

TEST(GetCalendarInfo, ArgumentChecks) {
    WCHAR buffer[16];
    DWORD value = 0;
    struct Check {
        const char* what;
        int (*call)(WCHAR*, DWORD*);
        int result;
        DWORD error;
    };
    const Check checks[] = {
        {"number: a length", [](WCHAR*, DWORD* v) {
             return GetCalendarInfoW(0x409, 1, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER, nullptr, 4, v);
         }, 0, ERROR_INVALID_PARAMETER},
        {"number: no value output", [](WCHAR*, DWORD*) {
             return GetCalendarInfoW(0x409, 1, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER, nullptr, 0, nullptr);
         }, 0, ERROR_INVALID_PARAMETER},
        {"text: a value output", [](WCHAR* b, DWORD* v) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, b, 16, v); },
         0, ERROR_INVALID_PARAMETER},
        {"negative length", [](WCHAR* b, DWORD*) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, b, -1, nullptr); },
         0, ERROR_INVALID_PARAMETER},
        {"null buffer with a length",
         [](WCHAR*, DWORD*) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, nullptr, 4, nullptr); }, 0,
         ERROR_INVALID_PARAMETER},
        {"one unit short", [](WCHAR* b, DWORD*) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, b, 8, nullptr); },
         0, ERROR_INSUFFICIENT_BUFFER},
        {"size query", [](WCHAR*, DWORD*) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, nullptr, 0, nullptr); },
         9, UNTOUCHED},
        {"exact size", [](WCHAR* b, DWORD*) { return GetCalendarInfoW(0x409, 1, CAL_SSHORTDATE, b, 9, nullptr); }, 9,
         UNTOUCHED},
        {"unknown LCID", [](WCHAR* b, DWORD*) { return GetCalendarInfoW(0x1234, 1, CAL_SSHORTDATE, b, 16, nullptr); },
         0, ERROR_INVALID_PARAMETER},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(c.call(buffer, &value), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Calls that must return FALSE with their error.
struct Refusal {
    const char* what;
    BOOL (*call)();
    DWORD error;
};

template <size_t N>
void expect_refusals(const Refusal (&refusals)[N]) {
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(r.call());
        EXPECT_EQ(GetLastError(), r.error);
    }
}

struct Seen {
    std::vector<std::u16string> texts;
    std::vector<CALID> calendars;
    size_t stop_after = 1000;
};

Seen* current = nullptr;

BOOL WINAPI collect_calendar(LPWSTR text, CALID calendar) {
    current->texts.push_back(text);
    current->calendars.push_back(calendar);
    return current->texts.size() < current->stop_after;
}

BOOL WINAPI collect_calendar_ex(LPWSTR text, CALID calendar, LPWSTR reserved, LPARAM parameter) {
    auto* seen = reinterpret_cast<Seen*>(parameter);
    EXPECT_EQ(reserved, nullptr);
    seen->texts.push_back(text);
    seen->calendars.push_back(calendar);
    return TRUE;
}

TEST(EnumCalendarInfo, Walks) {
    Seen seen;
    current = &seen;
    EXPECT_TRUE(EnumCalendarInfoExW(collect_calendar, 0x411, ENUM_ALL_CALENDARS, CAL_ICALINTVALUE | CAL_RETURN_NUMBER));
    EXPECT_EQ(seen.texts, (std::vector<std::u16string>{u"1", u"3"}));
    EXPECT_EQ(seen.calendars, (std::vector<CALID>{1, 3}));

    Seen ex;
    EXPECT_TRUE(EnumCalendarInfoExEx(collect_calendar_ex, u"ja-JP", CAL_JAPAN, nullptr, CAL_SERASTRING,
                                     reinterpret_cast<LPARAM>(&ex)));
    EXPECT_EQ(ex.texts, (std::vector<std::u16string>{u"\u4EE4\u548C"}));

    Seen stopped;
    stopped.stop_after = 1;
    current = &stopped;
    EXPECT_TRUE(EnumCalendarInfoExW(collect_calendar, 0x411, ENUM_ALL_CALENDARS, CAL_SCALNAME));
    EXPECT_EQ(stopped.texts.size(), 1u);
}

// A failure before any callback has run is the call's failure, with the engine's error.
TEST(EnumCalendarInfo, Refusals) {
    Seen seen;
    current = &seen;
    const Refusal refusals[] = {
        {"unknown LCID", [] { return EnumCalendarInfoExW(collect_calendar, 0x1234, 1, CAL_SSHORTDATE); },
         ERROR_INVALID_PARAMETER},
        {"null callback", [] { return EnumCalendarInfoExW(nullptr, 0x409, 1, CAL_SSHORTDATE); },
         ERROR_INVALID_PARAMETER},
        {"calendar above 23", [] { return EnumCalendarInfoExW(collect_calendar, 0x409, 24, CAL_SSHORTDATE); },
         ERROR_INVALID_PARAMETER},
        {"calendar outside the list", [] { return EnumCalendarInfoExW(collect_calendar, 0x409, 3, CAL_SSHORTDATE); },
         ERROR_INVALID_PARAMETER},
        {"bad item", [] { return EnumCalendarInfoExW(collect_calendar, 0x409, ENUM_ALL_CALENDARS, 0); },
         ERROR_INVALID_FLAGS},
        {"Ex: unknown name",
         [] { return EnumCalendarInfoExEx(collect_calendar_ex, u"xx-YY", 1, nullptr, CAL_SSHORTDATE, 0); },
         ERROR_INVALID_PARAMETER},
        {"Ex: null callback", [] { return EnumCalendarInfoExEx(nullptr, u"en-US", 1, nullptr, CAL_SSHORTDATE, 0); },
         ERROR_INVALID_PARAMETER},
    };
    expect_refusals(refusals);
    EXPECT_TRUE(seen.texts.empty());
}

std::vector<std::u16string>* formats = nullptr;

BOOL WINAPI collect_format(LPWSTR format) {
    formats->push_back(format);
    return TRUE;
}

BOOL WINAPI collect_first_format(LPWSTR format, LPARAM parameter) {
    reinterpret_cast<std::vector<std::u16string>*>(parameter)->push_back(format);
    return FALSE;
}

TEST(EnumTimeFormats, Lists) {
    std::vector<std::u16string> seen;
    formats = &seen;
    EXPECT_TRUE(EnumTimeFormatsW(collect_format, 0x409, 0));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"h:mm:ss tt", u"HH:mm:ss"}));
    seen.clear();
    EXPECT_TRUE(EnumTimeFormatsW(collect_format, 0x409, TIME_NOSECONDS | LOCALE_USE_CP_ACP));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"h:mm tt", u"HH:mm"}));
    std::vector<std::u16string> first;
    EXPECT_TRUE(EnumTimeFormatsEx(collect_first_format, u"de-DE", 0, reinterpret_cast<LPARAM>(&first)));
    EXPECT_EQ(first, (std::vector<std::u16string>{u"HH:mm:ss"}));
    const Refusal refusals[] = {
        {"null callback", [] { return EnumTimeFormatsW(nullptr, 0x409, 0); }, ERROR_INVALID_PARAMETER},
        {"unknown LCID", [] { return EnumTimeFormatsW(collect_format, 0x1234, 0); }, ERROR_INVALID_PARAMETER},
        {"flag 1", [] { return EnumTimeFormatsW(collect_format, 0x409, 1); }, ERROR_INVALID_PARAMETER},
        {"Ex: unknown name",
         [] { return EnumTimeFormatsEx(collect_first_format, u"xx-YY", 0, 0); },
         ERROR_INVALID_PARAMETER},
    };
    expect_refusals(refusals);
}

TEST(GetNLSVersionEx, Fields) {
    NLSVERSIONINFOEX info = {};
    info.dwNLSVersionInfoSize = sizeof info;
    SetLastError(UNTOUCHED);
    ASSERT_TRUE(GetNLSVersionEx(COMPARE_STRING, u"en-US", &info));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(info.dwNLSVersion, 0x60502u);
    EXPECT_EQ(info.dwDefinedVersion, 0x60502u);
    EXPECT_EQ(info.dwEffectiveId, 0x409u);
    NLSVERSIONINFOEX neutral = {};
    neutral.dwNLSVersionInfoSize = sizeof neutral;
    ASSERT_TRUE(GetNLSVersionEx(COMPARE_STRING, u"en", &neutral));
    EXPECT_EQ(neutral.dwEffectiveId, 0x409u);
    EXPECT_EQ(std::memcmp(&neutral.guidCustomVersion, &info.guidCustomVersion, sizeof(GUID)), 0);
    NLSVERSIONINFOEX phone_book = {}, dictionary = {};
    phone_book.dwNLSVersionInfoSize = dictionary.dwNLSVersionInfoSize = sizeof phone_book;
    ASSERT_TRUE(GetNLSVersionEx(COMPARE_STRING, u"de-DE_phoneb", &phone_book));
    ASSERT_TRUE(GetNLSVersionEx(COMPARE_STRING, u"de-DE", &dictionary));
    EXPECT_EQ(phone_book.dwEffectiveId, 0x10407u);
    EXPECT_NE(std::memcmp(&phone_book.guidCustomVersion, &dictionary.guidCustomVersion, sizeof(GUID)), 0);
    // The short form fills only the two versions.
    NLSVERSIONINFOEX short_form = {};
    short_form.dwNLSVersionInfoSize = 12;
    short_form.dwEffectiveId = 0xCCCC;
    ASSERT_TRUE(GetNLSVersionEx(COMPARE_STRING, u"en-US", &short_form));
    EXPECT_EQ(short_form.dwNLSVersion, 0x60502u);
    EXPECT_EQ(short_form.dwEffectiveId, 0xCCCCu);
    struct Refusal {
        const char* what;
        NLS_FUNCTION function;
        const char16_t* name;
        DWORD size;
        bool null_information;
        DWORD error;
    };
    const Refusal refusals[] = {
        {"function 2", 2, u"en-US", 32, false, ERROR_INVALID_FLAGS},
        {"null information", COMPARE_STRING, u"en-US", 0, true, ERROR_INVALID_PARAMETER},
        {"size 16", COMPARE_STRING, u"en-US", 16, false, ERROR_INSUFFICIENT_BUFFER},
        {"size 0", COMPARE_STRING, u"en-US", 0, false, ERROR_INSUFFICIENT_BUFFER},
        {"unknown name", COMPARE_STRING, u"xx-YY", 32, false, ERROR_INVALID_PARAMETER},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        NLSVERSIONINFOEX v = {};
        v.dwNLSVersionInfoSize = r.size;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetNLSVersionEx(r.function, r.name, r.null_information ? nullptr : &v));
        EXPECT_EQ(GetLastError(), r.error);
    }
}

}  // namespace
