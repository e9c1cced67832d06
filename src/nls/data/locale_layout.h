// Layout of the locale table block (locale.nlsbin): its header, the LCID and name indexes, the
// locale records and the calendar records (the string pool follows them). tools/nlsgen writes
// the block by these names and the readers read it by them. Dependency-free.
#pragma once

#include <cstdint>

namespace velmora::nls {

// Byte offsets of the header's fields.
namespace locale_header {
inline constexpr std::uint32_t PREAMBLE = 0;         // u32 8, u32 0, u32 7
inline constexpr std::uint32_t SIGNATURE = 12;       // "NSDS", then 12 zero bytes
inline constexpr std::uint32_t LCID_COUNT = 0x1E;    // u16
inline constexpr std::uint32_t RECORD_COUNT = 0x20;  // u16
inline constexpr std::uint32_t RECORD_SIZE = 0x22;   // u16
inline constexpr std::uint32_t RECORDS = 0x24;       // u32 offset
inline constexpr std::uint32_t NAME_COUNT = 0x28;    // u16
inline constexpr std::uint32_t LCID_INDEX = 0x2C;    // u32 offset
inline constexpr std::uint32_t NAME_INDEX = 0x30;    // u32 offset
inline constexpr std::uint32_t CALENDAR_COUNT = 0x38;  // u16
inline constexpr std::uint32_t CALENDAR_SIZE = 0x3A;   // u16
inline constexpr std::uint32_t CALENDARS = 0x3C;       // u32 offset
inline constexpr std::uint32_t POOL = 0x40;            // u32 offset of the string pool
inline constexpr std::uint32_t SIZE = 0x4C;
}  // namespace locale_header

// An LCID index entry, in LCID order: the LCID (bit 31 on aliases), its record and the name
// reference of its locale name.
namespace lcid_index_entry {
inline constexpr std::uint32_t LCID = 0;    // u32
inline constexpr std::uint32_t RECORD = 4;  // u16
inline constexpr std::uint32_t NAME = 6;    // u16 string reference
inline constexpr std::uint32_t SIZE = 8;
}  // namespace lcid_index_entry

// A name index entry, in the order of the locale name comparison.
namespace name_index_entry {
inline constexpr std::uint32_t NAME = 0;    // u16 string reference
inline constexpr std::uint32_t RECORD = 2;  // u16
inline constexpr std::uint32_t LCID = 4;    // u32
inline constexpr std::uint32_t SIZE = 8;
}  // namespace name_index_entry

// Byte offsets of the locale record's fields ("str": u32 string reference,
// "list": u32 string list reference, "words": u32 word list reference).
namespace field {
inline constexpr std::uint32_t NAME = 0;                  // str
inline constexpr std::uint32_t OPENTYPE_TAG = 4;          // str
inline constexpr std::uint32_t LANGUAGE = 8;              // u16
inline constexpr std::uint32_t DIGITS = 12;               // u16
inline constexpr std::uint32_t NEGATIVE_NUMBER = 14;      // u16
inline constexpr std::uint32_t CURRENCY_DIGITS = 16;      // u16
inline constexpr std::uint32_t POSITIVE_CURRENCY = 18;    // u16
inline constexpr std::uint32_t NEGATIVE_CURRENCY = 20;    // u16
inline constexpr std::uint32_t LEADING_ZERO = 22;         // u16
inline constexpr std::uint32_t SPECIFIC = 24;             // u16, 1 specific, 0 neutral
inline constexpr std::uint32_t FIRST_DAY_OF_WEEK = 26;    // u16, 0 Sunday
inline constexpr std::uint32_t FIRST_WEEK_OF_YEAR = 28;   // u16
inline constexpr std::uint32_t COUNTRY_CODE = 30;         // u16
inline constexpr std::uint32_t MEASURE = 32;              // u16
inline constexpr std::uint32_t DIGIT_SUBSTITUTION = 34;   // u16
inline constexpr std::uint32_t GROUPING = 36;             // words
inline constexpr std::uint32_t MONETARY_GROUPING = 40;    // words
inline constexpr std::uint32_t LIST_SEPARATOR = 44;       // str, then 9 more str up to PM
inline constexpr std::uint32_t DECIMAL = 48;
inline constexpr std::uint32_t THOUSANDS = 52;
inline constexpr std::uint32_t CURRENCY = 56;
inline constexpr std::uint32_t MONETARY_DECIMAL = 60;
inline constexpr std::uint32_t MONETARY_THOUSANDS = 64;
inline constexpr std::uint32_t POSITIVE_SIGN = 68;
inline constexpr std::uint32_t NEGATIVE_SIGN = 72;
inline constexpr std::uint32_t AM = 76;
inline constexpr std::uint32_t PM = 80;
inline constexpr std::uint32_t NATIVE_DIGITS = 84;        // list of 10
inline constexpr std::uint32_t TIME_FORMATS = 88;         // list
inline constexpr std::uint32_t SHORT_DATES = 92;          // list
inline constexpr std::uint32_t LONG_DATES = 96;           // list
inline constexpr std::uint32_t YEAR_MONTHS = 100;         // list
inline constexpr std::uint32_t DURATIONS = 104;           // list
inline constexpr std::uint32_t DEFAULT_LANGUAGE = 108;    // u16
inline constexpr std::uint32_t ANSI_CODE_PAGE = 110;      // u16
inline constexpr std::uint32_t OEM_CODE_PAGE = 112;       // u16
inline constexpr std::uint32_t MAC_CODE_PAGE = 114;       // u16
inline constexpr std::uint32_t EBCDIC_CODE_PAGE = 116;    // u16
inline constexpr std::uint32_t PAPER_SIZE = 120;          // u16
inline constexpr std::uint32_t CALENDAR_SUBSTITUTE_6 = 122;   // byte
inline constexpr std::uint32_t CALENDAR_SUBSTITUTE_22 = 123;  // byte
inline constexpr std::uint32_t CALENDARS = 124;           // words, NUL after
inline constexpr std::uint32_t ABBREV_LANGUAGE = 128;     // str
inline constexpr std::uint32_t ISO639 = 132;
inline constexpr std::uint32_t ENGLISH_LANGUAGE = 136;
inline constexpr std::uint32_t NATIVE_LANGUAGE = 140;
inline constexpr std::uint32_t ENGLISH_COUNTRY = 144;
inline constexpr std::uint32_t NATIVE_COUNTRY = 148;
inline constexpr std::uint32_t ABBREV_COUNTRY = 152;
inline constexpr std::uint32_t ISO3166 = 156;
inline constexpr std::uint32_t INTL_SYMBOL = 160;
inline constexpr std::uint32_t ENGLISH_CURRENCY = 164;
inline constexpr std::uint32_t NATIVE_CURRENCY = 168;
inline constexpr std::uint32_t FONT_SIGNATURE = 172;      // words, 16
inline constexpr std::uint32_t ISO639_3 = 176;
inline constexpr std::uint32_t ISO3166_3 = 180;
inline constexpr std::uint32_t PARENT = 184;              // str
inline constexpr std::uint32_t DAY_NAMES = 188;           // list, Sunday first
inline constexpr std::uint32_t ABBREV_DAY_NAMES = 192;
inline constexpr std::uint32_t MONTH_NAMES = 196;         // list of 13
inline constexpr std::uint32_t ABBREV_MONTH_NAMES = 200;
inline constexpr std::uint32_t GENITIVE_MONTHS = 204;     // list or 0
inline constexpr std::uint32_t GENITIVE_ABBREV_MONTHS = 208;
inline constexpr std::uint32_t CALENDAR_NAMES = 212;      // list, by calendar id - 1
inline constexpr std::uint32_t NEGATIVE_PERCENT = 220;    // u16
inline constexpr std::uint32_t POSITIVE_PERCENT = 222;    // u16
inline constexpr std::uint32_t READING_LAYOUT = 226;      // u16
inline constexpr std::uint32_t ENGLISH_DISPLAY = 236;     // str
inline constexpr std::uint32_t NATIVE_DISPLAY = 240;
inline constexpr std::uint32_t PERCENT = 244;
inline constexpr std::uint32_t NAN_TEXT = 248;
inline constexpr std::uint32_t POSITIVE_INFINITY = 252;
inline constexpr std::uint32_t NEGATIVE_INFINITY = 256;
inline constexpr std::uint32_t ERA = 264;
inline constexpr std::uint32_t ABBREV_ERA = 268;
inline constexpr std::uint32_t CONSOLE_FALLBACK = 276;
inline constexpr std::uint32_t SHORT_TIMES = 280;         // list
inline constexpr std::uint32_t SHORTEST_DAY_NAMES = 284;  // list
inline constexpr std::uint32_t SORT_LOCALE = 292;         // str
inline constexpr std::uint32_t KEYBOARDS = 296;
inline constexpr std::uint32_t SCRIPTS = 300;
inline constexpr std::uint32_t RELATIVE_LONG_DATE = 304;
inline constexpr std::uint32_t GEO_IDENTIFIER = 308;      // u32 (GEO_ID is the published geo type)
inline constexpr std::uint32_t SHORTEST_AM = 312;
inline constexpr std::uint32_t SHORTEST_PM = 316;
inline constexpr std::uint32_t MONTH_DAYS = 320;          // list
inline constexpr std::uint32_t RECORD_SIZE = 328;
}  // namespace field

// Byte offsets of the calendar record's fields.
namespace calendar_field {
inline constexpr std::uint32_t ID = 0;                 // u16
inline constexpr std::uint32_t TWO_DIGIT_YEAR_MAX = 2; // u16
inline constexpr std::uint32_t SHORT_DATES = 4;        // list
inline constexpr std::uint32_t YEAR_MONTHS = 8;
inline constexpr std::uint32_t LONG_DATES = 12;
inline constexpr std::uint32_t ERA_NAMES = 16;         // list, by era number - 1
inline constexpr std::uint32_t ERAS = 20;              // list of word-list references, newest first; 0 without eras
inline constexpr std::uint32_t DAY_NAMES = 24;
inline constexpr std::uint32_t ABBREV_DAY_NAMES = 28;
inline constexpr std::uint32_t MONTH_NAMES = 32;
inline constexpr std::uint32_t ABBREV_MONTH_NAMES = 36;
inline constexpr std::uint32_t NATIVE_NAME = 40;       // str
inline constexpr std::uint32_t MONTH_DAYS = 44;
inline constexpr std::uint32_t ABBREV_ERA_NAMES = 48;
inline constexpr std::uint32_t SHORTEST_DAY_NAMES = 52;
inline constexpr std::uint32_t RELATIVE_LONG_DATE = 56;  // str
inline constexpr std::uint32_t RECORD_SIZE = 72;
}  // namespace calendar_field

static_assert(field::MONTH_DAYS + 4 <= field::RECORD_SIZE);
static_assert(calendar_field::RELATIVE_LONG_DATE + 4 <= calendar_field::RECORD_SIZE);
static_assert(locale_header::POOL + 4 <= locale_header::SIZE);

}  // namespace velmora::nls
