// `velmora locale NAME` and `velmora locale --list`: a locale record's main
// fields, and every name of the name index, as the library's readers see them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nls/nls_internal.h"
#include "tools/common/utf8_text.h"
#include "tools/velmora/command.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::nls;

std::string text(pool_text s) { return velmora::text::to_utf8(s.text, s.length); }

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
    word_list w = pool_words(record_u32(record, offset));
    std::string out;
    for (DWORD i = 0; i < w.count; ++i) out += (i && !grouping ? " " : "") + std::to_string(w.words[i]) + (grouping ? ";" : "");
    return grouping ? out + "0" : out;
}

std::string hex(DWORD v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

const char* kind(LCID lcid, const BYTE* record, pool_text name) {
    if (lcid & LCID_ALIAS_BIT) return "alias";
    bool underscore = false;
    for (DWORD i = 0; i < name.length; ++i) underscore |= name.text[i] == u'_';
    if ((lcid & 0x000F0000) || underscore) return "alternate sort";
    return record_u16(record, field::SPECIFIC) ? "specific" : "neutral";
}

int list_names() {
    locale_block t = locale_table();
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
    if (own.length != found.length || std::memcmp(own.text, found.text, own.length * sizeof(WCHAR)) != 0)
        line("record", own.length ? text(own) : "(invariant)");
    line("LCID", hex(m.lcid, 4) + ((m.lcid & LCID_ALIAS_BIT) ? " (alias)" : ""));
    line("kind", kind(m.lcid, r, name_entry_name(m.name_index)));
    line("language id", hex(record_u16(r, field::LANGUAGE), 4));
    line("default LCID", hex(record_u16(r, field::DEFAULT_LANGUAGE), 4));
    line("parent", text(record_string(r, field::PARENT)));
    line("sort locale", text(record_string(r, field::SORT_LOCALE)));
    if (const BYTE* sort = sort_for_locale(name.c_str())) {
        GUID g;
        std::memcpy(&g, sort, sizeof g);
        char buf[48];
        std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                      g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                      g.Data4[7]);
        line("sort", std::string(buf) + (sort == default_sort_descriptor() ? " (default)" : ""));
    }
    line("display name", text(record_string(r, field::ENGLISH_DISPLAY)));
    line("native name", text(record_string(r, field::NATIVE_DISPLAY)));
    line("ISO 639 / 3166", text(record_string(r, field::ISO639)) + " / " + text(record_string(r, field::ISO3166)));
    line("geo id", std::to_string(record_u32(r, field::GEO_ID)));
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
    if (record_u32(r, field::GENITIVE_MONTHS)) line("genitive months", list(r, field::GENITIVE_MONTHS));
    line("era", text(record_string(r, field::ERA)));
    return 0;
}

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora locale NAME | --invariant | --list\n\n"
                 "Prints a locale record's main fields as the library's readers see them (NAME is\n"
                 "matched like a locale name: en_us finds en-US), the invariant locale's record, or\n"
                 "every name of the name index with its LCID and kind.\n");
    return code;
}

int run_locale(int argc, char** argv) {
    bool names = false, invariant = false;
    std::vector<const char*> operands;
    switch (velmora::tool::parse_options(argc, argv, {{nullptr, "--list", &names}, {nullptr, "--invariant", &invariant}},
                                         operands)) {
    case velmora::tool::Parsed::help: return usage(stdout, 0);
    case velmora::tool::Parsed::failed: return 2;
    case velmora::tool::Parsed::ok: break;
    }
    if (names + invariant + operands.size() != 1) return usage(stderr, 2);
    if (names) return list_names();
    return show(invariant ? "" : operands[0]);
}

VELMORA_COMMAND("locale", "show a locale record, or list every locale name", run_locale);

}  // namespace
