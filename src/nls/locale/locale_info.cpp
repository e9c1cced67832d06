// The locale information engine: one item of a locale record (or the user's override of it)
// by the output conventions, for every GetLocaleInfo form and the locale name outputs.
#include <cstring>

#include "base/wide_length.h"
#include "frame/status.h"
#include "nls/locale/locale_info.h"

namespace velmora::nls {

namespace {

constexpr DWORD ITEM_MASK = 0xFFFF;

enum class answer_kind { text, number, signature };
enum class number_form { decimal, hex4, decimal3 };

struct item_answer {
    answer_kind kind = answer_kind::text;
    const WCHAR* text = nullptr;
    DWORD units = 0;
    DWORD number = 0;
    number_form form = number_form::decimal;
};

struct field_item {
    DWORD item;
    DWORD offset;
};

// Text items copied from the string pool.
constexpr field_item TEXT_ITEMS[] = {
    {LOCALE_SLOCALIZEDDISPLAYNAME, field::ENGLISH_DISPLAY}, {LOCALE_SABBREVLANGNAME, field::ABBREV_LANGUAGE},
    {LOCALE_SNATIVELANGUAGENAME, field::NATIVE_LANGUAGE}, {LOCALE_SLOCALIZEDCOUNTRYNAME, field::ENGLISH_COUNTRY},
    {LOCALE_SABBREVCTRYNAME, field::ABBREV_COUNTRY},     {LOCALE_SNATIVECOUNTRYNAME, field::NATIVE_COUNTRY},
    {LOCALE_SLIST, field::LIST_SEPARATOR},               {LOCALE_SDECIMAL, field::DECIMAL},
    {LOCALE_STHOUSAND, field::THOUSANDS},                {LOCALE_SCURRENCY, field::CURRENCY},
    {LOCALE_SINTLSYMBOL, field::INTL_SYMBOL},            {LOCALE_SMONDECIMALSEP, field::MONETARY_DECIMAL},
    {LOCALE_SMONTHOUSANDSEP, field::MONETARY_THOUSANDS}, {LOCALE_S1159, field::AM},
    {LOCALE_S2359, field::PM},                           {LOCALE_SPOSITIVESIGN, field::POSITIVE_SIGN},
    {LOCALE_SNEGATIVESIGN, field::NEGATIVE_SIGN},        {LOCALE_SISO639LANGNAME, field::ISO639},
    {LOCALE_SISO3166CTRYNAME, field::ISO3166},           {LOCALE_SKEYBOARDSTOINSTALL, field::KEYBOARDS},
    {LOCALE_SISO639LANGNAME2, field::ISO639_3},          {LOCALE_SISO3166CTRYNAME2, field::ISO3166_3},
    {LOCALE_SNAN, field::NAN_TEXT},                      {LOCALE_SPOSINFINITY, field::POSITIVE_INFINITY},
    {LOCALE_SNEGINFINITY, field::NEGATIVE_INFINITY},     {LOCALE_SSCRIPTS, field::SCRIPTS},
    {LOCALE_SPARENT, field::PARENT},                     {LOCALE_SCONSOLEFALLBACKNAME, field::CONSOLE_FALLBACK},
    {LOCALE_SLOCALIZEDLANGUAGENAME, field::ENGLISH_LANGUAGE}, {LOCALE_SENGLISHDISPLAYNAME, field::ENGLISH_DISPLAY},
    {LOCALE_SNATIVEDISPLAYNAME, field::NATIVE_DISPLAY},  {LOCALE_SPERCENT, field::PERCENT},
    {LOCALE_SOPENTYPELANGUAGETAG, field::OPENTYPE_TAG},  {LOCALE_SRELATIVELONGDATE, field::RELATIVE_LONG_DATE},
    {LOCALE_SSHORTESTAM, field::SHORTEST_AM},            {LOCALE_SSHORTESTPM, field::SHORTEST_PM},
    {LOCALE_SENGLISHLANGUAGENAME, field::ENGLISH_LANGUAGE}, {LOCALE_SENGLISHCOUNTRYNAME, field::ENGLISH_COUNTRY},
    {LOCALE_SENGCURRNAME, field::ENGLISH_CURRENCY},      {LOCALE_SNATIVECURRNAME, field::NATIVE_CURRENCY},
};

// Items that give entry 0 of a string list.
constexpr field_item LIST_ITEMS[] = {
    {LOCALE_SSHORTDATE, field::SHORT_DATES}, {LOCALE_SLONGDATE, field::LONG_DATES},
    {LOCALE_SDURATION, field::DURATIONS},    {LOCALE_SMONTHDAY, field::MONTH_DAYS},
    {LOCALE_SSHORTTIME, field::SHORT_TIMES}, {LOCALE_STIMEFORMAT, field::TIME_FORMATS},
    {LOCALE_SYEARMONTH, field::YEAR_MONTHS},
};

// Numeric items printed from a u16 field.
constexpr field_item NUMBER_ITEMS[] = {
    {LOCALE_ICOUNTRY, field::COUNTRY_CODE},          {LOCALE_IDEFAULTCOUNTRY, field::COUNTRY_CODE},
    {LOCALE_IMEASURE, field::MEASURE},               {LOCALE_IDIGITS, field::DIGITS},
    {LOCALE_ILZERO, field::LEADING_ZERO},            {LOCALE_ICURRDIGITS, field::CURRENCY_DIGITS},
    {LOCALE_IINTLCURRDIGITS, field::CURRENCY_DIGITS}, {LOCALE_ICURRENCY, field::POSITIVE_CURRENCY},
    {LOCALE_INEGCURR, field::NEGATIVE_CURRENCY},     {LOCALE_IREADINGLAYOUT, field::READING_LAYOUT},
    {LOCALE_INEGATIVEPERCENT, field::NEGATIVE_PERCENT}, {LOCALE_IPOSITIVEPERCENT, field::POSITIVE_PERCENT},
    {LOCALE_IPAPERSIZE, field::PAPER_SIZE},          {LOCALE_IFIRSTWEEKOFYEAR, field::FIRST_WEEK_OF_YEAR},
    {LOCALE_INEGNUMBER, field::NEGATIVE_NUMBER},     {LOCALE_IDIGITSUBSTITUTION, field::DIGIT_SUBSTITUTION},
};

template <size_t N>
const field_item* find_item(const field_item (&table)[N], DWORD item) {
    for (const field_item& f : table) {
        if (f.item == item) return &f;
    }
    return nullptr;
}

// Both answer helpers give the item's error, 0, so a rule can end with them.
DWORD answer_text(item_answer* a, pool_text t) {
    a->kind = answer_kind::text;
    a->text = t.text;
    a->units = t.length;
    return 0;
}

DWORD answer_number(item_answer* a, DWORD n, number_form form = number_form::decimal) {
    a->kind = answer_kind::number;
    a->number = n;
    a->form = form;
    return 0;
}

// --- Items derived from formats -----------------------------------------------------------

struct format_field {
    DWORD start;
    DWORD length;
    WCHAR letter;
};

bool is_one_of(WCHAR c, const char16_t* letters) {
    for (; *letters; ++letters) {
        if (*letters == c) return true;
    }
    return false;
}

// The next field at or after `from` whose letter is one of `letters`. Quoted text is skipped;
// a run of three or more d (day names) is no d field.
bool next_field(const WCHAR* f, DWORD n, DWORD from, const char16_t* letters, format_field* out) {
    bool quoted = false;
    for (DWORD i = from; i < n;) {
        WCHAR c = f[i];
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted || !is_one_of(c, letters)) {
            ++i;
            continue;
        }
        DWORD j = i;
        while (j < n && f[j] == c) ++j;
        if (c == u'd' && j - i >= 3) {
            i = j;
            continue;
        }
        *out = {i, j - i, c};
        return true;
    }
    return false;
}

struct source_text {
    WCHAR units[DERIVED_SOURCE_UNITS];
    DWORD length;
};

// Reads the source item of a derived item; the caller's LOCALE_NOUSEROVERRIDE goes with it.
bool read_source(const selected_locale& l, DWORD source, LCTYPE flags, source_text* s) {
    int r = locale_info(l, source | (flags & LOCALE_NOUSEROVERRIDE), s->units, DERIVED_SOURCE_UNITS);
    if (r <= 0) return false;
    s->length = static_cast<DWORD>(r) - 1;
    return true;
}

bool read_source_number(const selected_locale& l, DWORD source, LCTYPE flags, LONG* n) {
    WCHAR units[2];
    int r = locale_info(l, source | LOCALE_RETURN_NUMBER | (flags & LOCALE_NOUSEROVERRIDE), units, 2);
    if (r != 2) return false;
    std::memcpy(n, units, sizeof *n);
    return true;
}

// The separator between the first field and the next one, as it stands.
DWORD derive_separator(const source_text& s, const char16_t* letters, item_answer* a, WCHAR* scratch) {
    format_field first, second;
    if (!next_field(s.units, s.length, 0, letters, &first)) return ERROR_INVALID_FLAGS;
    DWORD end = first.start + first.length;
    if (!next_field(s.units, s.length, end, letters, &second)) return ERROR_INVALID_FLAGS;
    DWORD units = second.start - end;
    std::memcpy(scratch, s.units + end, units * sizeof(WCHAR));
    a->kind = answer_kind::text;
    a->text = scratch;
    a->units = units;
    return 0;
}

// 0 month first (or no field), 2 year before the month, 1 day before it.
DWORD date_order(const source_text& s) {
    format_field f;
    DWORD from = 0;
    WCHAR last = 0;
    bool any = false;
    while (next_field(s.units, s.length, from, u"dMy", &f)) {
        if (f.letter == u'M') {
            if (!any) return 0;
            break;
        }
        any = true;
        last = f.letter;
        from = f.start + f.length;
    }
    if (!any) return 0;
    return last == u'y' ? 2 : 1;
}

// The first field of `letters`; the item fails with 1004 without one.
DWORD first_field(const source_text& s, const char16_t* letters, format_field* f) {
    return next_field(s.units, s.length, 0, letters, f) ? 0 : ERROR_INVALID_FLAGS;
}

constexpr BYTE POSITIVE_SIGN_POSITIONS[16] = {3, 3, 4, 2, 1, 1, 3, 4, 1, 3, 4, 2, 4, 3, 3, 1};
constexpr BYTE NEGATIVE_SIGN_POSITIONS[16] = {0, 3, 4, 2, 0, 1, 3, 4, 1, 3, 4, 2, 4, 3, 0, 0};
constexpr BYTE NEGATIVE_SYMBOL_PRECEDES[16] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0};

// The sign-position items read the negative currency mode; a mode outside 0-15 (an override
// such as "-1" among them) names no table entry.
DWORD derive_currency_item(const selected_locale& l, DWORD item, LCTYPE flags, item_answer* a) {
    LONG n = 0;
    if (item == LOCALE_IPOSSYMPRECEDES || item == LOCALE_IPOSSEPBYSPACE) {
        if (!read_source_number(l, LOCALE_ICURRENCY, flags, &n)) return ERROR_INVALID_FLAGS;
        DWORD c = static_cast<DWORD>(n);
        answer_number(a, item == LOCALE_IPOSSYMPRECEDES ? 1 - (c & 1) : (c >> 1) & 1);
        return 0;
    }
    if (!read_source_number(l, LOCALE_INEGCURR, flags, &n)) return ERROR_INVALID_FLAGS;
    if (item == LOCALE_INEGSEPBYSPACE) {
        answer_number(a, n > 7 ? 1 : 0);
        return 0;
    }
    if (n < 0 || n > 15) return ERROR_INVALID_FLAGS;
    const BYTE* table = item == LOCALE_IPOSSIGNPOSN   ? POSITIVE_SIGN_POSITIONS
                        : item == LOCALE_INEGSIGNPOSN ? NEGATIVE_SIGN_POSITIONS
                                                      : NEGATIVE_SYMBOL_PRECEDES;
    answer_number(a, table[n]);
    return 0;
}

DWORD derive_format_item(const selected_locale& l, DWORD item, LCTYPE flags, item_answer* a, WCHAR* scratch) {
    const bool time = item == LOCALE_STIME || item == LOCALE_ITIME || item == LOCALE_ITLZERO ||
                      item == LOCALE_ITIMEMARKPOSN;
    const DWORD source = time ? LOCALE_STIMEFORMAT : item == LOCALE_ILDATE ? LOCALE_SLONGDATE : LOCALE_SSHORTDATE;
    source_text s;
    if (!read_source(l, source, flags, &s)) return ERROR_INVALID_FLAGS;
    format_field f;
    DWORD error = 0;
    switch (item) {
    case LOCALE_SDATE: return derive_separator(s, u"dMy", a, scratch);
    case LOCALE_STIME: return derive_separator(s, u"Hhms", a, scratch);
    case LOCALE_IDATE:
    case LOCALE_ILDATE: answer_number(a, date_order(s)); return 0;
    case LOCALE_ITIME:
        if ((error = first_field(s, u"Hh", &f)) == 0) answer_number(a, f.letter == u'H');
        return error;
    case LOCALE_ICENTURY:
        if ((error = first_field(s, u"y", &f)) == 0) answer_number(a, f.length >= 4);
        return error;
    case LOCALE_ITLZERO:
        if ((error = first_field(s, u"Hh", &f)) == 0) answer_number(a, f.length >= 2);
        return error;
    case LOCALE_IDAYLZERO:
        if ((error = first_field(s, u"d", &f)) == 0) answer_number(a, f.length == 2);
        return error;
    case LOCALE_IMONLZERO:
        if ((error = first_field(s, u"M", &f)) == 0) answer_number(a, f.length >= 2);
        return error;
    default:  // LOCALE_ITIMEMARKPOSN
        if ((error = first_field(s, u"Hhmst", &f)) == 0) answer_number(a, f.letter == u't');
        return error;
    }
}

bool is_format_item(DWORD item) {
    return (item >= LOCALE_SDATE && item <= LOCALE_STIME) || (item >= LOCALE_IDATE && item <= LOCALE_IMONLZERO) ||
           item == LOCALE_ITIMEMARKPOSN;
}

// --- Items with their own rule ------------------------------------------------------------

// Grouping sizes {3, 2} as the text 3;2;0.
void grouping_text(const BYTE* record, DWORD offset, item_answer* a, WCHAR* scratch) {
    word_list sizes = pool_words(record_u32(record, offset));
    DWORD n = 0;
    for (DWORD i = 0; i < sizes.count && n + 3 < DERIVED_SOURCE_UNITS; ++i) {
        scratch[n++] = static_cast<WCHAR>(u'0' + sizes.words[i]);
        scratch[n++] = u';';
    }
    scratch[n++] = u'0';
    a->kind = answer_kind::text;
    a->text = scratch;
    a->units = n;
}

void native_digits_text(const BYTE* record, item_answer* a, WCHAR* scratch) {
    DWORD list = record_u32(record, field::NATIVE_DIGITS);
    DWORD n = 0;
    for (DWORD i = 0; i < 10; ++i) {
        pool_text d = pool_list_entry(list, i);
        if (n + d.length > DERIVED_SOURCE_UNITS) break;
        std::memcpy(scratch + n, d.text, d.length * sizeof(WCHAR));
        n += d.length;
    }
    a->kind = answer_kind::text;
    a->text = scratch;
    a->units = n;
}

// The English name of the sort of an LCID.
const WCHAR* sort_name(LCID lcid) {
    const DWORD primary = lcid & 0x3FF;
    const DWORD sublanguage = (lcid >> 10) & 0x3F;
    const DWORD sort = (lcid >> 16) & 0xF;
    const DWORD language = lcid & 0xFFFF;
    switch (primary) {
    case 0x04:
        switch (sort) {
        case 0: return sublanguage == 1 || sublanguage == 3 || sublanguage == 31 ? u"Stroke Count" : u"Pronunciation";
        case 1: return u"Unicode";
        case 2: return u"Stroke Count";
        case 3: return u"Bopomofo";
        case 4: return u"Radical/Stroke";
        case 5: return u"Surname";
        default: return u"Default";
        }
    case 0x07:
        if (language > 0x7FF) return u"Default";
        return sort == 1 ? u"Phone Book (DIN)" : u"Dictionary";
    case 0x0A: {
        if (language >= 0x1000) return u"Default";
        constexpr const char16_t* BY_SUBLANGUAGE[4] = {u"International", u"Traditional", u"Default", u"International"};
        return sublanguage < 4 ? BY_SUBLANGUAGE[sublanguage] : u"Default";
    }
    case 0x0E: return sort == 1 ? u"Technical" : u"Default";
    case 0x11:
        switch (sort) {
        case 0: return u"XJIS";
        case 1: return u"Unicode";
        case 4: return u"Radical/Stroke";
        default: return u"Default";
        }
    case 0x12: return sort == 1 ? u"Unicode" : u"Dictionary";
    case 0x37: return sort == 1 ? u"Modern" : u"Traditional";
    case 0x7F: return sort == 1 ? u"Maths Alphanumerics" : u"Default";
    default: return u"Default";
    }
}

// LOCALE_SNAME and LOCALE_SSORTLOCALE: an LCID with a sort identifier is named by its LCID
// index entry (0x10407: de-DE_phoneb).
pool_text locale_name_text(const selected_locale& l, DWORD offset) {
    if (l.lcid & 0xF0000) {
        if (const BYTE* e = find_lcid_entry(l.lcid & ~LCID_ALIAS_BIT))
            return pool_string(read_u16(e + lcid_index_entry::NAME));
    }
    return record_string(l.record, offset);
}

DWORD code_page_number(const BYTE* record, DWORD offset, DWORD utf8_as) {
    DWORD cp = record_u16(record, offset);
    return cp == CP_UTF8 ? utf8_as : cp;
}

// Day items count from Monday; the lists from Sunday.
DWORD day_entry(DWORD item, DWORD first) { return (item - first + 1) % 7; }

DWORD month_list(const BYTE* record, LCTYPE flags, DWORD plain, DWORD genitive) {
    DWORD g = record_u32(record, genitive);
    return (flags & LOCALE_RETURN_GENITIVE_NAMES) && g != 0 ? g : record_u32(record, plain);
}

// An item served from the record: 0, or the item's error.
DWORD serve_item(const selected_locale& l, DWORD item, LCTYPE flags, item_answer* a, WCHAR* scratch) {
    const BYTE* r = l.record;
    if (const field_item* f = find_item(TEXT_ITEMS, item)) return answer_text(a, record_string(r, f->offset));
    if (const field_item* f = find_item(LIST_ITEMS, item)) return answer_text(a, record_list_entry(r, f->offset, 0));
    if (const field_item* f = find_item(NUMBER_ITEMS, item)) return answer_number(a, record_u16(r, f->offset));
    if (is_format_item(item)) return derive_format_item(l, item, flags, a, scratch);
    if (item >= LOCALE_IPOSSIGNPOSN && item <= LOCALE_INEGSEPBYSPACE) return derive_currency_item(l, item, flags, a);
    if (item >= LOCALE_SDAYNAME1 && item <= LOCALE_SDAYNAME7)
        return answer_text(a, record_list_entry(r, field::DAY_NAMES, day_entry(item, LOCALE_SDAYNAME1)));
    if (item >= LOCALE_SABBREVDAYNAME1 && item <= LOCALE_SABBREVDAYNAME7)
        return answer_text(a, record_list_entry(r, field::ABBREV_DAY_NAMES, day_entry(item, LOCALE_SABBREVDAYNAME1)));
    if (item >= LOCALE_SSHORTESTDAYNAME1 && item <= LOCALE_SSHORTESTDAYNAME7)
        return answer_text(a, record_list_entry(r, field::SHORTEST_DAY_NAMES, day_entry(item, LOCALE_SSHORTESTDAYNAME1)));
    if ((item >= LOCALE_SMONTHNAME1 && item <= LOCALE_SMONTHNAME12) || item == LOCALE_SMONTHNAME13) {
        DWORD entry = item == LOCALE_SMONTHNAME13 ? 12 : item - LOCALE_SMONTHNAME1;
        return answer_text(a, pool_list_entry(month_list(r, flags, field::MONTH_NAMES, field::GENITIVE_MONTHS), entry));
    }
    if ((item >= LOCALE_SABBREVMONTHNAME1 && item <= LOCALE_SABBREVMONTHNAME12) || item == LOCALE_SABBREVMONTHNAME13) {
        DWORD entry = item == LOCALE_SABBREVMONTHNAME13 ? 12 : item - LOCALE_SABBREVMONTHNAME1;
        DWORD list = month_list(r, flags, field::ABBREV_MONTH_NAMES, field::GENITIVE_ABBREV_MONTHS);
        return answer_text(a, pool_list_entry(list, entry));
    }
    switch (item) {
    case LOCALE_ILANGUAGE:
        answer_number(a, record_u16(r, is_specific(r) ? field::LANGUAGE : field::DEFAULT_LANGUAGE), number_form::hex4);
        return 0;
    case LOCALE_IDEFAULTLANGUAGE: answer_number(a, record_u16(r, field::DEFAULT_LANGUAGE), number_form::hex4); return 0;
    case LOCALE_IDEFAULTCODEPAGE: answer_number(a, code_page_number(r, field::OEM_CODE_PAGE, 1)); return 0;
    case LOCALE_IDEFAULTANSICODEPAGE: answer_number(a, code_page_number(r, field::ANSI_CODE_PAGE, 0)); return 0;
    case LOCALE_IDEFAULTMACCODEPAGE: answer_number(a, code_page_number(r, field::MAC_CODE_PAGE, 2)); return 0;
    case LOCALE_IDEFAULTEBCDICCODEPAGE:
        answer_number(a, record_u16(r, field::EBCDIC_CODE_PAGE), number_form::decimal3);
        return 0;
    case LOCALE_SGROUPING: grouping_text(r, field::GROUPING, a, scratch); return 0;
    case LOCALE_SMONGROUPING: grouping_text(r, field::MONETARY_GROUPING, a, scratch); return 0;
    case LOCALE_SNATIVEDIGITS: native_digits_text(r, a, scratch); return 0;
    case LOCALE_FONTSIGNATURE:
        a->kind = answer_kind::signature;
        a->text = reinterpret_cast<const WCHAR*>(pool_words(record_u32(r, field::FONT_SIGNATURE)).words);
        a->units = 16;
        return 0;
    case LOCALE_IGEOID: answer_number(a, record_u32(r, field::GEO_IDENTIFIER)); return 0;
    case LOCALE_SNAME: answer_text(a, locale_name_text(l, field::NAME)); return 0;
    case LOCALE_SSORTLOCALE: answer_text(a, locale_name_text(l, field::SORT_LOCALE)); return 0;
    case LOCALE_INEUTRAL: answer_number(a, is_specific(r) ? 0 : 1); return 0;
    case LOCALE_ICONSTRUCTEDLOCALE: answer_number(a, 0); return 0;
    case LOCALE_SPERMILLE: {
        static constexpr WCHAR PER_MILLE[] = u"\u2030";
        a->kind = answer_kind::text;
        a->text = PER_MILLE;
        a->units = 1;
        return 0;
    }
    case LOCALE_ICALENDARTYPE: answer_number(a, pool_words(record_u32(r, field::CALENDARS)).words[0]); return 0;
    // The word after the first id, the list's count unread: for a list of one, its ending NUL.
    case LOCALE_IOPTIONALCALENDAR: answer_number(a, pool_words(record_u32(r, field::CALENDARS)).words[1]); return 0;
    case LOCALE_IFIRSTDAYOFWEEK: answer_number(a, (record_u16(r, field::FIRST_DAY_OF_WEEK) + 6u) % 7u); return 0;
    case LOCALE_SSORTNAME: {
        const WCHAR* name = sort_name(l.lcid);
        a->kind = answer_kind::text;
        a->text = name;
        a->units = static_cast<DWORD>(base::wide_length(name));
        return 0;
    }
    default: return ERROR_INVALID_FLAGS;
    }
}

int put_number(const item_answer& a, LCTYPE flags, WCHAR* buffer, int length) {
    if (flags & LOCALE_RETURN_NUMBER) {
        if (length == 0) return 2;
        if (length < 2) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, &a.number, sizeof a.number);
        return 2;
    }
    WCHAR digits[12];
    DWORD n = a.form == number_form::hex4       ? print_hex(a.number, 4, false, digits)
              : a.form == number_form::decimal3 ? print_decimal(a.number, 3, digits)
                                                : print_decimal(a.number, 1, digits);
    return put_text(digits, n, buffer, length);
}

// The font signature: 16 units without a terminator.
int put_signature(const item_answer& a, WCHAR* buffer, int length) {
    if (length == 0) return static_cast<int>(a.units);
    if (length < static_cast<int>(a.units)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, a.text, a.units * sizeof(WCHAR));
    return static_cast<int>(a.units);
}

int put_answer(const item_answer& a, LCTYPE flags, WCHAR* buffer, int length) {
    if (a.kind == answer_kind::number) return put_number(a, flags, buffer, length);
    if (flags & LOCALE_RETURN_NUMBER) return frame::fail_with(ERROR_INVALID_FLAGS);
    if (a.kind == answer_kind::signature) return put_signature(a, buffer, length);
    return put_text(a.text, a.units, buffer, length);
}

// Numeric overrides are the "i" values and NumShape; the others are texts.
bool is_numeric_item(DWORD item) {
    return item == LOCALE_IDIGITSUBSTITUTION || find_item(NUMBER_ITEMS, item) || item == LOCALE_ICALENDARTYPE ||
           item == LOCALE_IFIRSTDAYOFWEEK;
}

}  // namespace

int locale_info(const selected_locale& l, LCTYPE item, WCHAR* buffer, int length) {
    const DWORD id = item & ITEM_MASK;
    const LCTYPE flags = item & ~ITEM_MASK;
    WCHAR scratch[DERIVED_SOURCE_UNITS];
    item_answer a;
    WCHAR value[OVERRIDE_VALUE_BYTES / 2];
    DWORD units = 0;
    if (!(flags & LOCALE_NOUSEROVERRIDE) && is_overridable(id) && l.record == default_locale_record() &&
        read_user_override(id, value, &units)) {
        if (!is_numeric_item(id) || !(flags & LOCALE_RETURN_NUMBER)) {
            if (flags & LOCALE_RETURN_NUMBER) return frame::fail_with(ERROR_INVALID_FLAGS);
            return put_text(value, units, buffer, length);
        }
        LONG n = 0;
        if (!parse_override_number(value, units, &n)) return frame::fail_with(ERROR_INVALID_FLAGS);
        answer_number(&a, static_cast<DWORD>(n));
        return put_number(a, flags, buffer, length);
    }
    if (DWORD error = serve_item(l, id, flags, &a, scratch)) return frame::fail_with(error);
    return put_answer(a, flags, buffer, length);
}

}  // namespace velmora::nls
