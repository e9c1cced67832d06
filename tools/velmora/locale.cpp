// `velmora locale NAME` and `velmora locale --list`: a locale record's main
// fields, and every name of the name index, as the library's readers see them;
// `--item`, `--calendars`, `--resolve` and `--lcid`: what the library's exports answer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"
#include "tools/common/utf8_text.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::nls;

// Locale data is printed in two ways: from the library's internal tables, and as the exported
// functions answer. run_locale checks which options may go together and hands over to one worker.
// list_names and show read records through the internal readers, with small helpers turning fields
// into text. show_items, show_calendars, resolve and show_lcid call the exports and report their
// failures through fail, which depends on the last error still being intact. Locale names from the
// command line are widened by wide before a lookup.
std::string text(pool_text s) { return velmora::text::to_utf8(s.text, s.length); }

// Widens byte by byte and does not decode UTF-8, which is enough for ASCII locale names. The step
// through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would extend it to
// 0xFFE9.
std::u16string wide(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

void line(const char* label, const std::string& value) { std::printf("%-22s%s\n", label, value.c_str()); }

// A string list as text; empty entries at its end (the thirteenth month of most calendars) are left out.
std::string list(const BYTE* record, DWORD offset, const char* separator = " | ") {
    DWORD ref = record_u32(record, offset);
    DWORD count = pool_list_count(ref);
    while (count > 0 && pool_list_entry(ref, count - 1).length == 0) --count;
    std::string out;
    for (DWORD i = 0; i < count; ++i) {
        if (i) out += separator;
        out += text(pool_list_entry(ref, i));
    }
    return out;
}

// A word list as text: grouping sizes end in ";0" as the grouping items print them.
std::string words(const BYTE* record, DWORD offset, bool grouping) {
    // With grouping set, each number is followed by a semicolon and a closing 0 is added: the
    // words 3 and 2 become "3;2;0", and an empty list becomes "0". Without it the same words
    // become "3 2".
    word_list w = pool_words(record_u32(record, offset));
    std::string out;
    for (DWORD i = 0; i < w.count; ++i) out += (i && !grouping ? " " : "") + std::to_string(w.words[i]) + (grouping ? ";" : "");
    return grouping ? out + "0" : out;
}

std::string hex(DWORD v, int digits) {
    char buf[16];
    // digits is a minimum width: 0x409 with 4 digits prints as 0x0409, while 0x10407 keeps all
    // five. The longest 32-bit result takes 11 bytes with its terminator, so buf has room.
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Classifies an index entry; the order of the tests matters. The alias bit wins over everything
// else, then signs of an alternate sort, and the record's SPECIFIC field decides only for what
// remains. The name has to be the one from the index: if a user types en_us for en-US, the typed
// underscore would wrongly make it an alternate sort.
const char* kind(LCID lcid, const BYTE* record, pool_text name) {
    if (lcid & LCID_ALIAS_BIT) return "alias";
    bool underscore = false;
    for (DWORD i = 0; i < name.length; ++i) underscore |= name.text[i] == u'_';
    // The mask covers the sort id in bits 16 to 19 of an LCID: 0x10407 has sort id 1, 0x0407 has
    // 0. The underscore test catches names whose LCID carries no sort id.
    if ((lcid & 0x000F0000) || underscore) return "alternate sort";
    return record_u16(record, field::SPECIFIC) ? "specific" : "neutral";
}

int list_names() {
    locale_block t = locale_table();
    // The index position i is the key to all three readers; the entry's record number then leads
    // to the record. The totals below are separate counts, since names, records and LCIDs are
    // tables of their own.
    for (DWORD i = 0; i < t.name_count; ++i) {
        pool_text name = name_entry_name(i);
        LCID lcid = name_entry_lcid(i);
        const BYTE* record = locale_record(name_entry_record(i));
        std::printf("%-24s %-10s %s\n", name.length ? text(name).c_str() : "(invariant)", hex(lcid, 4).c_str(),
                    kind(lcid, record, name));
    }
    std::printf("%u names, %u records, %u LCIDs\n", t.name_count, t.record_count, t.lcid_count);
    return 0;
}

// Prints one record in a fixed field order. The match supplies the index entry and LCID that were
// found, and the record supplies everything else, so the name that was found and the record's own
// name can differ.
int show(const char* name_arg) {
    std::u16string name = wide(name_arg);
    locale_match m;
    if (!find_locale_by_name(name.c_str(), &m)) {
        std::fprintf(stderr, "velmora locale: no locale named \"%s\"\n", name_arg);
        return 1;
    }
    const BYTE* r = m.record;
    pool_text own = record_string(r, field::NAME);
    pool_text found = name_entry_name(m.name_index);
    line("name", found.length ? text(found) : "(invariant)");
    // The record line appears only when the record's own name differs from the index name. Lengths
    // are compared first, so memcmp runs on equally long texts; its size is in bytes, hence the
    // factor.
    if (own.length != found.length || std::memcmp(own.text, found.text, own.length * sizeof(WCHAR)) != 0)
        line("record", own.length ? text(own) : "(invariant)");
    line("LCID", hex(m.lcid, 4) + ((m.lcid & LCID_ALIAS_BIT) ? " (alias)" : ""));
    line("kind", kind(m.lcid, r, name_entry_name(m.name_index)));
    line("language id", hex(record_u16(r, field::LANGUAGE), 4));
    line("default LCID", hex(record_u16(r, field::DEFAULT_LANGUAGE), 4));
    line("parent", text(record_string(r, field::PARENT)));
    line("sort locale", text(record_string(r, field::SORT_LOCALE)));
    // The sort descriptor is looked up by the name as typed, not through the match. Without a
    // descriptor the line is left out.
    if (const BYTE* sort = sort_for_locale(name.c_str())) {
        GUID g;
        // The descriptor starts with the GUID. Copying it out avoids assuming that the table's
        // bytes are aligned for a GUID.
        std::memcpy(&g, sort, sizeof g);
        char buf[48];
        std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                      g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                      g.Data4[7]);
        // This compares addresses, not contents: the default is recognised by being the very same
        // descriptor.
        line("sort", std::string(buf) + (sort == default_sort_descriptor() ? " (default)" : ""));
    }
    line("display name", text(record_string(r, field::ENGLISH_DISPLAY)));
    line("native name", text(record_string(r, field::NATIVE_DISPLAY)));
    line("ISO 639 / 3166", text(record_string(r, field::ISO639)) + " / " + text(record_string(r, field::ISO3166)));
    line("geo id", std::to_string(record_u32(r, field::GEO_IDENTIFIER)));
    line("code pages", std::to_string(record_u16(r, field::ANSI_CODE_PAGE)) + " ansi, " +
                           std::to_string(record_u16(r, field::OEM_CODE_PAGE)) + " oem, " +
                           std::to_string(record_u16(r, field::MAC_CODE_PAGE)) + " mac, " +
                           std::to_string(record_u16(r, field::EBCDIC_CODE_PAGE)) + " ebcdic");
    line("decimal / thousands", "\"" + text(record_string(r, field::DECIMAL)) + "\" / \"" +
                                    text(record_string(r, field::THOUSANDS)) + "\"");
    line("grouping", words(r, field::GROUPING, true));
    line("negative number", std::to_string(record_u16(r, field::NEGATIVE_NUMBER)));
    line("currency", text(record_string(r, field::CURRENCY)) + " (" + text(record_string(r, field::INTL_SYMBOL)) +
                         ", " + std::to_string(record_u16(r, field::CURRENCY_DIGITS)) + " digits, modes " +
                         std::to_string(record_u16(r, field::POSITIVE_CURRENCY)) + "/" +
                         std::to_string(record_u16(r, field::NEGATIVE_CURRENCY)) + ")");
    line("native digits", list(r, field::NATIVE_DIGITS, ""));
    line("time formats", list(r, field::TIME_FORMATS));
    line("short times", list(r, field::SHORT_TIMES));
    line("short dates", list(r, field::SHORT_DATES));
    line("long dates", list(r, field::LONG_DATES));
    line("year-month", list(r, field::YEAR_MONTHS));
    line("month-day", list(r, field::MONTH_DAYS));
    line("AM / PM", text(record_string(r, field::AM)) + " / " + text(record_string(r, field::PM)));
    line("first day of week", std::to_string(record_u16(r, field::FIRST_DAY_OF_WEEK)) + " (0 = Sunday)");
    line("calendars", words(r, field::CALENDARS, false));
    line("day names", list(r, field::DAY_NAMES));
    line("month names", list(r, field::MONTH_NAMES));
    // A zero reference means that the record has no separate genitive names, so the line is
    // skipped.
    if (record_u32(r, field::GENITIVE_MONTHS)) line("genitive months", list(r, field::GENITIVE_MONTHS));
    line("era", text(record_string(r, field::ERA)));
    return 0;
}


// --- Answers of the exports --------------------------------------------------------

struct item_name {
    const char* name;
    LCTYPE item;
};

// The # operator takes the argument before macro expansion, so the label keeps the constant's name
// even where that constant is itself a macro for a number.
#define ITEM(n) {#n, n}
constexpr item_name ITEMS[] = {
    ITEM(LOCALE_ILANGUAGE),
    ITEM(LOCALE_SLOCALIZEDDISPLAYNAME),
    ITEM(LOCALE_SABBREVLANGNAME),
    ITEM(LOCALE_SNATIVELANGUAGENAME),
    ITEM(LOCALE_ICOUNTRY),
    ITEM(LOCALE_SLOCALIZEDCOUNTRYNAME),
    ITEM(LOCALE_SABBREVCTRYNAME),
    ITEM(LOCALE_SNATIVECOUNTRYNAME),
    ITEM(LOCALE_IDEFAULTLANGUAGE),
    ITEM(LOCALE_IDEFAULTCOUNTRY),
    ITEM(LOCALE_IDEFAULTCODEPAGE),
    ITEM(LOCALE_SLIST),
    ITEM(LOCALE_IMEASURE),
    ITEM(LOCALE_SDECIMAL),
    ITEM(LOCALE_STHOUSAND),
    ITEM(LOCALE_SGROUPING),
    ITEM(LOCALE_IDIGITS),
    ITEM(LOCALE_ILZERO),
    ITEM(LOCALE_SNATIVEDIGITS),
    ITEM(LOCALE_SCURRENCY),
    ITEM(LOCALE_SINTLSYMBOL),
    ITEM(LOCALE_SMONDECIMALSEP),
    ITEM(LOCALE_SMONTHOUSANDSEP),
    ITEM(LOCALE_SMONGROUPING),
    ITEM(LOCALE_ICURRDIGITS),
    ITEM(LOCALE_IINTLCURRDIGITS),
    ITEM(LOCALE_ICURRENCY),
    ITEM(LOCALE_INEGCURR),
    ITEM(LOCALE_SDATE),
    ITEM(LOCALE_STIME),
    ITEM(LOCALE_SSHORTDATE),
    ITEM(LOCALE_SLONGDATE),
    ITEM(LOCALE_IDATE),
    ITEM(LOCALE_ILDATE),
    ITEM(LOCALE_ITIME),
    ITEM(LOCALE_ICENTURY),
    ITEM(LOCALE_ITLZERO),
    ITEM(LOCALE_IDAYLZERO),
    ITEM(LOCALE_IMONLZERO),
    ITEM(LOCALE_S1159),
    ITEM(LOCALE_S2359),
    ITEM(LOCALE_SDAYNAME1),
    ITEM(LOCALE_SDAYNAME2),
    ITEM(LOCALE_SDAYNAME3),
    ITEM(LOCALE_SDAYNAME4),
    ITEM(LOCALE_SDAYNAME5),
    ITEM(LOCALE_SDAYNAME6),
    ITEM(LOCALE_SDAYNAME7),
    ITEM(LOCALE_SABBREVDAYNAME1),
    ITEM(LOCALE_SABBREVDAYNAME2),
    ITEM(LOCALE_SABBREVDAYNAME3),
    ITEM(LOCALE_SABBREVDAYNAME4),
    ITEM(LOCALE_SABBREVDAYNAME5),
    ITEM(LOCALE_SABBREVDAYNAME6),
    ITEM(LOCALE_SABBREVDAYNAME7),
    ITEM(LOCALE_SMONTHNAME1),
    ITEM(LOCALE_SMONTHNAME2),
    ITEM(LOCALE_SMONTHNAME3),
    ITEM(LOCALE_SMONTHNAME4),
    ITEM(LOCALE_SMONTHNAME5),
    ITEM(LOCALE_SMONTHNAME6),
    ITEM(LOCALE_SMONTHNAME7),
    ITEM(LOCALE_SMONTHNAME8),
    ITEM(LOCALE_SMONTHNAME9),
    ITEM(LOCALE_SMONTHNAME10),
    ITEM(LOCALE_SMONTHNAME11),
    ITEM(LOCALE_SMONTHNAME12),
    ITEM(LOCALE_SABBREVMONTHNAME1),
    ITEM(LOCALE_SABBREVMONTHNAME2),
    ITEM(LOCALE_SABBREVMONTHNAME3),
    ITEM(LOCALE_SABBREVMONTHNAME4),
    ITEM(LOCALE_SABBREVMONTHNAME5),
    ITEM(LOCALE_SABBREVMONTHNAME6),
    ITEM(LOCALE_SABBREVMONTHNAME7),
    ITEM(LOCALE_SABBREVMONTHNAME8),
    ITEM(LOCALE_SABBREVMONTHNAME9),
    ITEM(LOCALE_SABBREVMONTHNAME10),
    ITEM(LOCALE_SABBREVMONTHNAME11),
    ITEM(LOCALE_SABBREVMONTHNAME12),
    ITEM(LOCALE_SPOSITIVESIGN),
    ITEM(LOCALE_SNEGATIVESIGN),
    ITEM(LOCALE_IPOSSIGNPOSN),
    ITEM(LOCALE_INEGSIGNPOSN),
    ITEM(LOCALE_IPOSSYMPRECEDES),
    ITEM(LOCALE_IPOSSEPBYSPACE),
    ITEM(LOCALE_INEGSYMPRECEDES),
    ITEM(LOCALE_INEGSEPBYSPACE),
    ITEM(LOCALE_FONTSIGNATURE),
    ITEM(LOCALE_SISO639LANGNAME),
    ITEM(LOCALE_SISO3166CTRYNAME),
    ITEM(LOCALE_IGEOID),
    ITEM(LOCALE_SNAME),
    ITEM(LOCALE_SDURATION),
    ITEM(LOCALE_SKEYBOARDSTOINSTALL),
    ITEM(LOCALE_SSHORTESTDAYNAME1),
    ITEM(LOCALE_SSHORTESTDAYNAME2),
    ITEM(LOCALE_SSHORTESTDAYNAME3),
    ITEM(LOCALE_SSHORTESTDAYNAME4),
    ITEM(LOCALE_SSHORTESTDAYNAME5),
    ITEM(LOCALE_SSHORTESTDAYNAME6),
    ITEM(LOCALE_SSHORTESTDAYNAME7),
    ITEM(LOCALE_SISO639LANGNAME2),
    ITEM(LOCALE_SISO3166CTRYNAME2),
    ITEM(LOCALE_SNAN),
    ITEM(LOCALE_SPOSINFINITY),
    ITEM(LOCALE_SNEGINFINITY),
    ITEM(LOCALE_SSCRIPTS),
    ITEM(LOCALE_SPARENT),
    ITEM(LOCALE_SCONSOLEFALLBACKNAME),
    ITEM(LOCALE_SLOCALIZEDLANGUAGENAME),
    ITEM(LOCALE_IREADINGLAYOUT),
    ITEM(LOCALE_INEUTRAL),
    ITEM(LOCALE_SENGLISHDISPLAYNAME),
    ITEM(LOCALE_SNATIVEDISPLAYNAME),
    ITEM(LOCALE_INEGATIVEPERCENT),
    ITEM(LOCALE_IPOSITIVEPERCENT),
    ITEM(LOCALE_SPERCENT),
    ITEM(LOCALE_SPERMILLE),
    ITEM(LOCALE_SMONTHDAY),
    ITEM(LOCALE_SSHORTTIME),
    ITEM(LOCALE_SOPENTYPELANGUAGETAG),
    ITEM(LOCALE_SSORTLOCALE),
    ITEM(LOCALE_SRELATIVELONGDATE),
    ITEM(LOCALE_ICONSTRUCTEDLOCALE),
    ITEM(LOCALE_SSHORTESTAM),
    ITEM(LOCALE_SSHORTESTPM),
    ITEM(LOCALE_SENGLISHLANGUAGENAME),
    ITEM(LOCALE_SENGLISHCOUNTRYNAME),
    ITEM(LOCALE_STIMEFORMAT),
    ITEM(LOCALE_IDEFAULTANSICODEPAGE),
    ITEM(LOCALE_ITIMEMARKPOSN),
    ITEM(LOCALE_SYEARMONTH),
    ITEM(LOCALE_SENGCURRNAME),
    ITEM(LOCALE_SNATIVECURRNAME),
    ITEM(LOCALE_ICALENDARTYPE),
    ITEM(LOCALE_IPAPERSIZE),
    ITEM(LOCALE_IOPTIONALCALENDAR),
    ITEM(LOCALE_IFIRSTDAYOFWEEK),
    ITEM(LOCALE_IFIRSTWEEKOFYEAR),
    ITEM(LOCALE_SMONTHNAME13),
    ITEM(LOCALE_SABBREVMONTHNAME13),
    ITEM(LOCALE_INEGNUMBER),
    ITEM(LOCALE_IDEFAULTMACCODEPAGE),
    ITEM(LOCALE_IDEFAULTEBCDICCODEPAGE),
    ITEM(LOCALE_SSORTNAME),
    ITEM(LOCALE_IDIGITSUBSTITUTION),
};
#undef ITEM

// An item by its published name or as a number (decimal or 0x hexadecimal).
bool parse_item(const char* text, LCTYPE* item) {
    // Names are tried first and must match exactly, including case.
    for (const item_name& i : ITEMS) {
        if (std::strcmp(i.name, text) == 0) {
            *item = i.item;
            return true;
        }
    }
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0xE and 14 are the same item, and a leading 0 means
    // octal, so 016 is that item too.
    unsigned long v = std::strtoul(text, &end, 0);
    // The limit of 0xFFFF keeps flag bits out of the item. LOCALE_RETURN_NUMBER and
    // LOCALE_NOUSEROVERRIDE lie above it and are added by show_items according to the options.
    if (end == text || *end != 0 || v > 0xFFFF) return false;
    *item = static_cast<LCTYPE>(v);
    return true;
}

// Gives the first table entry with this value, or null for a number the table doesn't list;
// show_items then prints the item as it was typed.
const char* item_label(LCTYPE item) {
    for (const item_name& i : ITEMS) {
        if (i.item == item) return i.name;
    }
    return nullptr;
}

// Must be called straight after the failed export, since it reads the last error itself. It
// returns status 1 so that callers can return its result directly.
int fail(const char* what) {
    std::fprintf(stderr, "velmora locale: %s: %s\n", what, velmora::tool::error_text(GetLastError()).c_str());
    return 1;
}

int show_items(const char* name_arg, const std::vector<const char*>& items, bool number, bool no_override) {
    std::u16string name = wide(name_arg);
    std::vector<LCTYPE> parsed;
    // All items are parsed before the first is queried, so a misspelled one gives status 2 with
    // nothing printed. A number in range that the library refuses gets this far and fails later
    // with status 1. parsed and items stay parallel, so index k fits both.
    for (const char* i : items) {
        LCTYPE item = 0;
        if (!parse_item(i, &item)) {
            std::fprintf(stderr, "velmora locale: unknown item \"%s\"\n", i);
            return 2;
        }
        parsed.push_back(item);
    }
    // The flags are joined to the item only in the call itself. parsed keeps the bare value, which
    // item_label and the font signature test below compare against.
    const LCTYPE flags = (number ? LOCALE_RETURN_NUMBER : 0) | (no_override ? LOCALE_NOUSEROVERRIDE : 0);
    for (size_t k = 0; k < parsed.size(); ++k) {
        WCHAR buffer[512];
        int n = GetLocaleInfoEx(name.c_str(), parsed[k] | flags, buffer, 512);
        if (n == 0) return fail(items[k]);
        const char* label = item_label(parsed[k]);
        std::string value;
        // With LOCALE_RETURN_NUMBER the buffer receives a DWORD instead of text, spread over two
        // WCHARs: 0x0409 followed by 0x0000 reads as 1033. This test comes first because such a
        // result must not be treated as a string, whatever the item.
        if (number) {
            DWORD v = 0;
            std::memcpy(&v, buffer, sizeof v);
            value = std::to_string(v);
        } else if (parsed[k] == LOCALE_FONTSIGNATURE) {
            // A font signature is binary data without a terminator, so all n units are printed in
            // hexadecimal. The text branch below drops the last unit, which is the terminator.
            for (int i = 0; i < n; ++i) value += (i ? " " : "") + hex(buffer[i], 4);
        } else {
            value = velmora::text::to_utf8(buffer, static_cast<DWORD>(n - 1));
        }
        std::printf("%-30s%s\n", label ? label : items[k], value.c_str());
    }
    return 0;
}

// Collects calendar ids during the enumeration. Its address travels through the LPARAM, so the
// callback needs no global state.
struct calendar_walk {
    std::vector<CALID> ids;
};

BOOL WINAPI add_calendar(LPWSTR, CALID calendar, LPWSTR, LPARAM parameter) {
    // Only the id is kept; the string passed along is the value of the item requested in the
    // enumeration and isn't needed. The cast must name the same type whose address show_calendars
    // passes.
    reinterpret_cast<calendar_walk*>(parameter)->ids.push_back(calendar);
    return TRUE;
}

// Works in two passes: the enumeration gathers the ids, then each calendar is queried field by
// field. The text fields are required, and the first failure ends the command, possibly after some
// output. The two numbers at the end are optional.
int show_calendars(const char* name_arg) {
    std::u16string name = wide(name_arg);
    calendar_walk walk;
    if (!EnumCalendarInfoExEx(add_calendar, name.c_str(), ENUM_ALL_CALENDARS, nullptr, CAL_ICALINTVALUE,
                              reinterpret_cast<LPARAM>(&walk)))
        return fail(name_arg);
    const struct {
        const char* label;
        CALTYPE item;
    } fields[] = {{"name", CAL_SCALNAME},          {"short date", CAL_SSHORTDATE}, {"long date", CAL_SLONGDATE},
                  {"year-month", CAL_SYEARMONTH}, {"era", CAL_SERASTRING},        {"January", CAL_SMONTHNAME1}};
    for (CALID id : walk.ids) {
        std::printf("calendar %u\n", id);
        for (const auto& f : fields) {
            WCHAR buffer[256];
            int n = GetCalendarInfoEx(name.c_str(), id, nullptr, f.item, buffer, 256, nullptr);
            if (n == 0) return fail(f.label);
            std::printf("  %-20s%s\n", f.label, velmora::text::to_utf8(buffer, static_cast<DWORD>(n - 1)).c_str());
        }
        DWORD value = 0;
        // With CAL_RETURN_NUMBER the answer goes into value, so there is no buffer and its size is
        // 0. A failure skips the line without an error, and value is printed only after a call
        // that succeeded.
        if (GetCalendarInfoEx(name.c_str(), id, nullptr, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER, nullptr, 0, &value))
            std::printf("  %-20s%u\n", "two-digit year max", value);
        if (GetCalendarInfoEx(name.c_str(), id, nullptr, CAL_IYEAROFFSETRANGE | CAL_RETURN_NUMBER, nullptr, 0, &value))
            std::printf("  %-20s%u\n", "newest era from", value);
    }
    return 0;
}

int resolve(const char* name_arg) {
    std::u16string name = wide(name_arg);
    WCHAR buffer[LOCALE_NAME_MAX_LENGTH];
    int n = ResolveLocaleName(name.c_str(), buffer, LOCALE_NAME_MAX_LENGTH);
    if (n == 0) return fail(name_arg);
    // n counts the terminator, so 1 means that the call succeeded with an empty name, shown as
    // "(none)". A result of 0 is a failure and was handled above.
    std::printf("%s\n", n > 1 ? velmora::text::to_utf8(buffer, static_cast<DWORD>(n - 1)).c_str() : "(none)");
    return 0;
}

int show_lcid(const char* id_arg) {
    char* end = nullptr;
    unsigned long lcid = std::strtoul(id_arg, &end, 0);
    // Base 0 accepts both 0x409 and 1033. The upper limit matters where unsigned long has 64 bits:
    // without it, the cast to LCID would cut a larger number down to some other locale's id.
    if (end == id_arg || *end != 0 || lcid > 0xFFFFFFFFul) {
        std::fprintf(stderr, "velmora locale: bad LCID \"%s\"\n", id_arg);
        return 2;
    }
    WCHAR name[LOCALE_NAME_MAX_LENGTH];
    // LOCALE_ALLOW_NEUTRAL_NAMES lets a neutral LCID such as 0x0009 answer with its neutral name
    // instead of a specific locale's.
    int n = LCIDToLocaleName(static_cast<LCID>(lcid), name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
    if (n == 0) return fail(id_arg);
    WCHAR display[256];
    // Both lookups finish before anything is printed, so a failure in either leaves stdout empty.
    int d = GetLocaleInfoW(static_cast<LCID>(lcid), LOCALE_SENGLISHDISPLAYNAME, display, 256);
    if (d == 0) return fail(id_arg);
    std::printf("%s\t%s\n", n > 1 ? velmora::text::to_utf8(name, static_cast<DWORD>(n - 1)).c_str() : "(invariant)",
                velmora::text::to_utf8(display, static_cast<DWORD>(d - 1)).c_str());
    return 0;
}

// Hands back the code it is given, so callers print and return in one statement: stdout with 0 for
// help, stderr with 2 for a bad combination.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora locale NAME | --invariant | --list\n"
                 "       velmora locale NAME --item ITEM [ITEM...] [--number] [--no-override]\n"
                 "       velmora locale NAME --calendars | --resolve NAME | --lcid ID\n\n"
                 "Prints a locale record's main fields as the library's readers see them (NAME is\n"
                 "matched like a locale name: en_us finds en-US), the invariant locale's record, or\n"
                 "every name of the name index with its LCID and kind.\n\n"
                 "  --item ITEM...   what GetLocaleInfoEx answers for each item, named as published\n"
                 "                   (LOCALE_SDECIMAL) or by number (0xE); --number asks for numbers,\n"
                 "                   --no-override leaves the user's settings out\n"
                 "  --calendars      each calendar of the locale through GetCalendarInfoEx\n"
                 "  --resolve NAME   what ResolveLocaleName makes of NAME\n"
                 "  --lcid ID        the name (LCIDToLocaleName) and display name of an LCID\n\n"
                 "An unknown locale, item or LCID exits with status 1 and the library's error.\n");
    return code;
}

// The modes are tested from the most particular to the plainest, and each branch refuses the
// options that belong to other modes. Later tests rely on this: once the item branch is passed,
// item is known to be null.
int run_locale(int argc, char** argv) {
    bool names = false, invariant = false, number = false, no_override = false, calendars = false;
    const char* item = nullptr;
    const char* resolve_name = nullptr;
    const char* lcid = nullptr;
    std::vector<const char*> operands;
    switch (velmora::tool::parse_options(argc, argv,
                                         {{nullptr, "--list", &names},
                                          {nullptr, "--invariant", &invariant},
                                          {nullptr, "--item", nullptr, &item},
                                          {nullptr, "--number", &number},
                                          {nullptr, "--no-override", &no_override},
                                          {nullptr, "--calendars", &calendars},
                                          {nullptr, "--resolve", nullptr, &resolve_name},
                                          {nullptr, "--lcid", nullptr, &lcid}},
                                         operands)) {
    case velmora::tool::Parsed::help: return usage(stdout, 0);
    case velmora::tool::Parsed::failed: return 2;
    case velmora::tool::Parsed::ok: break;
    }
    // These two modes take their argument as the option's value, so a leftover operand is an
    // error, as is giving both.
    if (resolve_name || lcid) {
        if (names || invariant || item || calendars || !operands.empty() || (resolve_name && lcid))
            return usage(stderr, 2);
        return resolve_name ? resolve(resolve_name) : show_lcid(lcid);
    }
    if (item) {
        if (names || invariant || calendars || operands.empty()) return usage(stderr, 2);
        std::vector<const char*> items{item};
        // The first operand is the locale name and the rest are further items. For "en-US --item
        // LOCALE_SDECIMAL 0xE" the operands are en-US and 0xE, which gives the items
        // LOCALE_SDECIMAL and 0xE.
        items.insert(items.end(), operands.begin() + 1, operands.end());
        return show_items(operands[0], items, number, no_override);
    }
    // Both flags change only how items are queried, so without --item they are refused rather than
    // ignored.
    if (number || no_override) return usage(stderr, 2);
    if (calendars) {
        if (names || invariant || operands.size() != 1) return usage(stderr, 2);
        return show_calendars(operands[0]);
    }
    // Exactly one choice must remain. The flags count as 0 or 1: --list alone gives 1, no
    // arguments give 0, and --list with a name gives 2; the last two end in the usage text.
    if (names + invariant + operands.size() != 1) return usage(stderr, 2);
    if (names) return list_names();
    return show(invariant ? "" : operands[0]);
}

VELMORA_COMMAND("locale", "show a locale record, or list every locale name", run_locale);

}  // namespace
