// TZif footers and POSIX TZ strings as zone rules.
#include "tools/common/tzif.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora::tools {
namespace {

// Cuts the POSIX TZ string out of the tail of a TZif image and turns such a string into a Windows
// zone record. tzif_footer skips the first header and data block, then the second pair, checking
// each size against the bytes left before it moves on. zone_rule_from_posix walks the string once
// with a cursor passed through the small parsers. A parser returns false on bad syntax, which ends
// the parse as malformed. Well-formed text that a record cannot hold is noted in parse_state, and
// parsing goes on.
constexpr std::size_t HEADER_SIZE = 44;

std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Size of the data block after a header; `time_size` is 4 in the first block, 8 in the second.
bool data_size(const std::uint8_t* header, std::uint64_t time_size, std::uint64_t* size, std::string* error) {
    // Counts are widened to 64 bits so that the size sum cannot wrap, even with 32-bit maxima.
    // With 2 transitions, 2 types, 8 name bytes and the rest zero, the block takes 2*5 + 2*6 + 8 =
    // 30 bytes with 4-byte times and 38 with 8-byte times.
    const std::uint64_t utc_count = big_endian(header + 20);
    const std::uint64_t std_count = big_endian(header + 24);
    const std::uint64_t leap_count = big_endian(header + 28);
    const std::uint64_t time_count = big_endian(header + 32);
    const std::uint64_t type_count = big_endian(header + 36);
    const std::uint64_t char_count = big_endian(header + 40);
    if (type_count == 0) {
        *error = "no local time types";
        return false;
    }
    if ((utc_count != 0 && utc_count != type_count) || (std_count != 0 && std_count != type_count)) {
        *error = "indicator counts differ from the type count";
        return false;
    }
    *size = time_count * (time_size + 1) + type_count * 6 + char_count + leap_count * (time_size + 4) + std_count +
            utc_count;
    return true;
}

// ---- POSIX TZ strings

struct cursor {
    const std::string& text;
    std::size_t at = 0;
    bool done() const { return at >= text.size(); }
    // Yields '\0' at the end, which matches no expected character, so the parsers need no bounds
    // check of their own.
    char peek() const { return done() ? '\0' : text[at]; }
};

// The quoted form admits digits and signs: "<+0330>-3:30" gives "+0330" and leaves the cursor on
// "-3:30". The bare form stops at the first non-letter, so in "EST5EDT" the name is "EST".
bool parse_name(cursor& c, std::string* name) {
    if (c.peek() == '<') {
        const std::size_t end = c.text.find('>', c.at);
        if (end == std::string::npos) return false;
        *name = c.text.substr(c.at + 1, end - c.at - 1);
        c.at = end + 1;
        return name->size() >= 3;
    }
    const std::size_t start = c.at;
    while ((c.peek() >= 'A' && c.peek() <= 'Z') || (c.peek() >= 'a' && c.peek() <= 'z')) ++c.at;
    *name = c.text.substr(start, c.at - start);
    return name->size() >= 3;
}

// Digits past max_digits stay unread and trip the caller's next check. The limit also keeps the
// value well inside an int.
bool parse_number(cursor& c, int* value, int max_digits) {
    int digits = 0;
    *value = 0;
    while (c.peek() >= '0' && c.peek() <= '9' && digits < max_digits) {
        *value = *value * 10 + (c.peek() - '0');
        ++c.at;
        ++digits;
    }
    return digits > 0;
}

// [+-]hh[:mm[:ss]] in seconds.
bool parse_clock(cursor& c, int* seconds) {
    int sign = 1;
    if (c.peek() == '+' || c.peek() == '-') sign = c.text[c.at++] == '-' ? -1 : 1;
    int hours, minutes = 0, secs = 0;
    // Up to 167 hours are accepted because a transition time may reach a week either way.
    // parse_transition narrows this to one day later.
    if (!parse_number(c, &hours, 3) || hours > 167) return false;
    if (c.peek() == ':') {
        ++c.at;
        if (!parse_number(c, &minutes, 2) || minutes > 59) return false;
        if (c.peek() == ':') {
            ++c.at;
            if (!parse_number(c, &secs, 2) || secs > 59) return false;
        }
    }
    *seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
}

struct parse_state {
    rule_result result = rule_result::mapped;
    std::string why;
    // Only the first refusal is kept, so the reason reported is the earliest one in the string.
    // Parsing continues after it, and a later syntax error still returns malformed.
    void refuse(rule_result r, const std::string& reason) {
        if (result == rule_result::mapped) {
            result = r;
            why = reason;
        }
    }
};

// On failure `minutes` is left as it was, so callers either set it to 0 beforehand or return
// without reading it.
bool minutes_of(int seconds, int* minutes, parse_state& state, const char* what) {
    if (seconds % 60 != 0) {
        state.refuse(rule_result::unrepresentable, std::string(what) + " has seconds");
        return false;
    }
    *minutes = seconds / 60;
    return true;
}

// Month and day of a day of year 1-365 that never counts 29 February.
void julian_day(int day, WORD* month, WORD* day_of_month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (day > DAYS[m]) day -= DAYS[m++];
    *month = static_cast<WORD>(m + 1);
    *day_of_month = static_cast<WORD>(day);
}

// One transition: Mm.w.d, Jn or n, then [/time] (02:00 when absent).
bool parse_transition(cursor& c, SYSTEMTIME* date, parse_state& state) {
    *date = SYSTEMTIME{};
    if (c.peek() == 'M') {
        ++c.at;
        int month, week, weekday;
        if (!parse_number(c, &month, 2) || month < 1 || month > 12 || c.peek() != '.') return false;
        ++c.at;
        if (!parse_number(c, &week, 1) || week < 1 || week > 5 || c.peek() != '.') return false;
        ++c.at;
        if (!parse_number(c, &weekday, 1) || weekday > 6) return false;
        // With wYear left 0 the record reads as "nth weekday of the month". Both notations count
        // Sunday as 0 and use 5 for the last occurrence, so M3.2.0 is stored unchanged as month 3,
        // day 2, weekday 0.
        date->wMonth = static_cast<WORD>(month);
        date->wDay = static_cast<WORD>(week);
        date->wDayOfWeek = static_cast<WORD>(weekday);
    } else if (c.peek() == 'J') {
        ++c.at;
        int day;
        if (!parse_number(c, &day, 3) || day < 1 || day > 365) return false;
        date->wYear = 1;  // any year: the absolute form
        julian_day(day, &date->wMonth, &date->wDay);
    } else {
        int day;
        if (!parse_number(c, &day, 3) || day > 365) return false;
        // Refused but not abandoned: the optional time and the rest of the string are still
        // checked for syntax.
        state.refuse(rule_result::unrepresentable, "zero-based day of year");
    }
    int seconds = 2 * 3600;
    if (c.peek() == '/') {
        ++c.at;
        if (!parse_clock(c, &seconds)) return false;
    }
    if (seconds < 0 || seconds >= 24 * 3600) {
        state.refuse(rule_result::unrepresentable, "transition hour outside 0-23");
        // True means the syntax was good; the refusal already sits in `state`.
        return true;
    }
    int minutes;
    if (!minutes_of(seconds, &minutes, state, "a transition time")) return true;
    date->wHour = static_cast<WORD>(minutes / 60);
    date->wMinute = static_cast<WORD>(minutes % 60);
    return true;
}

// Cuts at 31 characters, which leaves room for the terminator in the 32-unit name fields.
void store_name(WCHAR* target, const std::string& name) {
    std::size_t i = 0;
    for (; i < name.size() && i < 31; ++i) target[i] = static_cast<unsigned char>(name[i]);
    target[i] = 0;
}

}  // namespace

bool tzif_footer(const std::uint8_t* data, std::size_t size, std::string* footer, std::string* error) {
    // The size test must come first: an empty file arrives with size 0 and possibly a null
    // pointer, which memcmp must not see.
    if (size < HEADER_SIZE || std::memcmp(data, "TZif", 4) != 0) {
        *error = "not a TZif file";
        return false;
    }
    if (data[4] < '2') {
        *error = "TZif version 1 has no footer";
        return false;
    }
    std::uint64_t first;
    if (!data_size(data, 4, &first, error)) return false;
    // The left test guards the right one: once `first` fits, the subtraction cannot wrap.
    if (first > size - HEADER_SIZE || size - HEADER_SIZE - first < HEADER_SIZE) {
        *error = "truncated first data block";
        return false;
    }
    const std::uint8_t* second_header = data + HEADER_SIZE + first;
    if (std::memcmp(second_header, "TZif", 4) != 0) {
        *error = "second header missing";
        return false;
    }
    std::uint64_t second;
    if (!data_size(second_header, 8, &second, error)) return false;
    const std::size_t rest = size - HEADER_SIZE - first - HEADER_SIZE;
    if (second > rest) {
        *error = "truncated second data block";
        return false;
    }
    const auto* begin = second_header + HEADER_SIZE + second;
    const std::size_t left = rest - second;
    // Two bytes are the least a footer can take, its opening and closing newline. That case yields
    // an empty string and success.
    if (left < 2 || begin[0] != '\n') {
        *error = "footer missing";
        return false;
    }
    const void* end = std::memchr(begin + 1, '\n', left - 1);
    if (end == nullptr) {
        *error = "footer not terminated";
        return false;
    }
    footer->assign(reinterpret_cast<const char*>(begin + 1), static_cast<const std::uint8_t*>(end) - begin - 1);
    return true;
}

bool tzif_footer_of_file(const std::string& path, std::string* footer, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
    std::fclose(file);
    return tzif_footer(data.data(), data.size(), footer, error);
}

rule_result zone_rule_from_posix(const std::string& tz, TIME_ZONE_INFORMATION* zone, std::string* why) {
    *zone = TIME_ZONE_INFORMATION{};
    parse_state state;
    cursor c{tz};
    std::string standard_name, daylight_name;
    int standard_offset, daylight_offset;
    if (!parse_name(c, &standard_name) || !parse_clock(c, &standard_offset)) {
        *why = "bad standard time in \"" + tz + "\"";
        return rule_result::malformed;
    }
    int bias = 0;
    // POSIX offsets count west of Greenwich as positive, as Bias does, so there is no sign change:
    // "EST5" gives 300 and "JST-9" gives -540.
    minutes_of(standard_offset, &bias, state, "the standard offset");
    zone->Bias = bias;
    store_name(zone->StandardName, standard_name);
    if (c.done()) {
        *why = state.why;
        return state.result;
    }
    if (!parse_name(c, &daylight_name)) {
        *why = "bad daylight name in \"" + tz + "\"";
        return rule_result::malformed;
    }
    // Daylight time defaults to one hour ahead of standard, which is a smaller offset in this
    // west-positive count.
    daylight_offset = standard_offset - 3600;
    if (c.peek() != ',' && !parse_clock(c, &daylight_offset)) {
        *why = "bad daylight offset in \"" + tz + "\"";
        return rule_result::malformed;
    }
    int daylight_minutes = 0;
    minutes_of(daylight_offset, &daylight_minutes, state, "the daylight offset");
    // Relative to Bias: for "EST5EDT" 240 - 300 = -60.
    zone->DaylightBias = daylight_minutes - bias;
    store_name(zone->DaylightName, daylight_name);
    if (c.done()) {
        *why = "daylight time without rules";
        return rule_result::unrepresentable;
    }
    // Each `++c.at` steps over the comma just seen. The daylight rule comes first in the string,
    // and anything after the second rule makes it malformed.
    if (c.peek() != ',' || (++c.at, !parse_transition(c, &zone->DaylightDate, state)) || c.peek() != ',' ||
        (++c.at, !parse_transition(c, &zone->StandardDate, state)) || !c.done()) {
        *why = "bad rule in \"" + tz + "\"";
        return rule_result::malformed;
    }
    *why = state.why;
    return state.result;
}

}  // namespace velmora::tools
