// The locale information engine against ICU 72, which gave the data: for every specific
// locale of the name index, each item must show the ICU value of the field it is served
// from. Where our data deliberately differs, the row below says why.
#include <gtest/gtest.h>
#include <unicode/dcfmtsym.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>

#include <map>
#include <string>
#include <vector>

#include "nls/nls.h"
#include "nls/nls_internal.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;
using velmora::test::narrow;

// One locale under both of its spellings: `name` goes to GetLocaleInfoEx and `icu_id` to the ICU
// calls, so the two answers can be compared.
struct Specific {
    std::u16string name;
    std::string icu_id;
};

// Specific locales with an LCID of their own whose name ICU reads as the same locale.
std::vector<Specific> specific_locales() {
    std::vector<Specific> out;
    // Walks the whole name index instead of a fixed list, so a locale added to the data is
    // compared without a change here.
    for (DWORD i = 0; i < locale_table().name_count; ++i) {
        LCID lcid = name_entry_lcid(i);
        pool_text n = name_entry_name(i);
        const BYTE* r = locale_record(name_entry_record(i));
        // Drops the empty name, aliases (bit 31), alternate sorts (any of bits 16 to 19, as in
        // 0x10407) and names that have only the shared LCID 0x1000. What stays has an LCID of its
        // own.
        if (n.length == 0 || (lcid & LCID_ALIAS_BIT) || (lcid & 0xF0000) || lcid == 0x1000) continue;
        // A record with 0 in its SPECIFIC field is left out of the comparison.
        if (!record_u16(r, field::SPECIFIC)) continue;
        // Each UTF-16 unit is cut to one char, which loses nothing as long as the names are plain
        // ASCII.
        std::string tag(n.text, n.text + n.length);
        // An underscore marks names such as "de-DE_phoneb", which are not language tags that ICU
        // could parse.
        if (tag.find('_') != std::string::npos) continue;
        char id[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        // Turns the tag into ICU's own form of the id, with underscores in place of hyphens. A tag
        // that ICU refuses is skipped, since there would be nothing to compare with.
        uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &status);
        if (U_FAILURE(status)) continue;
        out.push_back({std::u16string(n.text, n.length), id});
    }
    return out;
}

// Reads one item as text, without user overrides, so that the record's own value is what gets
// compared. A failure comes back as the text "(failed)", which then shows up as a difference in
// the report.
std::u16string info(const std::u16string& name, LCTYPE item) {
    WCHAR buffer[256];
    int n = GetLocaleInfoEx(name.c_str(), item | LOCALE_NOUSEROVERRIDE, buffer, 256);
    // The returned count includes the terminator, so it is taken off: "." is reported as 2 and
    // becomes a string of length 1.
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n - 1)) : u"(failed)";
}

std::u16string icu_symbol(const std::string& id, icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(id.c_str()), status);
    // This reference points into `symbols`, so the text has to be copied out before the function
    // returns.
    const icu::UnicodeString& s = symbols.getConstSymbol(which);
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

// Asks ICU for one month name; `month` counts from 0, so 0 is the first month and 11 the twelfth.
// Which calendar the months belong to is decided by the locale id.
std::u16string icu_month(const std::string& id, UDateFormatSymbolType type, int32_t month) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* f = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, id.c_str(), nullptr, 0, nullptr, 0, &status);
    UChar text[128];
    // ICU functions do nothing when the status already holds a failure, so the single check at the
    // end covers the open and the read. The count excludes the terminator, unlike the one in
    // info().
    int32_t n = udat_getSymbols(f, type, month, text, 128, &status);
    udat_close(f);
    return U_SUCCESS(status) ? std::u16string(text, static_cast<size_t>(n)) : u"(icu failed)";
}

// Widens byte by byte, which is right for ASCII only. It is used for ISO codes and for the digits
// "0" and "1".
std::u16string u16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

struct Oracle {
    // Also the key into KNOWN, so renaming a row here means renaming it there.
    const char* what;
    LCTYPE item;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::u16string (*icu)(const std::string& id);
};

// The month rows pair each form with its ICU counterpart: LOCALE_RETURN_GENITIVE_NAMES goes with
// the format names, the bare item with the stand-alone names. LOCALE_SMONTHNAME12 counts from 1
// and so matches ICU's index 11.
const Oracle ORACLES[] = {
    {"decimal", LOCALE_SDECIMAL,
     [](const std::string& id) { return icu_symbol(id, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol); }},
    {"group", LOCALE_STHOUSAND,
     [](const std::string& id) { return icu_symbol(id, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol); }},
    {"minus", LOCALE_SNEGATIVESIGN,
     [](const std::string& id) { return icu_symbol(id, icu::DecimalFormatSymbols::kMinusSignSymbol); }},
    {"percent", LOCALE_SPERCENT,
     [](const std::string& id) { return icu_symbol(id, icu::DecimalFormatSymbols::kPercentSymbol); }},
    {"NaN", LOCALE_SNAN, [](const std::string& id) { return icu_symbol(id, icu::DecimalFormatSymbols::kNaNSymbol); }},
    {"ISO 639-2", LOCALE_SISO639LANGNAME2, [](const std::string& id) { return u16(uloc_getISO3Language(id.c_str())); }},
    {"ISO 3166 alpha-3", LOCALE_SISO3166CTRYNAME2,
     [](const std::string& id) { return u16(uloc_getISO3Country(id.c_str())); }},
    {"format month 1 (genitive)", LOCALE_SMONTHNAME1 | LOCALE_RETURN_GENITIVE_NAMES,
     [](const std::string& id) { return icu_month(id, UDAT_MONTHS, 0); }},
    {"stand-alone month 1 (nominative)", LOCALE_SMONTHNAME1,
     [](const std::string& id) { return icu_month(id, UDAT_STANDALONE_MONTHS, 0); }},
    {"stand-alone month 12", LOCALE_SMONTHNAME12,
     [](const std::string& id) { return icu_month(id, UDAT_STANDALONE_MONTHS, 11); }},
    {"measurement", LOCALE_IMEASURE,
     [](const std::string& id) {
         // Only the US system maps to "1". Metric, and ICU's separate UK value too, map to "0".
         UErrorCode status = U_ZERO_ERROR;
         return u16(ulocdata_getMeasurementSystem(id.c_str(), &status) == UMS_US ? "1" : "0");
     }},
};


// Why a locale's record differs from what ICU says for its tag.
constexpr const char* OTHER_DATA =
    "the platform's code reads the data of another ICU locale (ckb for ku-Arab, fa for prs, "
    "es and que for quz), while ICU takes the tag itself";
// Used for ar-SA, fa-IR and ps-AF, and only in the month rows. Month 1 is then a different month
// on each side, not another spelling of the same one.
constexpr const char* GREGORIAN_MONTHS =
    "the record keeps the Gregorian month names; ICU's formatter opens the locale's own calendar "
    "(Islamic, Persian)";
constexpr const char* ROOT_DATA =
    "nb and nn records carry ICU's root data (M01, '.'): the generator found no nb/nn data under "
    "the names it asked ICU 72 for, a fault of the data left for the generator";

// One accepted difference between the record and ICU. Both values are pinned, so a change on
// either side fails the test even if the two still differ.
struct Known {
    const char* what;
    const char16_t* locale;
    const char16_t* ours;
    const char16_t* icu;
    // Shown only in the failure messages; it takes no part in the comparison.
    const char* reason;
};

// Each pair of item and locale may appear once: a second row for the same pair would raise the
// listed count, but never the explained one. An empty ICU text is a real answer, as for quz-BO,
// where ICU has no three-letter code and the record gives "que".
const Known KNOWN[] = {
    {"decimal", u"ku-Arab-IQ", u"\u066B", u".", OTHER_DATA},
    {"decimal", u"nb-NO", u".", u",", ROOT_DATA},
    {"decimal", u"nn-NO", u".", u",", ROOT_DATA},
    {"decimal", u"prs-AF", u"\u066B", u".", OTHER_DATA},
    {"decimal", u"quz-BO", u",", u".", OTHER_DATA},
    {"group", u"ku-Arab-IQ", u"\u066C", u",", OTHER_DATA},
    {"group", u"nb-NO", u",", u"\u00A0", ROOT_DATA},
    {"group", u"nn-NO", u",", u"\u00A0", ROOT_DATA},
    {"group", u"prs-AF", u"\u066C", u",", OTHER_DATA},
    {"group", u"quz-BO", u".", u",", OTHER_DATA},
    {"minus", u"ku-Arab-IQ", u"\u200F-", u"-", OTHER_DATA},
    {"minus", u"nb-NO", u"-", u"\u2212", ROOT_DATA},
    {"minus", u"nn-NO", u"-", u"\u2212", ROOT_DATA},
    {"minus", u"prs-AF", u"\u200E\u2212", u"-", OTHER_DATA},
    {"percent", u"ku-Arab-IQ", u"\u066A", u"%", OTHER_DATA},
    {"percent", u"prs-AF", u"\u066A", u"%", OTHER_DATA},
    {"NaN", u"prs-AF", u"\u0646\u0627\u0639\u062F\u062F", u"NaN", OTHER_DATA},
    {"ISO 639-2", u"ku-Arab-IQ", u"ckb", u"kur", OTHER_DATA},
    {"ISO 639-2", u"prs-AF", u"fas", u"", OTHER_DATA},
    {"ISO 639-2", u"quz-BO", u"que", u"", OTHER_DATA},
    {"ISO 639-2", u"quz-EC", u"que", u"", OTHER_DATA},
    {"ISO 639-2", u"quz-PE", u"que", u"", OTHER_DATA},
    {"format month 1 (genitive)", u"ar-SA", u"\u064A\u0646\u0627\u064A\u0631", u"\u0645\u062D\u0631\u0645", GREGORIAN_MONTHS},
    {"format month 1 (genitive)", u"fa-IR", u"\u0698\u0627\u0646\u0648\u06CC\u0647\u0654", u"\u0641\u0631\u0648\u0631\u062F\u06CC\u0646", GREGORIAN_MONTHS},
    {"format month 1 (genitive)", u"ku-Arab-IQ", u"\u06A9\u0627\u0646\u0648\u0648\u0646\u06CC \u062F\u0648\u0648\u06D5\u0645", u"M01", OTHER_DATA},
    {"format month 1 (genitive)", u"nb-NO", u"M01", u"januar", ROOT_DATA},
    {"format month 1 (genitive)", u"nn-NO", u"M01", u"januar", ROOT_DATA},
    {"format month 1 (genitive)", u"prs-AF", u"\u062C\u0646\u0648\u0631\u06CC", u"Farvardin", OTHER_DATA},
    {"format month 1 (genitive)", u"ps-AF", u"\u062C\u0646\u0648\u0631\u064A", u"\u0648\u0631\u06CC", GREGORIAN_MONTHS},
    {"format month 1 (genitive)", u"quz-BO", u"Enero", u"January", OTHER_DATA},
    {"format month 1 (genitive)", u"quz-EC", u"Enero", u"January", OTHER_DATA},
    {"format month 1 (genitive)", u"quz-PE", u"Enero", u"January", OTHER_DATA},
    {"stand-alone month 1 (nominative)", u"ar-SA", u"\u064A\u0646\u0627\u064A\u0631", u"\u0645\u062D\u0631\u0645", GREGORIAN_MONTHS},
    {"stand-alone month 1 (nominative)", u"fa-IR", u"\u0698\u0627\u0646\u0648\u06CC\u0647", u"\u0641\u0631\u0648\u0631\u062F\u06CC\u0646", GREGORIAN_MONTHS},
    {"stand-alone month 1 (nominative)", u"ku-Arab-IQ", u"\u06A9\u0627\u0646\u0648\u0648\u0646\u06CC \u062F\u0648\u0648\u06D5\u0645", u"M01", OTHER_DATA},
    {"stand-alone month 1 (nominative)", u"nb-NO", u"M01", u"januar", ROOT_DATA},
    {"stand-alone month 1 (nominative)", u"nn-NO", u"M01", u"januar", ROOT_DATA},
    {"stand-alone month 1 (nominative)", u"prs-AF", u"\u062C\u0646\u0648\u0631\u06CC", u"Farvardin", OTHER_DATA},
    {"stand-alone month 1 (nominative)", u"ps-AF", u"\u062C\u0646\u0648\u0631\u064A", u"\u0648\u0631\u06CC", GREGORIAN_MONTHS},
    {"stand-alone month 1 (nominative)", u"quz-BO", u"Enero", u"January", OTHER_DATA},
    {"stand-alone month 1 (nominative)", u"quz-EC", u"Enero", u"January", OTHER_DATA},
    {"stand-alone month 1 (nominative)", u"quz-PE", u"Enero", u"January", OTHER_DATA},
    {"stand-alone month 12", u"ar-SA", u"\u062F\u064A\u0633\u0645\u0628\u0631", u"\u0630\u0648 \u0627\u0644\u062D\u062C\u0629", GREGORIAN_MONTHS},
    {"stand-alone month 12", u"fa-IR", u"\u062F\u0633\u0627\u0645\u0628\u0631", u"\u0627\u0633\u0641\u0646\u062F", GREGORIAN_MONTHS},
    {"stand-alone month 12", u"ku-Arab-IQ", u"\u06A9\u0627\u0646\u0648\u0646\u06CC \u06CC\u06D5\u06A9\u06D5\u0645", u"M12", OTHER_DATA},
    {"stand-alone month 12", u"nb-NO", u"M12", u"desember", ROOT_DATA},
    {"stand-alone month 12", u"nn-NO", u"M12", u"desember", ROOT_DATA},
    {"stand-alone month 12", u"prs-AF", u"\u062F\u0633\u0645\u0628\u0631", u"Esfand", OTHER_DATA},
    {"stand-alone month 12", u"ps-AF", u"\u062F\u0633\u0645\u0628\u0631", u"\u06A9\u0628", GREGORIAN_MONTHS},
    {"stand-alone month 12", u"quz-BO", u"Diciembre", u"December", OTHER_DATA},
    {"stand-alone month 12", u"quz-EC", u"Diciembre", u"December", OTHER_DATA},
    {"stand-alone month 12", u"quz-PE", u"Diciembre", u"December", OTHER_DATA},
};

// Returns a pointer into the static table, or null when the difference is not listed.
const Known* find_known(const char* what, const std::u16string& locale) {
    for (const Known& k : KNOWN) {
        // The std::string makes this a comparison of characters; two char pointers would compare
        // addresses.
        if (std::string(k.what) == what && locale == k.locale) return &k;
    }
    return nullptr;
}

TEST(LocaleInfoIcuOracle, ItemsOfEverySpecificLocale) {
    const auto locales = specific_locales();
    // Guards the filters above: if they dropped nearly every locale, the loops below would pass
    // without comparing much.
    ASSERT_GT(locales.size(), 200u);
    for (const Oracle& o : ORACLES) {
        SCOPED_TRACE(o.what);
        std::vector<std::string> unexplained;
        size_t explained = 0;
        for (const Specific& s : locales) {
            const std::u16string ours = info(s.name, o.item);
            const std::u16string theirs = o.icu(s.icu_id);
            // Equal values are passed over without a look at KNOWN. A listed pair that has become
            // equal is therefore missing from `explained`, which the last check notices.
            if (ours == theirs) continue;
            const Known* k = find_known(o.what, s.name);
            if (!k) {
                // Collected instead of failed at once, so one data fault that touches many locales
                // gives one report per item.
                unexplained.push_back(narrow(s.name) + ": " + narrow(ours) + " / " + narrow(theirs));
                continue;
            }
            EXPECT_EQ(ours, k->ours) << narrow(s.name) << ": " << k->reason;
            EXPECT_EQ(theirs, k->icu) << narrow(s.name) << ": " << k->reason;
            // Counts the row even if one of the two checks above failed, so a changed value is not
            // reported a second time as a vanished difference.
            ++explained;
        }
        std::string shown;
        // At most 12 differences are printed; the message still gives the full number.
        for (size_t i = 0; i < unexplained.size() && i < 12; ++i) shown += unexplained[i] + "\n";
        EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " of " << locales.size() << "\n" << shown;
        size_t listed = 0;
        // Adds 1 for each row of this item. "percent" has two rows, ku-Arab-IQ and prs-AF, so
        // exactly two differences must have been explained. A row for a locale that was filtered
        // out fails here too.
        for (const Known& k : KNOWN) listed += std::string(k.what) == o.what;
        EXPECT_EQ(explained, listed) << "a known difference no longer differs";
    }
}

}  // namespace
