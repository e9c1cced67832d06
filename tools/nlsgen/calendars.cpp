// The calendar records of the locale table (ids 1-23), from tables/calendars.tsv
// and the names ICU has for each calendar in its own locale.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>

#include "locale_gen.h"

namespace nlsgen {

namespace {

// Turns each row of calendars.tsv into one fixed-size calendar record, appended to `out` in id
// order. Names and patterns come from ICU for the row's locale, with fixed text for some ids, and
// go into the shared string pool. The record holds only the references the pool returned, so pool
// entries are made before the record is filled. Eras are parsed first because the newest era's
// number decides which ICU era names are taken.
struct Era {
    // In the order of the table text, number:year-month-day:offset:first_year, which is also the
    // order of the six words written to the pool.
    int number, year, month, day, offset, first_year;
};

// Entries are separated by '|' and "-" stands for none. "5:2019-5-1:2018:1" becomes number 5, date
// 2019-5-1, offset 2018, first year 1. The newest era must come first, since
// build_calendar_records takes the front entry's number as the highest.
std::vector<Era> parse_eras(const std::string& text) {
    std::vector<Era> eras;
    if (text == "-") return eras;
    std::size_t start = 0;
    // `<=` lets a trailing '|' produce one more, empty entry, which then fails the six-field scan
    // instead of passing unnoticed.
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        std::string e = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        Era era{};
        if (std::sscanf(e.c_str(), "%d:%d-%d-%d:%d:%d", &era.number, &era.year, &era.month, &era.day, &era.offset,
                        &era.first_year) != 6)
            fail("bad era in calendars.tsv: " + e);
        eras.push_back(era);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return eras;
}

// Returns exactly `take` entries, padding with empty strings past `count`, so positions stay fixed
// whatever number of names ICU has.
std::vector<std::u16string> symbols(const icu::UnicodeString* s, int32_t count, int32_t from, int32_t take) {
    std::vector<std::u16string> out;
    for (int32_t i = from; i < from + take; ++i) out.push_back(i < count ? to_u16(s[i]) : u"");
    return out;
}

}  // namespace

std::uint32_t build_calendar_records(const Inputs& in, StringPool& pool, Bytes& out) {
    auto rows = read_table(in, "calendars.tsv");
    std::uint32_t expected = 1;
    for (const Row& row : rows) {
        if (row.size() < 6) fail("short row in calendars.tsv");
        std::uint32_t id = static_cast<std::uint32_t>(std::atoi(row[0].c_str()));
        // Keeps the record for id n the nth one appended. A non-numeric id reads as 0 from atoi
        // and is caught here too.
        if (id != expected++) fail("calendars.tsv rows must run 1, 2, 3, ...");
        std::uint32_t two_digit_max = static_cast<std::uint32_t>(std::atoi(row[2].c_str()));
        icu::Locale loc(row[3].c_str());
        std::vector<Era> eras = parse_eras(row[4]);

        UErrorCode status = U_ZERO_ERROR;
        char type[32] = "gregorian";
        loc.getKeywordValue("calendar", type, sizeof type, status);
        // A locale without a calendar keyword leaves `type` empty, so the Gregorian name is put
        // back.
        if (U_FAILURE(status) || type[0] == 0) std::snprintf(type, sizeof type, "gregorian");
        // ICU calls do nothing when handed a failed status, so the keyword lookup's error must not
        // carry over.
        status = U_ZERO_ERROR;
        icu::DateFormatSymbols dfs(loc, type, status);
        if (U_FAILURE(status)) fail("no date symbols for " + row[3]);
        int32_t n = 0;
        using S = icu::DateFormatSymbols;
        const icu::UnicodeString* wide_eras = dfs.getEraNames(n);
        // Each getter overwrites `n`, so the two counts are saved separately; the abbreviated list
        // may be shorter.
        int32_t wide_count = n;
        const icu::UnicodeString* abbr_eras = dfs.getEras(n);
        int32_t abbr_count = n;

        // Era names are indexed by era number - 1. ICU numbers the eras of a
        // calendar from its first; the table's eras are the calendar's last ones.
        std::vector<std::u16string> era_names, era_abbr;
        if (!eras.empty()) {
            int32_t newest = eras.front().number;
            // Lines up the newest table era with ICU's last one: with 10 ICU eras and newest
            // number 5, the names come from indices 5 to 9. The -1 for id 5 is only a marker that
            // selects the literal name below.
            int32_t first_icu = (id == 5) ? -1 : wide_count - newest;  // Korea's Tangun era has no ICU calendar
            if (id != 5 && first_icu < 0) fail("calendar " + row[0] + " has fewer ICU eras than the table");
            // Runs to the newest number rather than the count of table eras, so a name's place in
            // the list is its era number - 1.
            for (int32_t k = 0; k < newest; ++k) {
                if (first_icu < 0) {
                    era_names.push_back(u"\uB2E8\uAE30");  // 단기, the Tangun era
                    era_abbr.push_back(u"\uB2E8\uAE30");
                } else {
                    era_names.push_back(to_u16(wide_eras[first_icu + k]));
                    era_abbr.push_back(to_u16(abbr_eras[first_icu + k < abbr_count ? first_icu + k : 0]));
                }
            }
        } else {
            // No eras: the one era name of the calendar (AD, AH, AM, AP ...).
            int32_t k = wide_count > 1 ? 1 : 0;
            // With two or more eras, index 1 is used, which passes over BC in the Gregorian list;
            // a single era sits at 0.
            if (wide_count > 0) era_names.push_back(to_u16(wide_eras[k]));
            if (abbr_count > 0) era_abbr.push_back(to_u16(abbr_eras[abbr_count > 1 ? 1 : 0]));
        }

        // A reference left at 0 means the record has no such entry. Id 1 keeps all of these at 0
        // and gets only its era names and native name.
        std::uint32_t short_dates = 0, year_months = 0, long_dates = 0, month_days = 0, eras_ref = 0;
        std::uint32_t days = 0, abbr_days = 0, months = 0, abbr_months = 0, shortest = 0, relative = 0;
        if (id != 1) {
            if (id >= 14 && id <= 21) {
                // All four fields share one list that holds a single empty string, so their
                // references point to a real list.
                short_dates = year_months = long_dates = month_days = pool.add_list({u""});
            } else if (id == 2) {
                short_dates = pool.add_list({u"M/d/yyyy", u"MMM d, yyyy"});
                year_months = pool.add_list({u"MMMM yyyy"});
                long_dates = pool.add_list({u"dddd, MMMM d, yyyy"});
                month_days = pool.add_list({u"MMMM d"});
            } else {
                std::u16string s1 = convert_pattern(date_pattern(loc, icu::DateFormat::kShort), YearForm::four_digits);
                std::u16string s2 = convert_pattern(date_pattern(loc, icu::DateFormat::kMedium), YearForm::four_digits);
                short_dates = pool.add_list({s1, s2});
                year_months = pool.add_list({convert_pattern(best_pattern(loc, u"yMMMM"), YearForm::four_digits)});
                long_dates = pool.add_list({convert_pattern(date_pattern(loc, icu::DateFormat::kFull), YearForm::four_digits)});
                month_days = pool.add_list({convert_pattern(best_pattern(loc, u"MMMMd"), YearForm::four_digits)});
            }
            // The getter stands in its own statement so that `n` is set before symbols() reads it;
            // inside one call the argument order would be unspecified.
            const icu::UnicodeString* s = dfs.getWeekdays(n, S::FORMAT, S::WIDE);
            // ICU numbers weekdays from 1, Sunday, and leaves index 0 unused.
            days = pool.add_list(symbols(s, n, 1, 7));
            s = dfs.getWeekdays(n, S::FORMAT, S::ABBREVIATED);
            abbr_days = pool.add_list(symbols(s, n, 1, 7));
            s = dfs.getWeekdays(n, S::FORMAT, S::SHORT);
            shortest = pool.add_list(symbols(s, n, 1, 7));
            s = dfs.getMonths(n, S::STANDALONE, S::WIDE);
            // Thirteen slots leave room for a leap month; a calendar with twelve months gets an
            // empty last entry.
            months = pool.add_list(symbols(s, n, 0, 13));
            s = dfs.getMonths(n, S::STANDALONE, S::ABBREVIATED);
            abbr_months = pool.add_list(symbols(s, n, 0, 13));
            relative = pool.add(convert_pattern(best_pattern(loc, u"MMMMEEEEd"), YearForm::four_digits));
            if (!eras.empty()) {
                std::vector<std::u16string> refs;  // list entries are word-list references
                std::vector<std::uint32_t> word_refs;
                // Fields are cut to 16 bits, so a negative offset such as -543 is stored as 64993.
                for (const Era& e : eras)
                    word_refs.push_back(pool.add_words(
                        {static_cast<std::uint16_t>(e.number), static_cast<std::uint16_t>(e.year),
                         static_cast<std::uint16_t>(e.month), static_cast<std::uint16_t>(e.day),
                         static_cast<std::uint16_t>(e.offset), static_cast<std::uint16_t>(e.first_year)},
                        false));
                // A list of word-list references has the string list's shape.
                std::vector<std::uint16_t> body{static_cast<std::uint16_t>(word_refs.size())};
                // Each 32-bit reference goes in low word first: 0x00012345 becomes 0x2345, 0x0001.
                // Two eras thus make five words, with the count in front.
                for (std::uint32_t r : word_refs) {
                    body.push_back(static_cast<std::uint16_t>(r));
                    body.push_back(static_cast<std::uint16_t>(r >> 16));
                }
                // The reference is the index where the body will start, so it must be read after
                // the era words are added and before the insert.
                eras_ref = static_cast<std::uint32_t>(pool.words.size());
                pool.words.insert(pool.words.end(), body.begin(), body.end());
            }
        }
        std::uint32_t era_list = pool.add_list(era_names);
        std::uint32_t abbr_era_list = pool.add_list(era_abbr);
        std::uint32_t native_name = pool.add(u16(row[1]));

        Bytes rec;
        // Zero-fills the whole record first, so bytes that no field below covers have a fixed
        // value.
        rec.zeros(calendar_field::RECORD_SIZE);
        rec.put_u16(calendar_field::ID, id);
        rec.put_u16(calendar_field::TWO_DIGIT_YEAR_MAX, two_digit_max);
        rec.put_u32(calendar_field::SHORT_DATES, short_dates);
        rec.put_u32(calendar_field::YEAR_MONTHS, year_months);
        rec.put_u32(calendar_field::LONG_DATES, long_dates);
        rec.put_u32(calendar_field::ERA_NAMES, era_list);
        rec.put_u32(calendar_field::ERAS, eras_ref);
        rec.put_u32(calendar_field::DAY_NAMES, days);
        rec.put_u32(calendar_field::ABBREV_DAY_NAMES, abbr_days);
        rec.put_u32(calendar_field::MONTH_NAMES, months);
        rec.put_u32(calendar_field::ABBREV_MONTH_NAMES, abbr_months);
        rec.put_u32(calendar_field::NATIVE_NAME, native_name);
        rec.put_u32(calendar_field::MONTH_DAYS, month_days);
        rec.put_u32(calendar_field::ABBREV_ERA_NAMES, abbr_era_list);
        rec.put_u32(calendar_field::SHORTEST_DAY_NAMES, shortest);
        rec.put_u32(calendar_field::RELATIVE_LONG_DATE, relative);
        out.append(rec);
    }
    // `expected` is one past the last id, so this is the number of records, 0 for an empty table.
    return expected - 1;
}

}  // namespace nlsgen
