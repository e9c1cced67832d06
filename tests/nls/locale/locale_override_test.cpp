// The user overrides of the default locale: each of the 32 values under
// Control Panel\International, values that are no override, the number parse, the host's
// registry value query entry and its answers, and what is never overridden.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "host/gateway.h"
#include "nls/locale/user_settings.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "support/support.h"

namespace {

using velmora::test::narrow;
using velmora::test::set_user_value;
using velmora::test::UNTOUCHED;
using velmora::test::w;

// Drives GetLocaleInfoW, GetLocaleInfoEx and EnumTimeFormatsEx against values written under the
// current user's registry key, comparing three views: the overridden default locale, the same item
// with LOCALE_NOUSEROVERRIDE, and another locale. The OVERRIDABLE table pairs items with value
// names; it feeds the broad test and also the cleanup. Cases write through set_text or
// set_user_value and mostly read through info, which turns a failure into text. The registry and
// the forced host result outlive a case, so TearDown must reset both.
constexpr char16_t INTERNATIONAL[] = u"Control Panel\\International";
// The last path component is three code points beyond the basic plane, so it takes six UTF-16
// units.
constexpr char16_t CURRENCIES_KEY[] = u"Control Panel\\International\\\U0001F30E\U0001F30F\U0001F30D";

struct Overridable {
    LCTYPE item;
    // Name of the registry value; key_of derives the key from it.
    const char16_t* value;
    // Selects the text written, and whether LOCALE_RETURN_NUMBER must succeed or fail with
    // ERROR_INVALID_FLAGS.
    bool numeric;
};

// Has 33 rows for 32 values, because iCurrDigits overrides both the local and the international
// digit count. TearDown clears only the values listed here, so a value that a case writes must
// have a row or it leaks into later cases.
const Overridable OVERRIDABLE[] = {
    {LOCALE_ICOUNTRY, u"iCountry", true},           {LOCALE_SLIST, u"sList", false},
    {LOCALE_IMEASURE, u"iMeasure", true},           {LOCALE_SDECIMAL, u"sDecimal", false},
    {LOCALE_STHOUSAND, u"sThousand", false},        {LOCALE_SGROUPING, u"sGrouping", false},
    {LOCALE_IDIGITS, u"iDigits", true},             {LOCALE_ILZERO, u"iLZero", true},
    {LOCALE_SNATIVEDIGITS, u"sNativeDigits", false}, {LOCALE_SCURRENCY, u"sCurrency", false},
    {LOCALE_SINTLSYMBOL, u"Currencies", false},     {LOCALE_SMONDECIMALSEP, u"sMonDecimalSep", false},
    {LOCALE_SMONTHOUSANDSEP, u"sMonThousandSep", false}, {LOCALE_SMONGROUPING, u"sMonGrouping", false},
    {LOCALE_ICURRDIGITS, u"iCurrDigits", true},     {LOCALE_IINTLCURRDIGITS, u"iCurrDigits", true},
    {LOCALE_ICURRENCY, u"iCurrency", true},         {LOCALE_INEGCURR, u"iNegCurr", true},
    {LOCALE_SSHORTDATE, u"sShortDate", false},      {LOCALE_SLONGDATE, u"sLongDate", false},
    {LOCALE_S1159, u"s1159", false},                {LOCALE_S2359, u"s2359", false},
    {LOCALE_SPOSITIVESIGN, u"sPositiveSign", false}, {LOCALE_SNEGATIVESIGN, u"sNegativeSign", false},
    {LOCALE_SSHORTTIME, u"sShortTime", false},      {LOCALE_STIMEFORMAT, u"sTimeFormat", false},
    {LOCALE_SYEARMONTH, u"sYearMonth", false},      {LOCALE_ICALENDARTYPE, u"iCalendarType", true},
    {LOCALE_IPAPERSIZE, u"iPaperSize", true},       {LOCALE_IFIRSTDAYOFWEEK, u"iFirstDayOfWeek", true},
    {LOCALE_IFIRSTWEEKOFYEAR, u"iFirstWeekOfYear", true}, {LOCALE_INEGNUMBER, u"iNegNumber", true},
    {LOCALE_IDIGITSUBSTITUTION, u"NumShape", true},
};

// Compares the characters, not the pointers, as equal literals need not share an address.
const char16_t* key_of(const char16_t* value) {
    return std::u16string(value) == u"Currencies" ? CURRENCIES_KEY : INTERNATIONAL;
}

// The byte count includes the terminator, without which the value would be no override: "42" is
// stored as (2 + 1) * 2 = 6 bytes.
void set_text(const char16_t* value, const std::u16string& text) {
    set_user_value(key_of(value), value, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Folds failure into the returned text, so one EXPECT_EQ covers both outcomes: a call that fails
// with ERROR_INVALID_FLAGS gives "(failed 1004)". The count includes the terminator, so an empty
// result still counts as success. The 100 units leave room for the longest override tested, 79
// units and a terminator.
std::u16string info(LCID lcid, LCTYPE item) {
    WCHAR buffer[100] = {};
    int n = GetLocaleInfoW(lcid, item, buffer, 100);
    return n > 0 ? std::u16string(buffer) : u"(failed " + w(std::to_string(GetLastError())) + u")";
}

// Each case starts without overrides: a REG_BINARY value is never one.
class LocaleOverride : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so neither a forced answer nor a leftover value reaches
    // the next case.
    void TearDown() override {
        velmora_control_force_host_result(velmora::host::ENTRY_LOCALE_REGISTRY_QUERY, 0, 0);
        for (const Overridable& o : OVERRIDABLE) set_user_value(key_of(o.value), o.value, REG_BINARY, nullptr, 0);
    }
};

TEST_F(LocaleOverride, EachValueOverridesTheDefaultLocaleOnly) {
    for (const Overridable& o : OVERRIDABLE) {
        SCOPED_TRACE(narrow(o.value));
        // Both references are read before the value is written, so the later comparisons show that
        // the write changed neither.
        const std::u16string record = info(0x409, o.item | LOCALE_NOUSEROVERRIDE);
        const std::u16string german = info(0x407, o.item);
        // 42 lies outside the normal range of items such as LOCALE_IMEASURE, yet is expected back
        // unchanged: overrides are not range-checked here.
        const std::u16string text = o.numeric ? u"42" : u"<" + std::u16string(o.value) + u">";
        set_text(o.value, text);
        EXPECT_EQ(info(0x409, o.item), text);
        EXPECT_EQ(info(LOCALE_USER_DEFAULT, o.item), text);
        EXPECT_EQ(info(0x409, o.item | LOCALE_NOUSEROVERRIDE), record);
        EXPECT_EQ(info(0x407, o.item), german);
        WCHAR buffer[100];
        // The returned length counts the terminator, so "42" gives 3.
        EXPECT_EQ(GetLocaleInfoEx(u"en-US", o.item, buffer, 100), static_cast<int>(text.size() + 1));
        if (o.numeric) {
            DWORD n = 0;
            // The number arrives as a DWORD spread over two WCHARs, hence the size and result of
            // 2; memcpy reads it without an aliasing or alignment problem.
            EXPECT_EQ(GetLocaleInfoW(0x409, o.item | LOCALE_RETURN_NUMBER, buffer, 2), 2);
            std::memcpy(&n, buffer, sizeof n);
            EXPECT_EQ(n, 42u);
        } else {
            SetLastError(UNTOUCHED);
            EXPECT_EQ(GetLocaleInfoW(0x409, o.item | LOCALE_RETURN_NUMBER, buffer, 2), 0);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
        }
        // Drops the override so that the next row is checked with its own value alone.
        set_user_value(key_of(o.value), o.value, REG_BINARY, nullptr, 0);
    }
}

TEST_F(LocaleOverride, ValuesThatAreNoOverride) {
    const std::u16string record = info(0x409, LOCALE_SDECIMAL);
    std::vector<char16_t> long_value(81, u'x');
    long_value.back() = 0;  // 162 bytes with its terminator
    // As UTF-16 units these four bytes are 7 and 0, a well-terminated string, so only the type
    // rules the value out.
    const DWORD dword = 7;
    struct Bad {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
    };
    const Bad bad[] = {
        {"odd size", REG_SZ, u",,", 3},
        {"no terminator", REG_SZ, u",,", 4},
        {"REG_DWORD", REG_DWORD, &dword, 4},
        {"162 bytes", REG_SZ, long_value.data(), 162},
        {"empty data", REG_SZ, u"", 0},
    };
    // Each row overwrites the same value, so no reset is needed in between.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        set_user_value(INTERNATIONAL, u"sDecimal", b.type, b.data, b.size);
        EXPECT_EQ(info(0x409, LOCALE_SDECIMAL), record);
    }
    // 160 bytes with the terminator is still an override.
    std::u16string longest(79, u'y');
    set_text(u"sDecimal", longest);
    EXPECT_EQ(info(0x409, LOCALE_SDECIMAL), longest);
}

// The accepted form is leading white space, an optional sign, then digits up to the end of the
// text; a sign without digits or a trailing blank fails. Numbers beyond the 32-bit signed range
// are clamped: 99999999999 gives 2147483647 and -99999999999 gives 0x80000000.
TEST_F(LocaleOverride, NumberParse) {
    struct Parse {
        const char* text;
        DWORD number;
        DWORD error;  // UNTOUCHED when parsed
    };
    const Parse rows[] = {
        {" +12", 12, UNTOUCHED},
        {"\t\n 7", 7, UNTOUCHED},
        {"-3", static_cast<DWORD>(-3), UNTOUCHED},
        {"12x", 0, ERROR_INVALID_FLAGS},
        {"12 ", 0, ERROR_INVALID_FLAGS},
        {"x", 0, ERROR_INVALID_FLAGS},
        {"+", 0, ERROR_INVALID_FLAGS},
        {"  ", 0, ERROR_INVALID_FLAGS},
        {"", 0, UNTOUCHED},
        {"99999999999", 2147483647u, UNTOUCHED},
        {"-99999999999", 0x80000000u, UNTOUCHED},
        {"2147483647", 2147483647u, UNTOUCHED},
    };
    for (const Parse& p : rows) {
        SCOPED_TRACE(p.text);
        set_text(u"iDigits", w(p.text));
        WCHAR buffer[2];
        // The sentinel shows that a successful call leaves the last error alone.
        SetLastError(UNTOUCHED);
        int r = GetLocaleInfoW(0x409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, buffer, 2);
        EXPECT_EQ(GetLastError(), p.error);
        if (p.error == UNTOUCHED) {
            EXPECT_EQ(r, 2);
            DWORD n = 0;
            std::memcpy(&n, buffer, sizeof n);
            EXPECT_EQ(n, p.number);
        } else {
            EXPECT_EQ(r, 0);
        }
        // Without a number request the text stands as it is.
        EXPECT_EQ(info(0x409, LOCALE_IDIGITS), w(p.text));
    }
}

// A negative currency mode outside 0-15 names no entry of the sign-position tables.
TEST_F(LocaleOverride, SignPositionsOfAnOverriddenCurrencyMode) {
    struct Row {
        const char* mode;
        LCTYPE item;
        const char16_t* expected;
    };
    // Mode 15 puts the amount in parentheses with the symbol after it and a space between, hence
    // negative sign position 0, precedes 0 and separated 1. Modes -1, 16 and the non-number x fail
    // for the position items, while the separation item answers 0 for -1.
    const Row rows[] = {
        {"-1", LOCALE_IPOSSIGNPOSN, u"(failed 1004)"},  {"-1", LOCALE_INEGSIGNPOSN, u"(failed 1004)"},
        {"-1", LOCALE_INEGSYMPRECEDES, u"(failed 1004)"}, {"16", LOCALE_IPOSSIGNPOSN, u"(failed 1004)"},
        {"-1", LOCALE_INEGSEPBYSPACE, u"0"},           {"15", LOCALE_IPOSSIGNPOSN, u"1"},
        {"15", LOCALE_INEGSIGNPOSN, u"0"},             {"15", LOCALE_INEGSYMPRECEDES, u"0"},
        {"15", LOCALE_INEGSEPBYSPACE, u"1"},           {"x", LOCALE_IPOSSIGNPOSN, u"(failed 1004)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.mode) + " item " + std::to_string(r.item));
        set_text(u"iNegCurr", w(r.mode));
        EXPECT_EQ(info(0x409, r.item), r.expected);
    }
    // Positive mode 3 is the amount, a space, then the symbol, so precedes is 0 and separated is
    // 1.
    set_text(u"iCurrency", u"3");
    EXPECT_EQ(info(0x409, LOCALE_IPOSSYMPRECEDES), u"0");
    EXPECT_EQ(info(0x409, LOCALE_IPOSSEPBYSPACE), u"1");
    EXPECT_EQ(info(0x409, LOCALE_IPOSSEPBYSPACE | LOCALE_NOUSEROVERRIDE), u"0");
}

// Items without a value of their own are worked out from the overridden picture: yyyy-MM-dd yields
// separator "-", order 2 (year first) and a day with leading zero.
TEST_F(LocaleOverride, DerivedItemsReadTheOverriddenSource) {
    set_text(u"sShortDate", u"yyyy-MM-dd");
    EXPECT_EQ(info(0x409, LOCALE_SDATE), u"-");
    EXPECT_EQ(info(0x409, LOCALE_IDATE), u"2");
    EXPECT_EQ(info(0x409, LOCALE_IDAYLZERO), u"1");
    EXPECT_EQ(info(0x409, LOCALE_SDATE | LOCALE_NOUSEROVERRIDE), u"/");
    // The quoted d is literal text, not a day field. The month therefore comes first, giving order
    // 0, and no separator between two fields can be found.
    set_text(u"sShortDate", u"'d'MM");
    EXPECT_EQ(info(0x409, LOCALE_SDATE), u"(failed 1004)");
    EXPECT_EQ(info(0x409, LOCALE_IDATE), u"0");
    set_text(u"sTimeFormat", u"HH' h 'mm");
    // The separator is whatever stands between the hour and minute fields, quotes included. The
    // quoted h is not an hour field, so HH alone decides on the 24-hour clock.
    EXPECT_EQ(info(0x409, LOCALE_STIME), u"' h '");
    EXPECT_EQ(info(0x409, LOCALE_ITIME), u"1");
}

// The entry's answers: 0 with a value that is no string, 50 and 234 lead to the second read;
// any other error means no override.
TEST_F(LocaleOverride, HostEntryAnswers) {
    const auto entry = velmora::host::ENTRY_LOCALE_REGISTRY_QUERY;
    set_text(u"sDecimal", u";");
    struct Answer {
        DWORD forced;
        const char16_t* expected;
    };
    const Answer answers[] = {{0, u";"}, {ERROR_NOT_SUPPORTED, u";"}, {ERROR_MORE_DATA, u";"}, {5, u"."}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.forced);
        // The counter is cumulative, so checks use differences. Each read adds exactly one call,
        // even where the value is then fetched by the second read.
        const std::uint64_t before = velmora_control_host_call_count(entry);
        velmora_control_force_host_result(entry, a.forced, 1);
        EXPECT_EQ(info(0x409, LOCALE_SDECIMAL), a.expected);
        EXPECT_EQ(velmora_control_host_call_count(entry), before + 1);
    }
    // Not asked for other locales nor with LOCALE_NOUSEROVERRIDE; asked afresh every time.
    const std::uint64_t before = velmora_control_host_call_count(entry);
    info(0x407, LOCALE_SDECIMAL);
    info(0x409, LOCALE_SDECIMAL | LOCALE_NOUSEROVERRIDE);
    // LOCALE_SNAME has no override value, so the entry is not asked even for the default locale.
    info(0x409, LOCALE_SNAME);
    EXPECT_EQ(velmora_control_host_call_count(entry), before);
    info(0x409, LOCALE_SDECIMAL);
    info(0x409, LOCALE_SDECIMAL);
    EXPECT_EQ(velmora_control_host_call_count(entry), before + 2);
}

// The parameter carries the address of the result vector. Returning TRUE keeps the enumeration
// going to the end.
BOOL WINAPI collect_format(LPWSTR format, LPARAM parameter) {
    reinterpret_cast<std::vector<std::u16string>*>(parameter)->push_back(format);
    return TRUE;
}

TEST_F(LocaleOverride, TimeFormatsStartWithTheOverride) {
    set_text(u"sTimeFormat", u"H.mm.ss");
    std::vector<std::u16string> seen;
    ASSERT_TRUE(EnumTimeFormatsEx(collect_format, u"en-US", 0, reinterpret_cast<LPARAM>(&seen)));
    // Stops the case before seen[1] could be read past the end.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], u"H.mm.ss");
    EXPECT_EQ(seen[1], u"HH:mm:ss");
}

}  // namespace
