// The locale table block: header, LCID index, name index, locale records,
// calendar records and the string pool, from ICU's locales and the hand tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/udata.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>
#include <unicode/numsys.h>
#include <unicode/ucal.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/ures.h>
#include <unicode/uset.h>

#include "locale_gen.h"
#include "nls/locale/locale_name.h"

namespace nlsgen {

// Geo identifiers and dialling codes of the geo table (geo_table.cpp).
std::uint32_t geo_id_of_region(const Inputs& in, const std::string& region);
std::uint32_t dialing_code_of_region(const Inputs& in, const std::string& region);

namespace {

// Marks a record without an LCID of its own. Several records may carry it at once, so the
// uniqueness pass skips it and the LCID index leaves such records out, but it is still written to
// the record's language field.
constexpr std::uint32_t k_no_lcid = 0x1000;
// ORed into the LCID of a name index entry that is an alias, which sets it apart from a record's
// own name or an alternate sort. For example zh-Hant-TW, an alias of zh-TW, is stored with
// 0x80000404.
constexpr std::uint32_t k_alias_bit = 0x80000000;

// Filled in two passes. The first sets name, ICU locale, LCID and kind; the second, after sorting,
// sets parent, sort locale, default LCID and region source, because these need lookups among the
// finished records. An empty name or parent stands for the invariant locale.
struct Record {
    std::u16string name;
    std::string icu;         // ICU locale of its data; empty for the invariant locale
    std::uint32_t lcid = k_no_lcid;
    bool specific = true;
    bool invariant = false;
    bool extra = false;      // from extra_records.tsv: a platform name ICU does not spell
    std::u16string parent;
    std::u16string sort_locale;  // default specific locale of a neutral record
    std::uint32_t default_lcid = k_no_lcid;
    std::string region_icu;  // ICU locale for region-dependent data
};

// `record` is a position in the sorted record list, and several entries may point at one record.
// `lcid` belongs to the entry, not to the record: an alternate sort has its own, and an alias has
// that of its target with k_alias_bit set.
struct NameEntry {
    std::u16string name;
    std::uint32_t record;
    std::uint32_t lcid;
};

// The name is kept beside the record because an alternate sort shares its base record: 0x10407 has
// to lead back to de-DE_phoneb, not to de-DE.
struct LcidEntry {
    std::uint32_t lcid;
    std::uint32_t record;
    std::u16string name;
};

// Adds the likely script and region, so en becomes en_Latn_US. If ICU fails, the id comes back
// unchanged and callers compare or split it as it stands.
std::string maximize(const std::string& id) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(id.c_str(), buf, sizeof buf, &status);
    return U_SUCCESS(status) ? buf : id;
}

// Runs one of ICU's subtag getters on the id. An absent subtag and a failed call both give an
// empty string, so callers test for emptiness and not for an error.
std::string part(const std::string& id, int32_t (*fn)(const char*, char*, int32_t, UErrorCode*)) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    fn(id.c_str(), buf, sizeof buf, &status);
    return U_SUCCESS(status) ? buf : "";
}

std::string language_of(const std::string& id) { return part(id, uloc_getLanguage); }
std::string script_of(const std::string& id) { return part(id, uloc_getScript); }
std::string region_of(const std::string& id) { return part(id, uloc_getCountry); }

// Turns ICU's underscores into a language tag, zh_Hant_TW into zh-Hant-TW. The `false` asks for
// lenient conversion, in which ICU leaves out parts that a tag cannot express instead of failing.
std::u16string tag_of(const std::string& icu) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_toLanguageTag(icu.c_str(), buf, sizeof buf, false, &status);
    if (U_FAILURE(status)) fail("no language tag for " + icu);
    return u16(buf);
}

std::uint32_t decimal(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

// Base 0 lets the table hold hexadecimal with a 0x prefix as well as decimal, which suits LCIDs.
// It also makes a leading 0 mean octal, so plain decimal columns go through decimal() instead.
std::uint32_t parse_number(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 0)); }

// The reverse of maximize: drops the subtags ICU would add back, so zh_Hant_TW becomes zh_TW. On
// failure the id is returned unchanged.
std::string minimize(const std::string& id) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_minimizeSubtags(id.c_str(), buf, sizeof buf, &status);
    return U_SUCCESS(status) ? buf : id;
}

// ICU's LCID for a locale, kept only when it maps back to the same locale. ICU
// keys its LCID map by one spelling (tg_Cyrl_TJ, pa_IN), so the full and the
// minimal spellings are tried too; a specific locale never takes a
// language-only LCID (sublanguage 0).
std::uint32_t icu_lcid(const std::string& icu, bool specific) {
    std::string lang = part(icu, uloc_getLanguage), region = part(icu, uloc_getCountry);
    // Tried from the given spelling outwards, and the first one that passes the checks below wins.
    // The last candidate drops the script altogether, which catches map entries such as pa_IN for
    // pa_Guru_IN.
    for (const std::string& candidate : {icu, maximize(icu), minimize(icu), lang + "_" + region}) {
        std::uint32_t lcid = uloc_getLCID(candidate.c_str());
        // The sublanguage sits above the low ten bits: 0x0409 & 0xFC00 is 0x0400 and passes, while
        // 0x0009 gives 0 and is refused for a specific locale. An LCID of 0 means ICU has none for
        // this spelling.
        if (lcid == 0 || (specific && (lcid & 0xFC00) == 0)) continue;
        char back[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(lcid, back, sizeof back, &status);
        if (U_FAILURE(status)) continue;
        // Both sides are maximized before the comparison, so two spellings of one locale still
        // match: pa_IN and pa_Guru_IN both become pa_Guru_IN. An LCID that ICU maps to a different
        // locale fails here and the next candidate is tried.
        if (maximize(back) == maximize(icu)) return lcid;
    }
    return k_no_lcid;
}

// The parent ICU locale: CLDR's explicit parent, else truncation; script-only
// neutrals (sr_Latn, zh_Hant) fall back to their language.
std::string icu_parent(const std::string& icu) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened directly, without ICU's own fallback, so that %%Parent is read from this locale's
    // bundle and not from an ancestor's. A locale without a bundle or without the key goes on to
    // truncation below.
    UResourceBundle* b = ures_openDirect(nullptr, icu.c_str(), &status);
    std::string parent;
    if (U_SUCCESS(status)) {
        int32_t len = 0;
        UErrorCode s2 = U_ZERO_ERROR;
        const UChar* p = ures_getStringByKey(b, "%%Parent", &len, &s2);
        if (U_SUCCESS(s2)) parent = u8(std::u16string(p, p + len));
        ures_close(b);
    }
    // An explicit parent of root is not taken at once: zh_Hant names root as its parent, but
    // truncation turns it into zh.
    if (parent.empty() || parent == "root") {
        char buf[ULOC_FULLNAME_CAPACITY];
        UErrorCode s3 = U_ZERO_ERROR;
        uloc_getParent(icu.c_str(), buf, sizeof buf, &s3);
        parent = U_SUCCESS(s3) ? buf : "";
    }
    // An empty string is the end of the chain, whichever way root was reached. The loops in
    // resource_string and build_locale_table rely on it to stop.
    return parent == "root" ? "" : parent;
}

// Puts the library's own name comparison behind the sorts and the duplicate check. The order it
// gives must be the one the library's search expects, which the self-check in build_locale_table
// tests for each name. The query is NUL-terminated, the stored name is passed with its length.
int compare_names(const std::u16string& a, const std::u16string& b) {
    std::u16string q = a;  // NUL-terminated query
    return velmora::nls::compare_locale_name(q.c_str(), b.data(), b.size());
}

// --- field sources -------------------------------------------------------

std::u16string symbol(const icu::DecimalFormatSymbols& d, icu::DecimalFormatSymbols::ENumberFormatSymbol s) {
    return to_u16(d.getConstSymbol(s));
}

std::u16string number_pattern(const icu::Locale& loc, UNumberFormatStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(loc, style, status));
    // Patterns exist only on DecimalFormat, so the generic formatter is cast. A null result, from
    // a failed creation or from another formatter class, stops the build.
    auto* d = dynamic_cast<icu::DecimalFormat*>(f.get());
    if (U_FAILURE(status) || !d) fail(std::string("no number pattern for ") + loc.getName());
    icu::UnicodeString p;
    d->toPattern(p);
    return to_u16(p);
}

// Group sizes of a pattern's integer part, primary first: #,##,##0 -> {3, 2}.
std::vector<std::uint16_t> grouping_of(const std::u16string& pattern) {
    std::u16string positive = pattern.substr(0, pattern.find(u';'));
    std::size_t end = positive.find(u'.');
    // Finds the last digit before the decimal point, or in the whole positive part when there is
    // no point. Suffixes such as a percent or currency sign are thereby skipped, and counting
    // starts at the units digit.
    std::size_t last_digit = positive.find_last_of(u"#0", end == std::u16string::npos ? std::u16string::npos : end - 1);
    std::vector<std::uint16_t> sizes;
    if (last_digit == std::u16string::npos) return sizes;
    std::size_t pos = last_digit + 1;
    int count = 0;
    // Walks left from the units digit and closes a group at each comma. For #,##,##0 it counts 3
    // at the first comma met and 2 at the next; the digits left of the last comma are counted but
    // not stored, which gives {3, 2}. The first other character ends the walk, so a currency
    // prefix is not read.
    for (std::size_t i = pos; i-- > 0;) {
        char16_t c = positive[i];
        if (c == u'#' || c == u'0') ++count;
        else if (c == u',') {
            sizes.push_back(static_cast<std::uint16_t>(count));
            count = 0;
        } else if (!sizes.empty() || count > 0) break;
    }
    if (sizes.size() == 1) return sizes;
    // More than two groups are cut to the two nearest the units digit. A pattern without a comma
    // gives an empty list, meaning no grouping.
    if (sizes.size() >= 2) return {sizes[0], sizes[1]};
    return sizes;
}

// Reduces a number pattern to its shape: n number, $ currency, % percent, - minus,
// ' ' a space, parentheses kept. Direction marks and other characters are dropped.
std::string shape_of(const std::u16string& pattern, const std::u16string& minus_prefix) {
    // For example, #,##0.00 followed by a non-breaking space and the currency sign gives "n $",
    // and with a minus prefix "-n $". These strings are matched letter for letter by mode_of, so a
    // change to the alphabet here must be made in the mode lists too.
    std::string s;
    bool in_number = false;
    std::u16string text = minus_prefix + pattern;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\'') continue;
        if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
            // A run of digit signs, commas and points becomes a single n, so #,##0.00 and 0 have
            // the same shape. A quote does not end the run, but other characters do, even those
            // that are then dropped.
            if (!in_number) s += 'n';
            in_number = true;
            continue;
        }
        in_number = false;
        if (c == 0x00A4) s += '$';
        else if (c == u'%') s += '%';
        else if (c == u'-' || c == 0x2212) s += '-';
        else if (c == u' ' || c == 0x00A0 || c == 0x202F) {
            // Neighbouring spaces merge into one, and the loops at the end trim both sides. This
            // matters after a direction mark has been dropped between two spaces, where the mode
            // lists expect at most one.
            if (s.empty() || s.back() != ' ') s += ' ';
        } else if (c == u'(' || c == u')') s += static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The position in the list is the value written to the record, so the order of each list is part
// of the data format and must not be rearranged. A shape that is not listed takes the fallback.
int mode_of(const std::string& shape, const std::vector<const char*>& modes, int fallback) {
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (shape == modes[i]) return static_cast<int>(i);
    return fallback;
}

// The negative form of a pattern: its explicit negative part, else "-" before the positive.
std::string negative_shape(const std::u16string& pattern) {
    std::size_t semi = pattern.find(u';');
    // With an explicit part such as ($n) after the semicolon, the minus is not added, since the
    // pattern already says how a negative looks. Without one, $n becomes -$n.
    if (semi != std::u16string::npos) return shape_of(pattern.substr(semi + 1), u"");
    return shape_of(pattern, u"-");
}

std::string positive_shape(const std::u16string& pattern) { return shape_of(pattern.substr(0, pattern.find(u';')), u""); }

// A string resource, looked up along the locale's fallback chain (each bundle
// opened directly, so a key missing in a child is found in its parent).
std::u16string resource_string(const char* tree, const std::string& locale, std::vector<const char*> path,
                               int32_t index) {
    // Walks `path` down one bundle at a time and then reads the string there: by position if
    // `index` is 0 or more, or as the value of the last key itself if it is negative. An empty
    // result means that neither the locale nor its ancestors up to root have the key.
    std::string id = locale;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* b = ures_openDirect(tree, id.empty() ? "root" : id.c_str(), &status);
        std::u16string out;
        bool found = false;
        if (U_SUCCESS(status)) {
            UResourceBundle* cur = b;
            std::vector<UResourceBundle*> opened;
            for (const char* key : path) {
                if (U_FAILURE(status)) break;
                cur = ures_getByKey(cur, key, nullptr, &status);
                // Collected even when the lookup failed, so one loop closes whatever was opened;
                // ures_close does nothing on null. The bundles are closed after the string has
                // been copied to `out`, because ICU's pointer refers to data they hold.
                opened.push_back(cur);
            }
            if (U_SUCCESS(status)) {
                int32_t len = 0;
                const UChar* s = index < 0 ? ures_getString(cur, &len, &status)
                                           : ures_getStringByIndex(cur, index, &len, &status);
                if (U_SUCCESS(status)) {
                    out.assign(s, s + len);
                    found = true;
                }
            }
            for (auto* o : opened) ures_close(o);
            ures_close(b);
        }
        // An empty id stands for root, the last bundle tried. The comparison of the parent with
        // the id below guards against walking in place for ever.
        if (found || id.empty()) return out;
        std::string parent = icu_parent(id);
        if (parent == id) return out;
        id = parent;
    }
}

// Keeps the first occurrence, so the order of the list survives and its first entry stays the
// locale's default format. Empty strings are dropped as well.
std::vector<std::u16string> unique(std::vector<std::u16string> items) {
    std::vector<std::u16string> out;
    for (auto& s : items)
        if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// Returns exactly `take` entries: positions past ICU's count become empty strings, so that readers
// can index a list by day or month without it being shorter for some locales.
std::vector<std::u16string> names_of(const icu::UnicodeString* s, int32_t count, int32_t from, int32_t take) {
    std::vector<std::u16string> out;
    for (int32_t i = from; i < from + take; ++i) out.push_back(i < count ? to_u16(s[i]) : u"");
    return out;
}

bool is_available(const std::string& id) {
    for (int32_t i = 0; i < uloc_countAvailable(); ++i)
        if (id == uloc_getAvailable(i)) return true;
    return false;
}

std::u16string display(const icu::Locale& loc, const icu::Locale& in, int what) {
    icu::UnicodeString s;
    if (what == 0) loc.getDisplayLanguage(in, s);
    else if (what == 1) loc.getDisplayCountry(in, s);
    else loc.getDisplayName(in, s);
    return to_u16(s);
}

// The initial values are what a locale gets when none of the keys tried by code_pages_of has a
// row.
struct CodePages {
    std::uint32_t ansi = 65001, oem = 65001, mac = 65001, ebcdic = 500;
};

// Calendar numbers as the record stores them. A keyword without an entry gives 0, which
// write_record takes as "skip", so 0 must not become a real number here.
std::uint16_t calendar_id(const char* keyword) {
    static const std::map<std::string, std::uint16_t> ids = {
        {"gregorian", 1}, {"japanese", 3}, {"roc", 4}, {"dangi", 5}, {"islamic", 6}, {"buddhist", 7},
        {"hebrew", 8}, {"persian", 22}, {"islamic-umalqura", 23}};
    auto it = ids.find(keyword);
    return it == ids.end() ? 0 : it->second;
}

// English names of the calendars by id, for the calendar name list.
const char16_t* const k_calendar_keywords[23] = {
    u"gregorian", nullptr, u"japanese", u"roc", u"dangi", u"islamic", u"buddhist", u"hebrew", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, u"chinese", u"indian", nullptr, nullptr, nullptr, nullptr, nullptr,
    u"persian", u"islamic-umalqura"};
// Index i holds calendar i + 1. For each index exactly one of the two arrays has a text: a keyword
// is translated by ICU, otherwise this fixed name is used. Leaving both null would build a string
// from a null pointer in write_record.
const char16_t* const k_calendar_fixed_names[23] = {
    nullptr, u"Gregorian Calendar (U.S. English)", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    u"Gregorian Calendar (Middle East French)", u"Gregorian Calendar (Arabic)",
    u"Gregorian Calendar (Transliterated English)", u"Gregorian Calendar (Transliterated French)",
    u"Julian Calendar", u"Japanese Lunisolar Calendar", nullptr, nullptr, u"Lunar Eto Chinese Calendar",
    u"Lunar Eto Korean Calendar", u"Lunar Eto Rokuyou Calendar", u"Korean Lunisolar Calendar",
    u"Taiwan Lunisolar Calendar", nullptr, nullptr};

// `ranges` pairs an inclusive code point range with its bit in the Unicode part of the font
// signature, and `cp_bits` gives a code page's bit in the code-page part.
struct Tables {
    std::map<std::string, CodePages> code_pages;
    std::map<std::u16string, std::u16string> abbrev;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, int>> ranges;
    std::map<std::uint32_t, int> cp_bits;
};

Tables load_tables(const Inputs& in) {
    Tables t;
    // The columns after the key are ANSI, OEM, Mac and EBCDIC, in the order of the CodePages
    // members. A repeated key overwrites the earlier row.
    for (const Row& r : read_table(in, "code_pages.tsv"))
        t.code_pages[r.at(0)] = {decimal(r.at(1)), decimal(r.at(2)), decimal(r.at(3)), decimal(r.at(4))};
    for (const Row& r : read_table(in, "abbrev_lang.tsv")) t.abbrev[u16(r.at(0))] = u16(r.at(1));
    // Range bounds are read as hexadecimal, the bit number as decimal. Bits must lie within 0 to
    // 127, since write_record uses them to index four 32-bit words.
    for (const Row& r : read_table(in, "os2_ranges.tsv"))
        t.ranges.push_back({{static_cast<std::uint32_t>(std::strtoul(r.at(0).c_str(), nullptr, 16)),
                             static_cast<std::uint32_t>(std::strtoul(r.at(1).c_str(), nullptr, 16))},
                            std::atoi(r.at(2).c_str())});
    for (const Row& r : read_table(in, "code_page_bits.tsv")) t.cp_bits[decimal(r.at(0))] = std::atoi(r.at(1).c_str());
    return t;
}

CodePages code_pages_of(const Tables& t, const Record& rec) {
    std::string name = u8(rec.specific ? rec.name : rec.sort_locale);
    std::string lang = language_of(rec.icu);
    std::string script = script_of(maximize(rec.icu));
    // Goes from the narrowest key to the widest. A neutral asks first under its default specific
    // locale, so zh-Hant tries zh-TW, then its own name, then language and script, then the
    // language alone. The script comes from the maximized id, so a locale that does not spell one
    // can still match.
    for (const std::string& key : {name, u8(rec.name), lang + "-" + script, lang}) {
        auto it = t.code_pages.find(key);
        if (it != t.code_pages.end()) return it->second;
    }
    return {};
}

// --- one record ------------------------------------------------------------

struct Writer {
    // The record starts as zeros, so a field that is not written reads as 0, which for a list
    // reference means "none". Strings and lists go to the shared pool and the record holds their
    // positions.
    Bytes rec;
    StringPool& pool;
    explicit Writer(StringPool& p) : pool(p) { rec.zeros(field::RECORD_SIZE); }
    void u16(std::size_t at, std::uint32_t v) { rec.put_u16(at, v); }
    void u32(std::size_t at, std::uint32_t v) { rec.put_u32(at, v); }
    void str(std::size_t at, const std::u16string& s) { rec.put_u32(at, pool.add(s)); }
    void list(std::size_t at, const std::vector<std::u16string>& l) { rec.put_u32(at, pool.add_list(l)); }
};

void write_record(const Inputs& in, const Tables& t, const Record& r, StringPool& pool, Bytes& out) {
    Writer w(pool);
    // The invariant locale has no ICU data of its own. It borrows en_US for what the code below
    // does not set by hand, such as number symbols and day names.
    const std::string data_id = r.invariant ? "en_US" : r.icu;
    // For a neutral this is its default specific locale, de_DE for de, so that currency, first day
    // of week and paper size have a region to come from. `loc` stays the neutral's own and
    // supplies language data.
    const std::string region_id = r.invariant ? "en_US" : r.region_icu;
    icu::Locale loc(data_id.c_str());
    // Pins the Gregorian calendar for formats and names. Without it a locale with another default,
    // such as th_TH with the Buddhist calendar, would put that calendar's patterns and eras into
    // the record.
    icu::Locale greg((data_id + "@calendar=gregorian").c_str());
    icu::Locale region_loc(region_id.c_str());
    icu::Locale english("en");
    UErrorCode status = U_ZERO_ERROR;

    // Identity.
    w.str(field::NAME, r.name);
    std::string lang = r.invariant ? "iv" : language_of(data_id);
    std::string iso3_lang = r.invariant ? "ivl" : loc.getISO3Language();
    std::string region = r.invariant ? "IV" : region_of(region_id);
    std::string iso3_region = r.invariant ? "IVC" : region_loc.getISO3Country();
    std::string upper3 = iso3_lang;
    for (char& c : upper3) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    w.str(field::OPENTYPE_TAG, u16(upper3));
    w.u16(field::LANGUAGE, r.lcid & 0xFFFF);
    w.u16(field::SPECIFIC, r.specific ? 1 : 0);
    w.u16(field::DEFAULT_LANGUAGE, r.default_lcid & 0xFFFF);
    w.str(field::PARENT, r.parent);
    w.str(field::SORT_LOCALE, r.sort_locale);
    // The keyboard text is built from a specific locale's LCID, for a neutral that of its default
    // one, and falls back to 0x409 when there is none. For de-DE, 0x407 gives "0407:00000407".
    std::uint32_t lang_id = (r.specific ? r.lcid : r.default_lcid) & 0xFFFF;
    if (lang_id == k_no_lcid) lang_id = 0x409;
    char kb[32];
    std::snprintf(kb, sizeof kb, "%04x:%08x", lang_id, lang_id);
    w.str(field::KEYBOARDS, nlsgen::u16(kb));

    // Numbers.
    icu::DecimalFormatSymbols dfs(loc, status);
    if (U_FAILURE(status)) fail("no number symbols for " + data_id);
    using D = icu::DecimalFormatSymbols;
    std::u16string decimal_pattern = number_pattern(loc, UNUM_DECIMAL);
    std::u16string currency_pattern = number_pattern(region_loc, UNUM_CURRENCY);
    std::u16string percent_pattern = number_pattern(loc, UNUM_PERCENT);
    std::u16string decimal = symbol(dfs, D::kDecimalSeparatorSymbol);
    w.u16(field::DIGITS, 2);
    w.u16(field::NEGATIVE_NUMBER, mode_of(negative_shape(decimal_pattern), {"(n)", "-n", "- n", "n-", "n -"}, 1));
    w.u16(field::LEADING_ZERO, 1);
    std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(loc, status));
    std::string ns_name = ns ? ns->getName() : "latn";
    bool rtl = uloc_getCharacterOrientation(data_id.c_str(), &status) == ULOC_LAYOUT_RTL;
    // Locales with Latin digits get 1. The others are split by writing direction: 0 for right to
    // left, 2 for left to right. A failed lookup of the numbering system counts as Latin.
    w.u16(field::DIGIT_SUBSTITUTION, ns_name == "latn" ? 1 : (rtl ? 0 : 2));
    auto grouping = grouping_of(decimal_pattern);
    w.u32(field::GROUPING, pool.add_words(grouping, true));
    w.u32(field::MONETARY_GROUPING, pool.add_words(grouping_of(currency_pattern), true));
    // A comma cannot separate list items where it is already the decimal sign, so de-DE gets a
    // semicolon and en-US a comma.
    w.str(field::LIST_SEPARATOR, decimal == u"," ? u";" : u",");
    w.str(field::DECIMAL, decimal);
    w.str(field::THOUSANDS, symbol(dfs, D::kGroupingSeparatorSymbol));
    w.str(field::POSITIVE_SIGN, u"");  // the platform's positive sign is empty
    w.str(field::NEGATIVE_SIGN, symbol(dfs, D::kMinusSignSymbol));
    w.str(field::PERCENT, symbol(dfs, D::kPercentSymbol));
    w.str(field::NAN_TEXT, symbol(dfs, D::kNaNSymbol));
    w.str(field::POSITIVE_INFINITY, symbol(dfs, D::kInfinitySymbol));
    w.str(field::NEGATIVE_INFINITY, symbol(dfs, D::kMinusSignSymbol) + symbol(dfs, D::kInfinitySymbol));
    std::vector<std::u16string> digits;
    for (auto s : {D::kZeroDigitSymbol, D::kOneDigitSymbol, D::kTwoDigitSymbol, D::kThreeDigitSymbol,
                   D::kFourDigitSymbol, D::kFiveDigitSymbol, D::kSixDigitSymbol, D::kSevenDigitSymbol,
                   D::kEightDigitSymbol, D::kNineDigitSymbol})
        digits.push_back(symbol(dfs, s));
    w.list(field::NATIVE_DIGITS, digits);
    // As an example, #,##0% has no negative part, becomes "-n%" and gets 1; with a space before
    // the percent sign it becomes "-n %" and gets 0.
    w.u16(field::NEGATIVE_PERCENT, mode_of(negative_shape(percent_pattern),
                       {"-n %", "-n%", "-%n", "%-n", "%n-", "n-%", "n%-", "-% n", "n %-", "% n-", "% -n", "n- %"}, 1));
    w.u16(field::POSITIVE_PERCENT, mode_of(positive_shape(percent_pattern), {"n %", "n%", "%n", "% n"}, 1));

    // Currency.
    UChar code[4] = {0};
    UErrorCode cs = U_ZERO_ERROR;
    std::u16string currency_code;
    // A region for which ICU reports no three-letter code leaves the string empty. The digits then
    // stay at 2 and both currency names come out empty.
    if (r.invariant) currency_code = u"XDR";
    else if (ucurr_forLocale(region_id.c_str(), code, 4, &cs) == 3 && U_SUCCESS(cs)) currency_code.assign(code, code + 3);
    std::uint32_t currency_digits = 2;
    if (!currency_code.empty()) {
        UErrorCode ds = U_ZERO_ERROR;
        int32_t d = ucurr_getDefaultFractionDigits(currency_code.c_str(), &ds);
        if (U_SUCCESS(ds)) currency_digits = static_cast<std::uint32_t>(d);
    }
    w.u16(field::CURRENCY_DIGITS, currency_digits);
    w.u16(field::POSITIVE_CURRENCY, mode_of(positive_shape(currency_pattern), {"$n", "n$", "$ n", "n $"}, 0));
    // A pattern with the amount first, a space and then the sign gives "n $" and "-n $", so 3
    // above and 8 here. An unlisted shape falls back to 1, the sign in front with a leading minus.
    w.u16(field::NEGATIVE_CURRENCY, mode_of(negative_shape(currency_pattern),
                      {"($n)", "-$n", "$-n", "$n-", "(n$)", "-n$", "n-$", "n$-", "-n $", "-$ n", "n $-", "$ n-",
                       "$ -n", "n- $", "($ n)", "(n $)"},
                      1));
    std::u16string currency_symbol = u"\u00A4";
    if (!r.invariant) {
        // A neutral has no region and therefore no currency of its own, so the symbol is taken
        // from its default specific locale. A specific locale uses its own data, and the invariant
        // keeps the generic currency sign.
        icu::DecimalFormatSymbols rd(r.specific ? loc : region_loc, status);
        currency_symbol = symbol(rd, D::kCurrencySymbol);
    }
    w.str(field::CURRENCY, currency_symbol);
    w.str(field::MONETARY_DECIMAL, symbol(dfs, D::kMonetarySeparatorSymbol));
    w.str(field::MONETARY_THOUSANDS, symbol(dfs, D::kMonetaryGroupingSeparatorSymbol));
    w.str(field::INTL_SYMBOL, currency_code);
    // Looks up the long name of the record's currency in the given language, once in English and
    // once in the locale's own. The invariant's fixed name is returned before the code is
    // consulted.
    auto currency_name = [&](const char* in_locale) -> std::u16string {
        if (r.invariant) return u"International Monetary Fund";
        if (currency_code.empty()) return u"";
        UBool choice = false;
        int32_t len = 0;
        UErrorCode ns2 = U_ZERO_ERROR;
        const UChar* n = ucurr_getName(currency_code.c_str(), in_locale, UCURR_LONG_NAME, &choice, &len, &ns2);
        return U_SUCCESS(ns2) ? std::u16string(n, n + len) : u"";
    };
    w.str(field::ENGLISH_CURRENCY, currency_name("en"));
    w.str(field::NATIVE_CURRENCY, currency_name(data_id.c_str()));

    // Calendar, dates and times.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(region_loc, status));
    if (U_FAILURE(status)) fail("no calendar for " + region_id);
    // ICU numbers the days from Sunday as 1, the record from Sunday as 0. Monday, 2 in ICU, is
    // stored as 1.
    w.u16(field::FIRST_DAY_OF_WEEK, static_cast<std::uint32_t>(cal->getFirstDayOfWeek(status)) - 1);
    std::uint8_t min_days = cal->getMinimalDaysInFirstWeek();
    // The week rule follows from how many days the first week must have: 7 means the first full
    // week and gives 1, 4 gives 2, and other values give 0, the week that holds January 1.
    w.u16(field::FIRST_WEEK_OF_YEAR, min_days == 7 ? 1 : (min_days == 4 ? 2 : 0));

    icu::DateFormatSymbols ds(greg, status);
    if (U_FAILURE(status)) fail("no date symbols for " + data_id);
    using S = icu::DateFormatSymbols;
    int32_t n = 0;
    const icu::UnicodeString* ampm = ds.getAmPmStrings(n);
    w.str(field::AM, n > 0 ? to_u16(ampm[0]) : u"AM");
    w.str(field::PM, n > 1 ? to_u16(ampm[1]) : u"PM");
    // The narrow markers are read from the resource tree, position 0 for AM and 1 for PM. A locale
    // without them takes the ordinary markers below.
    std::u16string narrow_am = resource_string(nullptr, data_id, {"calendar", "gregorian", "AmPmMarkersNarrow"}, 0);
    std::u16string narrow_pm = resource_string(nullptr, data_id, {"calendar", "gregorian", "AmPmMarkersNarrow"}, 1);
    w.str(field::SHORTEST_AM, narrow_am.empty() ? (n > 0 ? to_u16(ampm[0]) : u"") : narrow_am);
    w.str(field::SHORTEST_PM, narrow_pm.empty() ? (n > 1 ? to_u16(ampm[1]) : u"") : narrow_pm);

    std::u16string medium_time = time_pattern(greg, icu::DateFormat::kMedium);
    std::u16string short_time = time_pattern(greg, icu::DateFormat::kShort);
    std::u16string short_date = date_pattern(greg, icu::DateFormat::kShort);
    if (r.invariant) {
        w.list(field::TIME_FORMATS, {u"HH:mm:ss"});
        w.list(field::SHORT_TIMES, {u"HH:mm", u"hh:mm tt", u"H:mm", u"h:mm tt"});
        w.list(field::SHORT_DATES, {u"MM/dd/yyyy", u"yyyy-MM-dd"});
        w.list(field::LONG_DATES, {u"dddd, dd MMMM yyyy"});
        w.list(field::YEAR_MONTHS, {u"yyyy MMMM"});
        w.list(field::MONTH_DAYS, {u"MMMM dd"});
        w.str(field::RELATIVE_LONG_DATE, u"dddd, MMMM dd");
    } else {
        // The locale's own format comes first because the first entry is the default; the 24-hour
        // form follows as an alternative. Where the default already is 24-hour, unique() leaves a
        // single entry. For en-US the list is h:mm:ss tt, then HH:mm:ss.
        w.list(field::TIME_FORMATS, unique({convert_pattern(medium_time, YearForm::natural),
                           convert_pattern(best_pattern(greg, u"Hms"), YearForm::natural)}));
        w.list(field::SHORT_TIMES, unique({convert_pattern(short_time, YearForm::natural),
                            convert_pattern(best_pattern(greg, u"Hm"), YearForm::natural)}));
        // The same ICU pattern is used twice: first with a four-digit year, M/d/yyyy for en-US,
        // then with the year as the locale writes it. They merge when they do not differ.
        w.list(field::SHORT_DATES, unique({convert_pattern(short_date, YearForm::four_digits),
                           convert_pattern(short_date, YearForm::natural)}));
        w.list(field::LONG_DATES, unique({convert_pattern(date_pattern(greg, icu::DateFormat::kFull), YearForm::four_digits),
                           convert_pattern(date_pattern(greg, icu::DateFormat::kLong), YearForm::four_digits)}));
        w.list(field::YEAR_MONTHS, {convert_pattern(best_pattern(greg, u"yMMMM"), YearForm::four_digits)});
        w.list(field::MONTH_DAYS, {convert_pattern(best_pattern(greg, u"MMMMd"), YearForm::four_digits)});
        w.str(field::RELATIVE_LONG_DATE, convert_pattern(best_pattern(greg, u"MMMMEEEEd"), YearForm::four_digits));
    }
    // The duration pattern lives in ICU's unit tree, not in the main one, and is a plain string
    // under its key, hence the index of -1. Without one the record gets h:mm:ss.
    std::u16string duration = resource_string(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "unit", data_id,
                                              {"durationUnits", "hms"}, -1);
    w.list(field::DURATIONS, {duration.empty() ? u"h:mm:ss" : convert_pattern(duration, YearForm::natural)});

    // getWeekdays and getMonths return the count through n: read it after each call.
    auto symbol_list = [&](const icu::UnicodeString* (S::*get)(int32_t&, S::DtContextType, S::DtWidthType) const,
                           S::DtContextType context, S::DtWidthType width, int32_t from, int32_t take) {
        // `count` is local to each call because weekdays and months have different lengths.
        // names_of checks against it, so a stale count from another list could read past the
        // array.
        int32_t count = 0;
        const icu::UnicodeString* s = (ds.*get)(count, context, width);
        return names_of(s, count, from, take);
    };
    // ICU leaves slot 0 of its weekday array empty and puts Sunday at 1, so seven names are taken
    // from 1 and the stored lists begin with Sunday.
    w.list(field::DAY_NAMES, symbol_list(&S::getWeekdays, S::FORMAT, S::WIDE, 1, 7));
    w.list(field::ABBREV_DAY_NAMES, symbol_list(&S::getWeekdays, S::FORMAT, S::ABBREVIATED, 1, 7));
    w.list(field::SHORTEST_DAY_NAMES, symbol_list(&S::getWeekdays, S::FORMAT, S::SHORT, 1, 7));
    auto months = symbol_list(&S::getMonths, S::STANDALONE, S::WIDE, 0, 12);
    auto genitive = symbol_list(&S::getMonths, S::FORMAT, S::WIDE, 0, 12);
    auto abbr_months = symbol_list(&S::getMonths, S::STANDALONE, S::ABBREVIATED, 0, 12);
    auto abbr_genitive = symbol_list(&S::getMonths, S::FORMAT, S::ABBREVIATED, 0, 12);
    // The lists hold thirteen months, leaving room for calendars that have that many; in a
    // Gregorian list the last one is empty. A pin in build_locale_table checks entry 12 of en-US.
    for (auto* l : {&months, &genitive, &abbr_months, &abbr_genitive}) l->push_back(u"");
    w.list(field::MONTH_NAMES, months);
    w.list(field::ABBREV_MONTH_NAMES, abbr_months);
    w.u32(field::GENITIVE_MONTHS, genitive != months ? pool.add_list(genitive) : 0);
    w.u32(field::GENITIVE_ABBREV_MONTHS, abbr_genitive != abbr_months ? pool.add_list(abbr_genitive) : 0);
    const icu::UnicodeString* eras = ds.getEras(n);
    // ICU's era array has the era before Christ at 0 and the current one at 1. The same text
    // serves as the full and the short form.
    std::u16string era = n > 1 ? to_u16(eras[1]) : u"AD";
    w.str(field::ERA, era);
    w.str(field::ABBREV_ERA, era);

    // Calendars the region uses, its own first; Gregorian always present.
    std::vector<std::uint16_t> calendars;
    if (!r.invariant) {
        UErrorCode ks = U_ZERO_ERROR;
        // With `true` ICU lists only the calendars in common use in the region, the preferred one
        // first, and the loop keeps that order. Keywords that calendar_id does not know are
        // skipped.
        UEnumeration* e = ucal_getKeywordValuesForLocale("calendar", region_id.c_str(), true, &ks);
        const char* kw;
        while (U_SUCCESS(ks) && (kw = uenum_next(e, nullptr, &ks))) {
            std::uint16_t id = calendar_id(kw);
            if (id && std::find(calendars.begin(), calendars.end(), id) == calendars.end()) calendars.push_back(id);
        }
        uenum_close(e);
    }
    // Gregorian goes to the end if the region's list lacks it, so the preferred calendar keeps its
    // first place. For the invariant locale it is the sole entry.
    if (std::find(calendars.begin(), calendars.end(), 1) == calendars.end()) calendars.push_back(1);
    w.u32(field::CALENDARS, pool.add_words(calendars, true));
    std::vector<std::u16string> calendar_names;
    for (int i = 0; i < 23; ++i) {
        if (k_calendar_keywords[i]) {
            UChar buf[128];
            UErrorCode es = U_ZERO_ERROR;
            std::string kw = nlsgen::u8(k_calendar_keywords[i]);
            // The language of the made-up id does not matter; ICU is asked just for the name of
            // its calendar value. A failure adds an empty string instead of skipping, so that the
            // list keeps 23 entries and index i still means calendar i + 1.
            int32_t len = uloc_getDisplayKeywordValue(("und@calendar=" + kw).c_str(), "calendar",
                                                      r.invariant ? "en" : data_id.c_str(), buf, 128, &es);
            calendar_names.push_back(U_SUCCESS(es) ? std::u16string(buf, buf + len) : u"");
        } else {
            calendar_names.push_back(k_calendar_fixed_names[i]);
        }
    }
    w.list(field::CALENDAR_NAMES, calendar_names);

    // Names.
    icu::Locale self = r.invariant ? english : loc;
    if (r.invariant) {
        w.str(field::ENGLISH_LANGUAGE, u"Invariant Language");
        w.str(field::NATIVE_LANGUAGE, u"Invariant Language");
        w.str(field::ENGLISH_COUNTRY, u"Invariant Country");
        w.str(field::NATIVE_COUNTRY, u"Invariant Country");
        w.str(field::ENGLISH_DISPLAY, u"Invariant Language (Invariant Country)");
        w.str(field::NATIVE_DISPLAY, u"Invariant Language (Invariant Country)");
    } else {
        icu::Locale lang_loc(lang.c_str());
        // A platform language that ICU names but has no locale for (prs: Dari)
        // takes its own English names; the native ones stay those of its data.
        icu::Locale english_of = loc, english_lang = lang_loc;
        std::string name_id = language_of(u8(r.name));
        if (name_id != lang && !is_available(name_id)) {
            icu::Locale own(name_id.c_str());
            // ICU returns the code itself when it has no name for a language. A result that
            // differs from the code therefore shows that ICU does know this language.
            if (display(own, english, 0) != nlsgen::u16(name_id)) {
                english_lang = own;
                english_of = icu::Locale(name_id.c_str(), region_loc.getCountry());
            }
        }
        w.str(field::ENGLISH_LANGUAGE, display(english_lang, english, 0));
        w.str(field::NATIVE_LANGUAGE, display(lang_loc, self, 0));
        w.str(field::ENGLISH_COUNTRY, display(region_loc, english, 1));
        w.str(field::NATIVE_COUNTRY, display(region_loc, self, 1));
        w.str(field::ENGLISH_DISPLAY, r.specific ? display(english_of, english, 2) : display(english_lang, english, 0));
        // For a neutral from the extra table the language alone is named, so that a script or
        // region in the ICU locale that supplies its data does not show up in the name.
        w.str(field::NATIVE_DISPLAY, r.extra && !r.specific ? display(lang_loc, self, 0) : display(loc, self, 2));
    }
    auto abbrev = t.abbrev.find(r.specific ? r.name : r.sort_locale);
    std::u16string abbr;
    if (r.invariant) abbr = u"IVL";
    else if (abbrev != t.abbrev.end()) abbr = abbrev->second;
    else {
        // Without a table row the abbreviation is the two-letter language plus the first letter of
        // the region, so cy with GB gives CYG. A three-letter language is used alone.
        std::string a = lang;
        if (a.size() == 2 && !region.empty()) a += region[0];
        for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        abbr = nlsgen::u16(a);
    }
    w.str(field::ABBREV_LANGUAGE, abbr);
    w.str(field::ISO639, nlsgen::u16(lang));
    w.str(field::ABBREV_COUNTRY, nlsgen::u16(iso3_region));
    w.str(field::ISO3166, nlsgen::u16(region));
    w.str(field::ISO639_3, nlsgen::u16(iso3_lang));
    w.str(field::ISO3166_3, nlsgen::u16(iso3_region));

    // Scripts, each followed by ';'.
    std::set<std::string> scripts;
    std::string main_script = r.invariant ? "Latn" : script_of(maximize(data_id));
    // Scripts that are written with several others list them all. The set sorts them, so Japanese
    // yields "Hani;Hira;Jpan;Kana;" whatever order is written here.
    if (main_script == "Jpan") scripts = {"Hani", "Hira", "Jpan", "Kana"};
    else if (main_script == "Kore") scripts = {"Hang", "Hani", "Kore"};
    else if (main_script == "Hans" || main_script == "Hant") scripts = {"Hani", main_script};
    else if (!main_script.empty()) scripts = {main_script};
    std::string script_text;
    for (const auto& s : scripts) script_text += s + ";";
    w.str(field::SCRIPTS, nlsgen::u16(script_text));
    static const std::set<std::string> console_scripts = {"Latn", "Cyrl", "Grek", "Hans", "Hant", "Jpan",
                                                          "Kore", "Armn", "Geor"};
    // Scripts in this set keep their own locale for console output; the others fall back to en-US.
    w.str(field::CONSOLE_FALLBACK, console_scripts.count(main_script) ? r.name : u"en-US");

    // Region-dependent values.
    std::uint32_t geo = r.invariant ? 244 : geo_id_of_region(in, region);
    w.u32(field::GEO_IDENTIFIER, geo);
    w.u16(field::COUNTRY_CODE, r.invariant ? 1 : dialing_code_of_region(in, region));
    UErrorCode ms = U_ZERO_ERROR;
    w.u16(field::MEASURE, !r.invariant && ulocdata_getMeasurementSystem(region_id.c_str(), &ms) == UMS_US ? 1 : 0);
    int32_t height = 0, width = 0;
    UErrorCode ps = U_ZERO_ERROR;
    ulocdata_getPaperSize(region_id.c_str(), &height, &width, &ps);
    // ICU gives the size in millimetres, and a height of 279 is US Letter, stored as 1. Other
    // heights get 9, the value for A4, as does a failed call, which leaves the height at 0.
    w.u16(field::PAPER_SIZE, height == 279 ? 1 : 9);
    w.u16(field::READING_LAYOUT, rtl ? 1 : 0);

    CodePages cp = r.invariant ? CodePages{1252, 437, 10000, 37} : code_pages_of(t, r);
    w.u16(field::ANSI_CODE_PAGE, cp.ansi);
    w.u16(field::OEM_CODE_PAGE, cp.oem);
    w.u16(field::MAC_CODE_PAGE, cp.mac);
    w.u16(field::EBCDIC_CODE_PAGE, cp.ebcdic);

    // Font signature: Unicode ranges of the exemplar characters, then the
    // default and supported code-page bits (both the ANSI and OEM pages).
    std::uint32_t usb[4] = {0, 0, 0, 0x80000000};
    // Signature bits are numbered across four 32-bit words, so bit 123 is bit 27 of the last word.
    if (rtl) usb[3] |= 1u << (123 - 96);
    UErrorCode es = U_ZERO_ERROR;
    ULocaleData* uld = ulocdata_open(r.invariant ? "en" : data_id.c_str(), &es);
    USet* set = U_SUCCESS(es) ? ulocdata_getExemplarSet(uld, nullptr, 0, ULOCDATA_ES_STANDARD, &es) : nullptr;
    if (set && U_SUCCESS(es)) {
        usb[0] |= 1;  // Basic Latin digits and punctuation
        for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
            UChar32 lo = 0, hi = 0;
            UErrorCode is = U_ZERO_ERROR;
            // ICU's set can hold strings as well as ranges, and uset_getItem returns 0 only for a
            // range. Strings have no lo and hi, so they are passed over.
            if (uset_getItem(set, i, &lo, &hi, nullptr, 0, &is) != 0) continue;
            // A bit is set as soon as an exemplar range and a table range overlap, even by one
            // code point. The word and the position come from the bit number: 35 is bit 3 of word
            // 1.
            for (const auto& [range, bit] : t.ranges)
                if (static_cast<std::uint32_t>(lo) <= range.second && static_cast<std::uint32_t>(hi) >= range.first)
                    usb[bit / 32] |= 1u << (bit % 32);
        }
        uset_close(set);
    }
    if (uld) ulocdata_close(uld);
    std::uint32_t csb[2] = {0, 0};
    for (std::uint32_t page : {cp.ansi, cp.oem}) {
        auto it = t.cp_bits.find(page);
        if (it != t.cp_bits.end()) csb[it->second / 32] |= 1u << (it->second % 32);
    }
    std::vector<std::uint16_t> sig;
    // Each 32-bit value is split low half first, giving sixteen words: four Unicode values, then
    // the two code-page values twice, once as default and once as supported.
    for (std::uint32_t v : {usb[0], usb[1], usb[2], usb[3], csb[0], csb[1], csb[0], csb[1]}) {
        sig.push_back(static_cast<std::uint16_t>(v));
        sig.push_back(static_cast<std::uint16_t>(v >> 16));
    }
    w.u32(field::FONT_SIGNATURE, pool.add_words(sig, false));

    // Records are appended in the order of the sorted list, so record i starts at i * RECORD_SIZE.
    // Both indexes and the field checks at the end depend on it.
    out.append(w.rec);
}

}  // namespace

// Works in a fixed order: collect, sort and link the records, build both indexes, fill the pool,
// write the records, assemble the block and check it before it is emitted. Later steps use record
// positions and pool references from earlier ones. Errors end in fail(), and the return value is
// always true.
bool build_locale_table(BuildContext& ctx) {
    const Inputs& in = ctx.in;
    Tables tables = load_tables(in);

    // Records: ICU's locales under their platform names, the extra records, the invariant locale.
    std::map<std::string, std::pair<std::u16string, std::uint32_t>> renames;
    // Keyed by ICU locale. A "-" in the third column becomes 0, which means that the LCID found
    // through ICU is kept.
    for (const Row& r : read_table(in, "locale_names.tsv"))
        renames[r.at(0)] = {u16(r.at(1)), r.at(2) == "-" ? 0 : parse_number(r.at(2))};
    std::vector<Record> records;
    std::vector<NameEntry> aliases;  // resolved to records below
    std::vector<std::pair<std::u16string, std::u16string>> alias_names;  // alias -> target name
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        std::string icu = uloc_getAvailable(i);
        if (icu == "en_US_POSIX") continue;  // the invariant locale is written by hand
        Record rec;
        rec.icu = icu;
        rec.name = tag_of(icu);
        rec.specific = !region_of(icu).empty();
        rec.lcid = icu_lcid(icu, rec.specific);
        auto it = renames.find(icu);
        if (it != renames.end()) {
            // ICU's own tag is remembered before the name is replaced, so it can still be looked
            // up later as an alias of the renamed record.
            alias_names.push_back({rec.name, it->second.first});
            rec.name = it->second.first;
            if (it->second.second) rec.lcid = it->second.second;
        }
        records.push_back(rec);
    }
    for (const Row& r : read_table(in, "extra_records.tsv")) {
        Record rec;
        rec.name = u16(r.at(0));
        rec.icu = r.at(1);
        rec.lcid = parse_number(r.at(2));
        rec.specific = r.at(3) == "specific";
        rec.extra = true;
        records.push_back(rec);
    }
    {
        // Name and parent stay empty: the empty name is how the invariant locale is found, and an
        // empty parent is where the parent chains stop.
        Record inv;
        inv.invariant = true;
        inv.lcid = 0x7F;
        inv.default_lcid = 0x7F;
        records.push_back(inv);
    }
    // Record numbers are fixed by this sort. The maps, both indexes and the written records use
    // them, so the list must not be reordered or extended afterwards.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return compare_names(a.name, b.name) < 0; });
    // Names that compare equal are neighbours after the sort, so one pass over adjacent pairs
    // finds every duplicate, including names that differ only in ways compare_names ignores.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (compare_names(records[i - 1].name, records[i].name) == 0) fail("duplicate record " + u8(records[i].name));

    // LCIDs are unique: the first record in name order keeps a shared one.
    std::set<std::uint32_t> used;
    for (Record& r : records) {
        if (r.lcid == k_no_lcid) continue;
        // insert reports whether the LCID was new. A later record that repeats one is kept under
        // its name but loses the LCID. The set is used again for the alternate sorts, where a
        // clash stops the build instead.
        if (!used.insert(r.lcid).second) r.lcid = k_no_lcid;
    }

    std::map<std::string, std::size_t> by_icu;
    std::map<std::u16string, std::size_t> by_name;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // An extra record may share its ICU locale with another record; the first in name order
        // then represents that locale. The rename pass below may still override this choice.
        if (!records[i].invariant && !by_icu.count(records[i].icu)) by_icu[records[i].icu] = i;
        by_name[records[i].name] = i;
    }
    // ICU's spelling of a renamed locale (zh_Hant_TW for zh-TW) resolves to its record.
    for (const auto& [icu, rename] : renames)
        if (by_name.count(rename.first)) by_icu[icu] = by_name[rename.first];

    // Parents, default specific locales and region sources.
    for (Record& r : records) {
        if (r.invariant) continue;
        // A neutral from the extra table does not take the parent of its data locale, which may be
        // another language. Its parent stays empty, the invariant locale.
        std::string p = r.extra && !r.specific ? "" : icu_parent(r.icu);
        std::u16string parent;
        // Climbs ICU's chain until it meets a locale that has a record, so ancestors without one
        // are skipped. If none is found, `parent` stays empty.
        while (!p.empty()) {
            auto it = by_icu.find(p);
            if (it != by_icu.end()) {
                parent = records[it->second].name;
                break;
            }
            p = icu_parent(p);
        }
        // A record keeps its own language's neutral as an ancestor (prs-AF -> prs, not fa).
        std::u16string own_lang = r.name.substr(0, r.name.find(u'-'));
        std::u16string parent_lang = parent.substr(0, parent.find(u'-'));
        // Also applies when no parent was found, since an empty one never equals the language. The
        // test against the record's own name keeps a neutral from becoming its own parent.
        if (own_lang != parent_lang && own_lang != r.name && by_name.count(own_lang)) parent = own_lang;
        r.parent = parent;

        // A specific locale is its own default and its own region source, so the search below is
        // for neutrals.
        if (r.specific) {
            r.sort_locale = r.name;
            r.default_lcid = r.lcid;
            r.region_icu = r.icu;
            continue;
        }
        std::string max = maximize(r.icu);
        std::string lang = language_of(max), script = script_of(max), region = region_of(max);
        const Record* target = nullptr;
        // For de the likely id is de_Latn_DE. The spelling with the script is tried first because
        // it is the more exact, and de_DE then finds the record. Neutral matches are passed over,
        // as the default must be a specific locale.
        for (const std::string& cand : {lang + "_" + script + "_" + region, lang + "_" + region}) {
            auto it = by_icu.find(cand);
            if (it != by_icu.end() && records[it->second].specific) {
                target = &records[it->second];
                break;
            }
        }
        if (!target) {  // a neutral with its own name plus region (prs -> prs-AF)
            auto it = by_name.find(r.name + u"-" + u16(region));
            if (it != by_name.end()) target = &records[it->second];
        }
        r.sort_locale = target ? target->name : r.name;
        r.default_lcid = target ? target->lcid : r.lcid;
        // Without a matching record the maximized id still names a region, so currency and paper
        // size can be filled. Sort locale and default LCID then point back to the neutral itself.
        r.region_icu = target ? target->icu : max;
    }

    // Name index: every record's name, the alternate sorts, then the aliases.
    std::vector<NameEntry> names;
    std::set<std::u16string> taken_folded;
    // Folds a name unit by unit with the library's own function, so that the set catches spellings
    // a lookup would treat as the same name.
    auto folded = [](const std::u16string& s) {
        std::u16string f;
        for (char16_t c : s) f += velmora::nls::fold_locale_unit(c);
        return f;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        names.push_back({records[i].name, static_cast<std::uint32_t>(i), records[i].lcid});
        // Record names are entered before other names, so an alias cannot take the place of a
        // record.
        taken_folded.insert(folded(records[i].name));
    }
    std::vector<LcidEntry> lcids;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].lcid != k_no_lcid) lcids.push_back({records[i].lcid, static_cast<std::uint32_t>(i), records[i].name});
    // An alias whose name is already taken is dropped without an error, which makes the order of
    // the calls a priority: aliases of alternate sorts, ICU's spellings of renamed records, the
    // extra table, then the likely-script spellings.
    auto add_alias = [&](const std::u16string& alias, std::uint32_t record, std::uint32_t lcid) {
        if (!taken_folded.insert(folded(alias)).second) return;
        names.push_back({alias, record, lcid | k_alias_bit});
    };
    std::vector<std::pair<std::u16string, std::uint32_t>> alt_names;
    for (const Row& r : read_table(in, "alt_sorts.tsv")) {
        std::u16string name = u16(r.at(0));
        std::uint32_t lcid = parse_number(r.at(1));
        auto it = by_name.find(u16(r.at(2)));
        if (it == by_name.end()) fail("alternate sort of a missing record: " + r.at(0));
        auto record = static_cast<std::uint32_t>(it->second);
        // Unlike an alias, an alternate sort must not be lost, so a taken name or LCID stops the
        // build.
        if (!taken_folded.insert(folded(name)).second) fail("alternate sort name taken: " + r.at(0));
        names.push_back({name, record, lcid});
        if (!used.insert(lcid).second) fail("alternate sort LCID taken: " + r.at(1));
        // The entry points at the base record, whose data the alternate sort shares, but has its
        // own name and LCID. de-DE_phoneb gets 0x10407, and its alias de-DE-u-co-phonebk gets
        // 0x80010407.
        lcids.push_back({lcid, record, name});
        alt_names.push_back({name, lcid});
        if (r.at(3) != "-") add_alias(u16(r.at(3)), record, lcid);
    }
    for (const auto& [alias, target] : alias_names) {
        auto& rec = records[by_name.at(target)];
        add_alias(alias, static_cast<std::uint32_t>(by_name.at(target)), rec.lcid);
    }
    for (const Row& r : read_table(in, "aliases_extra.tsv")) {
        auto it = by_name.find(u16(r.at(1)));
        if (it == by_name.end()) fail("alias of a missing record: " + r.at(0));
        add_alias(u16(r.at(0)), static_cast<std::uint32_t>(it->second), records[it->second].lcid);
    }
    // Likely-script spellings: with the script when the name has none, without it when it is the likely one.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.invariant) continue;
        std::string script = script_of(r.icu);
        std::string lang = language_of(r.icu), region = region_of(r.icu);
        std::string likely = script_of(maximize(r.icu));
        std::u16string base = r.name;
        // The language comes from the record's name, not from its ICU locale, because the two can
        // differ: a prs record built from fa data must not create an alias that starts with fa.
        std::u16string name_lang = base.substr(0, base.find(u'-'));
        std::u16string spelled;
        if (script.empty() && !likely.empty()) {
            // en-US has no script in its ICU id and Latn is the likely one, so en-Latn-US becomes
            // an alias; de gives de-Latn.
            spelled = name_lang + u"-" + u16(likely) + (region.empty() ? u"" : u"-" + u16(region));
        } else if (!script.empty() && script == likely && !region.empty()) {
            spelled = name_lang + u"-" + u16(region);
        }
        if (!spelled.empty()) add_alias(spelled, static_cast<std::uint32_t>(i), r.lcid);
    }
    // The search needs names in the library's order, and LCIDs are sorted by value. Both sorts
    // must come before the indexes are written, and neither moves a record.
    std::sort(names.begin(), names.end(),
              [](const NameEntry& a, const NameEntry& b) { return compare_names(a.name, b.name) < 0; });
    std::sort(lcids.begin(), lcids.end(), [](const LcidEntry& a, const LcidEntry& b) { return a.lcid < b.lcid; });

    // The pool: names first, so that the indexes' 16-bit references reach them.
    StringPool pool;
    // Adding a name again while the indexes are written has to give the position assigned here.
    // Records and calendars add their strings later, and their references are 32 bits wide, so
    // they may lie beyond 0xFFFF.
    for (const auto& e : names) pool.add(e.name);
    for (const auto& e : lcids) pool.add(e.name);
    if (pool.words.size() > 0xFFFF) fail("locale names overflow 16-bit references");

    Bytes recs;
    // Runs after the linking pass, since write_record reads parent, sort locale, default LCID and
    // region source.
    for (const Record& r : records) write_record(in, tables, r, pool, recs);
    Bytes cals;
    std::uint32_t calendar_count = build_calendar_records(in, pool, cals);

    // Assemble, by the layout of nls/data/locale_layout.h.
    namespace header = velmora::nls::locale_header;
    namespace lcid_entry = velmora::nls::lcid_index_entry;
    namespace name_entry = velmora::nls::name_index_entry;
    // The offsets lay the parts end to end: header, LCID index, name index, records, calendars,
    // pool. The appends below must follow the same order and sizes, or the header points to the
    // wrong places.
    const std::uint32_t lcid_off = header::SIZE;
    const std::uint32_t name_off = lcid_off + static_cast<std::uint32_t>(lcids.size()) * lcid_entry::SIZE;
    const std::uint32_t rec_off = name_off + static_cast<std::uint32_t>(names.size()) * name_entry::SIZE;
    const std::uint32_t cal_off = rec_off + static_cast<std::uint32_t>(recs.size());
    const std::uint32_t pool_off = cal_off + static_cast<std::uint32_t>(cals.size());
    // Counts and record numbers are stored in 16 bits, so larger ones would be cut off without
    // notice.
    if (records.size() > 0xFFFF || names.size() > 0xFFFF || lcids.size() > 0xFFFF) fail("too many entries");

    Bytes b;
    b.zeros(header::SIZE);
    b.put_u32(header::PREAMBLE, 8);
    b.put_u32(header::PREAMBLE + 8, 7);
    // The first letter of each pair goes in the low byte, so the four bytes read NSDS in
    // little-endian order.
    b.put_u16(header::SIGNATURE, 'N' | 'S' << 8);
    b.put_u16(header::SIGNATURE + 2, 'D' | 'S' << 8);
    b.put_u16(header::LCID_COUNT, static_cast<std::uint32_t>(lcids.size()));
    b.put_u16(header::RECORD_COUNT, static_cast<std::uint32_t>(records.size()));
    b.put_u16(header::RECORD_SIZE, field::RECORD_SIZE);
    b.put_u32(header::RECORDS, rec_off);
    b.put_u16(header::NAME_COUNT, static_cast<std::uint32_t>(names.size()));
    b.put_u32(header::LCID_INDEX, lcid_off);
    b.put_u32(header::NAME_INDEX, name_off);
    b.put_u16(header::CALENDAR_COUNT, calendar_count);
    b.put_u16(header::CALENDAR_SIZE, calendar_field::RECORD_SIZE);
    b.put_u32(header::CALENDARS, cal_off);
    b.put_u32(header::POOL, pool_off);
    for (const auto& e : lcids) {
        Bytes entry;
        entry.zeros(lcid_entry::SIZE);
        entry.put_u32(lcid_entry::LCID, e.lcid);
        entry.put_u16(lcid_entry::RECORD, e.record);
        entry.put_u16(lcid_entry::NAME, pool.add(e.name));
        b.append(entry);
    }
    for (const auto& e : names) {
        Bytes entry;
        entry.zeros(name_entry::SIZE);
        entry.put_u16(name_entry::NAME, pool.add(e.name));
        entry.put_u16(name_entry::RECORD, e.record);
        entry.put_u32(name_entry::LCID, e.lcid);
        b.append(entry);
    }
    b.append(recs);
    b.append(cals);
    for (std::uint16_t wv : pool.words) b.u16(wv);

    // Self-checks: every name is found by the readers' search, and the values
    // the library is known to produce come out.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::u16string q = names[i].name;
        // Runs the library's search over the finished name order and expects position i back. This
        // fails if the sort order and the search disagree, or if two names count as equal and the
        // other one is hit.
        std::int32_t hit = velmora::nls::search_locale_name(q.c_str(), static_cast<std::uint32_t>(names.size()),
                                                            [&](std::uint32_t k, std::size_t* len) {
                                                                *len = names[k].name.size();
                                                                return names[k].name.data();
                                                            });
        if (hit != static_cast<std::int32_t>(i)) fail("name search misses " + u8(q));
    }
    // The list is sorted, so equal LCIDs would be neighbours. A repeated one would make the lookup
    // by LCID ambiguous.
    for (std::size_t i = 1; i < lcids.size(); ++i)
        if (lcids[i - 1].lcid == lcids[i].lcid) fail("duplicate LCID index entry");
    auto lcid_of = [&](const std::u16string& name) -> std::uint32_t {
        for (const auto& e : names)
            if (compare_names(e.name, name) == 0) return e.lcid;
        fail("missing name " + u8(name));
    };
    struct Pin {
        const char16_t* name;
        std::uint32_t lcid;
    };
    // The pins cover the different sources of an LCID: the invariant, a specific locale, neutrals,
    // alternate sorts, an alias of an alternate sort and one of a renamed record. A change in
    // ICU's data or in the tables that alters one of them stops the build.
    for (Pin p : {Pin{u"", 0x7F}, Pin{u"en-US", 0x409}, Pin{u"de-DE-u-co-phonebk", 0x80010407},
                  Pin{u"zh-Hant-TW", 0x80000404}, Pin{u"de-DE_phoneb", 0x10407}, Pin{u"es-ES_tradnl", 0x40A},
                  Pin{u"en", 0x9}, Pin{u"de", 0x7}, Pin{u"zh-Hans", 0x4}, Pin{u"zh-TW", 0x404}})
        if (lcid_of(p.name) != p.lcid) fail("pinned LCID differs for " + u8(p.name));
    for (const Record& r : records) {
        // Each parent chain ends at the invariant locale.
        std::u16string cur = r.name;
        for (int depth = 0; !cur.empty(); ++depth) {
            // The limit also catches a loop among parents, which would otherwise keep the build
            // running for ever.
            if (depth > 8) fail("parent chain too long from " + u8(r.name));
            auto it = by_name.find(cur);
            if (it == by_name.end()) fail("parent missing: " + u8(cur));
            cur = records[it->second].parent;
        }
    }

    // Values the library's callers rely on.
    auto field32 = [&](const char16_t* name, std::uint32_t offset) {
        // Reads from the written record bytes, not from the structures above, so the checks cover
        // what write_record really stored. The four bytes are joined lowest first.
        std::size_t at = by_name.at(name) * field::RECORD_SIZE + offset;
        return static_cast<std::uint32_t>(recs.data[at] | recs.data[at + 1] << 8 | recs.data[at + 2] << 16 |
                                          recs.data[at + 3] << 24);
    };
    auto field16 = [&](const char16_t* name, std::uint32_t offset) { return field32(name, offset) & 0xFFFF; };
    auto entry = [&](std::uint32_t list, std::uint32_t i) -> std::u16string {
        // A list begins with a count word, followed by two words per entry, the low half of the
        // string reference first. Entry 12 is therefore read from words 25 and 26 after the start.
        // Reference 0 means no list, and an index past the end gives an empty string.
        if (list == 0 || i >= pool.words[list]) return u"";
        return pool.get(pool.words[list + 1 + 2 * i] | static_cast<std::uint32_t>(pool.words[list + 2 + 2 * i]) << 16);
    };
    auto text = [&](const char16_t* name, std::uint32_t offset) { return pool.get(field32(name, offset)); };
    auto words_of = [&](const char16_t* name, std::uint32_t offset) {
        std::uint32_t r = field32(name, offset);
        // Word lists have the same leading count but one word per value, so the values are the
        // `count` words that follow it.
        return std::vector<std::uint16_t>(pool.words.begin() + r + 1, pool.words.begin() + r + 1 + pool.words[r]);
    };
    struct TextPin {
        const char16_t* name;
        std::uint32_t offset;
        std::int32_t entry;  // -1: a string field
        const char16_t* expected;
    };
    for (TextPin p : {TextPin{u"en-US", field::DECIMAL, -1, u"."},
                      TextPin{u"en-US", field::LIST_SEPARATOR, -1, u","},
                      TextPin{u"en-US", field::ERA, -1, u"AD"},
                      TextPin{u"en-US", field::ABBREV_ERA, -1, u"AD"},
                      TextPin{u"en-US", field::TIME_FORMATS, 0, u"h:mm:ss tt"},
                      TextPin{u"en-US", field::TIME_FORMATS, 1, u"HH:mm:ss"},
                      TextPin{u"en-US", field::SHORT_TIMES, 0, u"h:mm tt"},
                      TextPin{u"en-US", field::SHORT_TIMES, 1, u"HH:mm"},
                      TextPin{u"en-US", field::SHORT_DATES, 0, u"M/d/yyyy"},
                      TextPin{u"en-US", field::LONG_DATES, 0, u"dddd, MMMM d, yyyy"},
                      TextPin{u"en-US", field::YEAR_MONTHS, 0, u"MMMM yyyy"},
                      TextPin{u"en-US", field::DAY_NAMES, 0, u"Sunday"},
                      TextPin{u"en-US", field::MONTH_NAMES, 12, u""},
                      TextPin{u"de-DE", field::DECIMAL, -1, u","},
                      TextPin{u"pl-PL", field::MONTH_NAMES, 0, u"stycze\u0144"},
                      TextPin{u"pl-PL", field::GENITIVE_MONTHS, 0, u"stycznia"}}) {
        // A list entry that does not exist also reads as an empty string, so the pin for month 12
        // of en-US shows that no text is stored there, not that the list has thirteen entries.
        std::u16string got = p.entry < 0 ? text(p.name, p.offset)
                                         : entry(field32(p.name, p.offset), static_cast<std::uint32_t>(p.entry));
        if (got != p.expected) fail("pinned value differs: " + u8(p.name) + " @" + std::to_string(p.offset));
    }
    if (words_of(u"en-US", field::GROUPING) != std::vector<std::uint16_t>{3}) fail("en-US grouping must be 3");
    // hi-IN is the case with two group sizes, from the pattern #,##,##0, and so exercises the
    // second half of grouping_of.
    if (words_of(u"hi-IN", field::GROUPING) != std::vector<std::uint16_t>{3, 2}) fail("hi-IN grouping must be 3;2");
    if (field16(u"en-US", field::EBCDIC_CODE_PAGE) != 37 || field16(u"en-US", field::ANSI_CODE_PAGE) != 1252 ||
        field16(u"en-US", field::FIRST_DAY_OF_WEEK) != 0)
        fail("en-US code pages or first day differ");
    if (words_of(u"en-US", field::CALENDARS) != std::vector<std::uint16_t>{1}) fail("en-US calendars must be {1}");
    // Checks for membership and not for the whole list, so other calendars that ICU reports for
    // Japan do not break the build.
    auto ja = words_of(u"ja-JP", field::CALENDARS);
    if (std::find(ja.begin(), ja.end(), 3) == ja.end()) fail("ja-JP must list the Japanese calendar");

    ctx.layout.set("LOCALE_RECORD_COUNT", static_cast<std::uint32_t>(records.size()));
    ctx.layout.set("LOCALE_NAME_COUNT", static_cast<std::uint32_t>(names.size()));
    ctx.layout.set("LOCALE_LCID_COUNT", static_cast<std::uint32_t>(lcids.size()));
    ctx.layout.set("LOCALE_RECORD_SIZE", field::RECORD_SIZE);
    ctx.layout.set("CALENDAR_RECORD_COUNT", calendar_count);
    ctx.layout.set("CALENDAR_RECORD_SIZE", calendar_field::RECORD_SIZE);
    // A byte offset from the start of the block, the same value as in the header.
    ctx.layout.set("LOCALE_POOL_OFFSET", pool_off);
    // `b` is moved away here, so the checks and the layout values have to come first; the summary
    // below uses just the lists and the pool.
    ctx.emit("locale.nlsbin", std::move(b));
    std::printf("locale: %zu records, %zu names, %zu LCIDs, %zu pool words\n", records.size(), names.size(),
                lcids.size(), pool.words.size());
    return true;
}

}  // namespace nlsgen
