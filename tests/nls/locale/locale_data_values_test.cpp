// The generated locale and calendar records against what their inputs say:
// numbers, pictures, names and calendars of a sample of locales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/nls_internal.h"

namespace {

using namespace velmora::nls;

std::u16string str(pool_text s) { return std::u16string(s.text, s.length); }

// Returns null for an unknown name. The table-driven tests check for that, while the others pass
// the result straight on, so they must use names that the table holds.
const BYTE* record(const char16_t* name) {
    locale_match m{};
    if (!find_locale_by_name(name, &m)) return nullptr;
    return m.record;
}

// Expands a pool list into strings. A reference of 0 has a count of 0 and gives an empty vector.
// Tests then use at(), which throws on a list that is too short instead of reading past its end.
std::vector<std::u16string> list(const BYTE* r, DWORD offset) {
    std::vector<std::u16string> out;
    DWORD ref = record_u32(r, offset);
    for (DWORD i = 0; i < pool_list_count(ref); ++i) out.push_back(str(pool_list_entry(ref, i)));
    return out;
}

// Copies just the counted words; the NUL word that follows the list in the pool is left out.
std::vector<WORD> words(const BYTE* r, DWORD offset) {
    word_list w = pool_words(record_u32(r, offset));
    return std::vector<WORD>(w.words, w.words + w.count);
}

// One string field of one locale. The offset is the field's place in the record and also appears
// in the trace, as a number, to tell apart the rows of one locale.
struct TextField {
    const char16_t* locale;
    DWORD offset;
    const char16_t* expected;
};

TEST(LocaleRecords, TextFields) {
    // The rows mix specific locales, neutral ones and the invariant one. A neutral locale borrows
    // the sort locale of a specific one: en names en-US and zh-Hant names zh-TW. An empty expected
    // text, as for the positive sign of en-US, is a stored value and not a failed read.
    const TextField cases[] = {
        {u"en-US", field::DECIMAL, u"."},
        {u"en-US", field::THOUSANDS, u","},
        {u"en-US", field::LIST_SEPARATOR, u","},
        {u"en-US", field::NEGATIVE_SIGN, u"-"},
        {u"en-US", field::POSITIVE_SIGN, u""},
        {u"en-US", field::AM, u"AM"},
        {u"en-US", field::PM, u"PM"},
        {u"en-US", field::ERA, u"AD"},
        {u"en-US", field::ABBREV_ERA, u"AD"},
        {u"en-US", field::CURRENCY, u"$"},
        {u"en-US", field::INTL_SYMBOL, u"USD"},
        {u"en-US", field::ISO639, u"en"},
        {u"en-US", field::ISO3166, u"US"},
        {u"en-US", field::ISO3166_3, u"USA"},
        {u"en-US", field::ABBREV_LANGUAGE, u"ENU"},
        {u"en-US", field::ENGLISH_DISPLAY, u"English (United States)"},
        {u"en-US", field::PARENT, u"en"},
        {u"en-US", field::SORT_LOCALE, u"en-US"},
        {u"en-US", field::SCRIPTS, u"Latn;"},
        {u"en", field::PARENT, u""},
        {u"en", field::SORT_LOCALE, u"en-US"},
        {u"zh-Hant", field::SORT_LOCALE, u"zh-TW"},
        {u"de-DE", field::DECIMAL, u","},
        {u"de-DE", field::THOUSANDS, u"."},
        {u"de-DE", field::LIST_SEPARATOR, u";"},
        {u"de-DE", field::CURRENCY, u"\u20AC"},
        {u"de-DE", field::PARENT, u"de"},
        {u"de-DE", field::NATIVE_LANGUAGE, u"Deutsch"},
        {u"de-DE", field::ENGLISH_COUNTRY, u"Germany"},
        {u"", field::NAME, u""},
        {u"", field::ENGLISH_DISPLAY, u"Invariant Language (Invariant Country)"},
        {u"", field::INTL_SYMBOL, u"XDR"},
    };
    for (const TextField& c : cases) {
        SCOPED_TRACE(std::string(c.locale, c.locale + std::char_traits<char16_t>::length(c.locale)) + " @" +
                     std::to_string(c.offset));
        const BYTE* r = record(c.locale);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(str(record_string(r, c.offset)), c.expected);
    }
}

// One 16-bit field of one locale. The expected value is a DWORD, but the record is read with
// record_u16, so wider fields do not belong in this table.
struct NumberField {
    const char16_t* locale;
    DWORD offset;
    DWORD expected;
};

TEST(LocaleRecords, NumberFields) {
    // For a neutral locale the two language fields differ: en has 0x9 as its own and 0x409, that
    // of en-US, as its default. For en-US both are 0x409.
    const NumberField cases[] = {
        {u"en-US", field::LANGUAGE, 0x409},
        {u"en-US", field::DEFAULT_LANGUAGE, 0x409},
        {u"en-US", field::SPECIFIC, 1},
        {u"en-US", field::DIGITS, 2},
        {u"en-US", field::FIRST_DAY_OF_WEEK, 0},
        {u"en-US", field::ANSI_CODE_PAGE, 1252},
        {u"en-US", field::OEM_CODE_PAGE, 437},
        {u"en-US", field::EBCDIC_CODE_PAGE, 37},
        {u"en-US", field::MEASURE, 1},
        {u"en-US", field::PAPER_SIZE, 1},
        {u"en-US", field::COUNTRY_CODE, 1},
        {u"en-US", field::POSITIVE_CURRENCY, 0},
        {u"en-US", field::CURRENCY_DIGITS, 2},
        {u"en", field::SPECIFIC, 0},
        {u"en", field::LANGUAGE, 0x9},
        {u"en", field::DEFAULT_LANGUAGE, 0x409},
        {u"de-DE", field::FIRST_DAY_OF_WEEK, 1},
        {u"de-DE", field::FIRST_WEEK_OF_YEAR, 2},
        {u"de-DE", field::MEASURE, 0},
        {u"de-DE", field::PAPER_SIZE, 9},
        {u"de-DE", field::POSITIVE_CURRENCY, 3},
        {u"de-DE", field::COUNTRY_CODE, 49},
        {u"ja-JP", field::ANSI_CODE_PAGE, 932},
        {u"ja-JP", field::CURRENCY_DIGITS, 0},
        {u"ar-SA", field::READING_LAYOUT, 1},
        {u"", field::LANGUAGE, 0x7F},
    };
    for (const NumberField& c : cases) {
        SCOPED_TRACE(std::string(c.locale, c.locale + std::char_traits<char16_t>::length(c.locale)) + " @" +
                     std::to_string(c.offset));
        const BYTE* r = record(c.locale);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(record_u16(r, c.offset), c.expected);
    }
    // The geographic identifier is read as 32 bits, so it is checked apart from the 16-bit rows.
    EXPECT_EQ(record_u32(record(u"en-US"), field::GEO_IDENTIFIER), 244u);
    EXPECT_EQ(record_u32(record(u"de-DE"), field::GEO_IDENTIFIER), 94u);
}

TEST(LocaleRecords, Pictures) {
    const BYTE* en = record(u"en-US");
    using V = std::vector<std::u16string>;
    // Where the whole list is compared, an added or reordered picture fails the test. Where only
    // at(0) is compared, just the first picture is fixed and others may follow it.
    EXPECT_EQ(list(en, field::TIME_FORMATS), (V{u"h:mm:ss tt", u"HH:mm:ss"}));
    EXPECT_EQ(list(en, field::SHORT_TIMES), (V{u"h:mm tt", u"HH:mm"}));
    EXPECT_EQ(list(en, field::SHORT_DATES).at(0), u"M/d/yyyy");
    EXPECT_EQ(list(en, field::LONG_DATES).at(0), u"dddd, MMMM d, yyyy");
    EXPECT_EQ(list(en, field::YEAR_MONTHS), (V{u"MMMM yyyy"}));
    EXPECT_EQ(list(en, field::MONTH_DAYS), (V{u"MMMM d"}));
    EXPECT_EQ(list(record(u"de-DE"), field::SHORT_DATES).at(0), u"dd.MM.yyyy");
    EXPECT_EQ(list(record(u"de-DE"), field::TIME_FORMATS).at(0), u"HH:mm:ss");
    // Literal text stays quoted: Spanish "d 'de' MMMM 'de' y".
    EXPECT_EQ(list(record(u"es-ES"), field::LONG_DATES).at(1), u"d 'de' MMMM 'de' yyyy");
    // No picture keeps a narrow or non-breaking space before the AM/PM marker.
    locale_block t = locale_table();
    // Runs over every record, not just the sample locales.
    for (DWORD i = 0; i < t.record_count; ++i) {
        const BYTE* r = locale_record(i);
        for (DWORD offset : {field::TIME_FORMATS, field::SHORT_TIMES})
            for (const auto& p : list(r, offset)) {
                auto at = p.find(u"tt");
                // Looks at the unit before the first "tt" only. The test for at > 0 keeps the
                // index valid when the marker opens the picture, since at - 1 would wrap around.
                if (at != std::u16string::npos && at > 0) { EXPECT_NE(p[at - 1], u'\u202F') << i; }
                if (at != std::u16string::npos && at > 0) { EXPECT_NE(p[at - 1], u'\u00A0') << i; }
            }
    }
}

TEST(LocaleRecords, Grouping) {
    EXPECT_EQ(words(record(u"en-US"), field::GROUPING), (std::vector<WORD>{3}));
    // A group of three digits, then groups of two, as in 12,34,567.
    EXPECT_EQ(words(record(u"hi-IN"), field::GROUPING), (std::vector<WORD>{3, 2}));
    // The grouping word list is followed by a NUL word.
    word_list w = pool_words(record_u32(record(u"hi-IN"), field::GROUPING));
    // Reads one word past the count, which is valid only because the pool stores the terminator
    // there.
    EXPECT_EQ(w.words[w.count], 0);
}

TEST(LocaleRecords, DayAndMonthNames) {
    const BYTE* en = record(u"en-US");
    EXPECT_EQ(list(en, field::DAY_NAMES).at(0), u"Sunday");
    EXPECT_EQ(list(en, field::DAY_NAMES).at(6), u"Saturday");
    EXPECT_EQ(list(en, field::ABBREV_DAY_NAMES).at(1), u"Mon");
    EXPECT_EQ(list(en, field::SHORTEST_DAY_NAMES).at(0), u"Su");
    // Twelve months and a thirteenth entry, which is present even for a calendar year of twelve
    // months.
    EXPECT_EQ(list(en, field::MONTH_NAMES).size(), 13u);
    // A reference of 0 means that the locale has no separate genitive names, as opposed to a list
    // of empty ones.
    EXPECT_EQ(record_u32(en, field::GENITIVE_MONTHS), 0u);

    const BYTE* pl = record(u"pl-PL");
    EXPECT_EQ(list(pl, field::MONTH_NAMES).at(0), u"stycze\u0144");
    // Must be checked before the list is read: with a reference of 0 the list would be empty and
    // at(0) would throw.
    ASSERT_NE(record_u32(pl, field::GENITIVE_MONTHS), 0u);
    EXPECT_EQ(list(pl, field::GENITIVE_MONTHS).at(0), u"stycznia");
    EXPECT_EQ(list(pl, field::GENITIVE_MONTHS).size(), 13u);
}

// Follows PARENT from every record until the name is empty, for example en-US, then en, then the
// invariant locale. Each parent must itself be a name the lookup finds. A failure prints the index
// of the record the chain started from, not of the one it broke at.
TEST(LocaleRecords, ParentChainsEndAtTheInvariantLocale) {
    locale_block t = locale_table();
    for (DWORD i = 0; i < t.record_count; ++i) {
        const BYTE* r = locale_record(i);
        int steps = 0;
        while (record_string(r, field::NAME).length != 0) {
            std::u16string parent = str(record_string(r, field::PARENT));
            locale_match m{};
            ASSERT_TRUE(find_locale_by_name(parent.c_str(), &m)) << i;
            r = m.record;
            // Bounds the walk, so a cycle of parents fails instead of looping forever. Nine steps
            // are allowed and the tenth fails.
            ASSERT_LT(++steps, 10) << i;
        }
    }
}

// Eras are stored newest first, but era names are ordered by era number, so the two lists run in
// opposite directions: era 5 is entry 0 of the eras and entry 4 of the names.
TEST(CalendarRecords, JapaneseEras) {
    const BYTE* ja = record(u"ja-JP");
    std::vector<WORD> calendars = words(ja, field::CALENDARS);
    EXPECT_NE(std::find(calendars.begin(), calendars.end(), 3), calendars.end());
    EXPECT_NE(std::find(calendars.begin(), calendars.end(), 1), calendars.end());

    const BYTE* japan = calendar_record(3);
    ASSERT_NE(japan, nullptr);
    EXPECT_EQ(record_u16(japan, calendar_field::ID), 3);
    EXPECT_EQ(record_u16(japan, calendar_field::TWO_DIGIT_YEAR_MAX), 99);
    DWORD eras = record_u32(japan, calendar_field::ERAS);
    ASSERT_EQ(pool_list_count(eras), 5u);
    word_list newest = pool_words(pool_list_ref(eras, 0));
    // Fatal, because the next line copies six words from the list.
    ASSERT_EQ(newest.count, 6u);
    // Era number, start year, month and day, then the offset to the Gregorian year and the first
    // year of the era. Year 1 of era 5 is 1 + 2018 = 2019, which matches the start year.
    EXPECT_EQ(std::vector<WORD>(newest.words, newest.words + 6), (std::vector<WORD>{5, 2019, 5, 1, 2018, 1}));
    word_list oldest = pool_words(pool_list_ref(eras, 4));
    // The same layout for era 1: 1 + 1867 = 1868.
    EXPECT_EQ(std::vector<WORD>(oldest.words, oldest.words + 6), (std::vector<WORD>{1, 1868, 10, 23, 1867, 1}));
    // Era names by era number - 1: the newest, Reiwa, is entry 4.
    DWORD names = record_u32(japan, calendar_field::ERA_NAMES);
    EXPECT_EQ(str(pool_list_entry(names, 4)), u"\u4EE4\u548C");
    EXPECT_EQ(str(pool_list_entry(names, 3)), u"\u5E73\u6210");
}

TEST(CalendarRecords, TwoDigitYearMaximaAndFormats) {
    // Pairs of calendar number and two-digit year maximum, each in the calendar's own years.
    // Calendar 7 has 2592, which is 2049 + 543, the same offset that its era record holds below.
    const std::pair<DWORD, WORD> maxima[] = {{1, 2049}, {2, 2049}, {4, 99}, {5, 4382}, {6, 1451}, {7, 2592},
                                             {8, 5810}, {13, 2049}, {16, 99}, {22, 1429}, {23, 1451}};
    for (auto [id, max] : maxima) {
        const BYTE* c = calendar_record(id);
        ASSERT_NE(c, nullptr) << id;
        // Calendars are fetched by number, so the number stored in the record must agree with the
        // one asked for.
        EXPECT_EQ(record_u16(c, calendar_field::ID), id);
        EXPECT_EQ(record_u16(c, calendar_field::TWO_DIGIT_YEAR_MAX), max) << id;
    }
    const BYTE* us = calendar_record(2);
    DWORD dates = record_u32(us, calendar_field::SHORT_DATES);
    EXPECT_EQ(str(pool_list_entry(dates, 0)), u"M/d/yyyy");
    EXPECT_EQ(str(pool_list_entry(dates, 1)), u"MMM d, yyyy");
    EXPECT_EQ(str(pool_list_entry(record_u32(us, calendar_field::YEAR_MONTHS), 0)), u"MMMM yyyy");
    for (DWORD id : {2u, 3u, 7u, 8u, 13u, 22u, 23u}) {
        const BYTE* c = calendar_record(id);
        EXPECT_EQ(pool_list_count(record_u32(c, calendar_field::SHORT_DATES)), 2u) << id;
        EXPECT_EQ(pool_list_count(record_u32(c, calendar_field::YEAR_MONTHS)), 1u) << id;
    }
    // Thai: one era, Gregorian year = era year - 543.
    word_list thai = pool_words(pool_list_ref(record_u32(calendar_record(7), calendar_field::ERAS), 0));
    // The pool holds unsigned words, so the negative offset is stored as 0xFDE1 (65536 - 543 =
    // 64993) and needs the cast to read as -543.
    EXPECT_EQ(static_cast<SHORT>(thai.words[4]), -543);
    // The first year of the era: 544 - 543 gives Gregorian year 1.
    EXPECT_EQ(thai.words[5], 544);
    // Calendar 1 has no era list at all, shown by a reference of 0.
    EXPECT_EQ(record_u32(calendar_record(1), calendar_field::ERAS), 0u);
}

}  // namespace
