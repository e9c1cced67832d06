// Internals shared by the NLS readers: the block table, little-endian reads,
// the locale table and its string pool, locale lookups and the sort choice.
#pragma once

#include "base/records.h"
#include "base/types.h"
#include "nls/data/locale_layout.h"
#include "nls/data/sort_layout.h"

namespace velmora::nls {

// --- Block table ------------------------------------------------------------

enum class block_id : unsigned { character_mapping = 0, geo = 1, locale = 2, normalization = 3, sort = 4 };
inline constexpr unsigned BLOCK_COUNT = 5;

// The block's first byte, or null while the build links no such block.
const BYTE* block(block_id which);

inline WORD read_u16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD read_u32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// --- Locale table -------------------------------------------------------------

// The locale table's header, every count and offset read from the block.
struct locale_block {
    const BYTE* base;
    DWORD lcid_count;
    DWORD record_count;
    DWORD record_size;
    DWORD name_count;
    DWORD calendar_count;
    DWORD calendar_size;
    const BYTE* lcid_index;  // {u32 LCID; u16 record; u16 name reference}
    const BYTE* name_index;  // {u16 name reference; u16 record; u32 LCID}
    const BYTE* records;
    const BYTE* calendars;
    const WORD* pool;
};

locale_block locale_table();

inline constexpr LCID LCID_ALIAS_BIT = 0x80000000;
inline constexpr LCID LOCALE_CUSTOM_UNSPECIFIED_LCID = 0x1000;
inline constexpr LCID DEFAULT_LOCALE_LCID = 0x409;

// True for 0x0000, 0x0400, 0x0800, 0x0C00, 0x1000 and 0x1400: the LCID rotated
// right by 10 bits is below 6.
inline bool is_default_lcid(LCID lcid) { return ((lcid >> 10) | (lcid << 22)) < 6; }

inline WORD record_u16(const BYTE* record, DWORD offset) { return read_u16(record + offset); }
inline DWORD record_u32(const BYTE* record, DWORD offset) { return read_u32(record + offset); }

// --- String pool ----------------------------------------------------------------

struct pool_text {
    const WCHAR* text;  // NUL-terminated in the pool
    DWORD length;       // units, without the terminator
};

struct word_list {
    const WORD* words;
    DWORD count;
};

pool_text pool_string(DWORD ref);
DWORD pool_list_count(DWORD list_ref);
// Entry i of a string list; the empty string when i is not below the count.
pool_text pool_list_entry(DWORD list_ref, DWORD index);
// The raw u32 entry i of a list (word-list references of the calendar eras); 0 past the count.
DWORD pool_list_ref(DWORD list_ref, DWORD index);
word_list pool_words(DWORD ref);

// A string field of a locale or calendar record.
inline pool_text record_string(const BYTE* record, DWORD offset) { return pool_string(record_u32(record, offset)); }
inline pool_text record_list_entry(const BYTE* record, DWORD offset, DWORD index) {
    return pool_list_entry(record_u32(record, offset), index);
}

// --- Host copies -----------------------------------------------------------------

// Copies of this many bytes or more are first offered to the host's memory copy.
inline constexpr DWORD HOST_OFFERED_COPY_BYTES = 256;
// Copies `bytes` (the ranges may overlap): the host copies them when it accepts the offer,
// else the library does.
void offered_copy(void* destination, const void* source, SIZE_T bytes);

// --- Lookups --------------------------------------------------------------------

struct locale_match {
    const BYTE* record;
    DWORD record_index;
    LCID lcid;         // the name index's u32 as stored (bit 31 on aliases)
    DWORD name_index;  // the entry found (for the default: en-US's entry)
};

// By name: null and "!x-sys-default-locale" give the default record (LCID 0x409).
bool find_locale_by_name(const WCHAR* name, locale_match* match);
// By LCID: the default LCIDs give the default record; others are searched.
const BYTE* find_locale_by_lcid(LCID lcid, DWORD* record_index);
// The LCID index entry of an LCID (alternate sorts), or null.
const BYTE* find_lcid_entry(LCID lcid);

const BYTE* locale_record(DWORD record_index);
const BYTE* calendar_record(DWORD calendar_id);  // ids 1..count, else null
const BYTE* default_locale_record();

// The locale name of an LCID for the LCID forms: null for 0x409 and the default LCIDs that name
// the default locale, "en-US" for 0x1400, else the name of its LCID index entry. False with
// ERROR_INVALID_PARAMETER for an unknown LCID.
bool locale_name_of_lcid(LCID lcid, const WCHAR** name);
// The ANSI code page for an LCID by the ANSI forms' rule.
UINT ansi_code_page_of_lcid(LCID lcid, DWORD flags);

// Name index entry i: its name, record index and LCID. Past the index: the empty name, a record
// index that locale_record rejects, and LCID 0.
pool_text name_entry_name(DWORD index);
DWORD name_entry_record(DWORD index);
LCID name_entry_lcid(DWORD index);

// --- Sort choice ------------------------------------------------------------------

// The sort descriptor (36 bytes in the sort table) for a locale name; null with
// ERROR_INVALID_PARAMETER for an unknown name. Cached per name index entry.
const BYTE* sort_for_locale(const WCHAR* name);

enum class sort_walk { found, none };
// The registry walk alone, from name index entry `name_index`: the GUID of the
// first name on the way that has a valid Sorting\Ids value.
sort_walk find_sort_guid(DWORD name_index, GUID* guid);
// The sort descriptor with this GUID, by binary search; null when none matches.
const BYTE* find_sort_descriptor(const GUID& guid);
const BYTE* default_sort_descriptor();

}  // namespace velmora::nls

// --- Sort table, character data and normalization -------------------------------

namespace velmora::nls {

// The sort table's sections, from the offsets and counts in the block.
struct sort_sections {
    const BYTE* keys;                // u32 entries: the 65,536 unit keys, then the exception pages
    const BYTE* casing;              // the leading word, then the casing sets
    const BYTE* type_records;        // CT_CTYPE1/2/3 words per record
    const BYTE* type_index;          // three-level byte index of record numbers
    DWORD sort_count;
    const BYTE* descriptors;         // 36 bytes each, ascending GUIDs, the default first
    DWORD expansion_count;
    const BYTE* expansions;          // two units each
    DWORD contraction_table_count;
    const BYTE* contraction_tables;  // 24 bytes each
    const BYTE* contraction_data;
    DWORD jamo_count;
    const BYTE* jamo;                // 8 bytes each
};

sort_sections sort_table();

// Whether the sort names a contraction table: by an index below the bound that the generator
// keeps to; any other index, NO_CONTRACTION_TABLE among them, means none.
inline bool has_contraction_table(const BYTE* descriptor) {
    return read_u32(descriptor + sort_field::CONTRACTION_TABLE) < CONTRACTION_TABLE_LIMIT;
}

// Sort key value fields.
inline BYTE key_primary(DWORD key) { return static_cast<BYTE>(key); }
inline BYTE key_script(DWORD key) { return static_cast<BYTE>(key >> 8); }
inline BYTE key_diacritic(DWORD key) { return static_cast<BYTE>(key >> 16); }
inline BYTE key_case(DWORD key) { return static_cast<BYTE>(key >> 24); }
inline DWORD key_expansion_index(DWORD key) { return (key >> 16) & 0x3FFF; }
// Longest contraction that may start with the unit (0 when none may): 3, 5 or 8 units.
inline DWORD key_contraction_length(DWORD key) {
    constexpr DWORD lengths[4] = {0, 3, 5, 8};
    return lengths[key >> 30];
}

// The exception base a sort uses: the linguistic-casing base with NORM_LINGUISTIC_CASING when both
// bases are nonzero, else the plain one (0: the default keys).
DWORD sort_exception_base(const BYTE* descriptor, bool linguistic_casing);

struct expansion_pair {
    WCHAR first;
    WCHAR second;
};
// Expansion i; both units 0 when i is not below the expansion count.
expansion_pair sort_expansion(const sort_sections& t, DWORD index);

// One contraction table: its unit range and, per length 2..8, its sorted entries.
struct contraction_group {
    const BYTE* entries;
    DWORD count;
    DWORD stride;  // bytes per entry
};
struct contraction_table {
    WCHAR low;
    WCHAR high;
    contraction_group by_length[7];  // index = length - 2
};
bool sort_contraction_table(const sort_sections& t, DWORD index, contraction_table* table);
// Binary search of the entries of `length` units for `units`; their key, or false.
bool find_contraction(const contraction_table& table, const WCHAR* units, DWORD length, DWORD* key);

struct jamo_entry {
    BYTE old_jamo;
    BYTE leading;
    BYTE vowel;
    BYTE trailing;
    BYTE weight;
};
// Entry i (0..jamo count - 1): U+1100-11FF are 0-255, U+A960-A97C 256-284, U+D7B0-D7C6 285-307,
// U+D7CB-D7FB 308-356.
jamo_entry sort_jamo(const sort_sections& t, DWORD index);

// Three-level delta tables (casing, kana, width, Chinese): the word array's first byte. Inline:
// the mappers call it once a unit.
inline WCHAR delta_map(const BYTE* t, WCHAR unit) {
    WORD a = read_u16(t + 2 * static_cast<SIZE_T>(unit >> 8));
    WORD b = read_u16(t + 2 * static_cast<SIZE_T>(a + ((unit >> 4) & 0xF)));
    return static_cast<WCHAR>(unit + read_u16(t + 2 * static_cast<SIZE_T>(b + (unit & 0xF))));
}
// True when the table also maps supplementary characters (its first word is 0x500 or more).
inline bool delta_maps_supplementary(const BYTE* table) { return read_u16(table) >= 0x500; }
// Code point of a surrogate pair mapped through a supplementary table (the pair's own code point
// when the table has no supplementary level). Only the low ten bits of each unit are read.
DWORD delta_map_pair(const BYTE* table, WCHAR high, WCHAR low);

struct casing_tables {
    const BYTE* upper;
    const BYTE* lower;
};
// Set 0 is the default casing; a sort descriptor names its linguistic casing set.
casing_tables casing_set(const sort_sections& t, DWORD set_index);

// CT_CTYPE1, CT_CTYPE2 and CT_CTYPE3 of a unit (type 0, 1 or 2; 0 for any other type).
WORD char_type(const sort_sections& t, WCHAR unit, DWORD type);

enum class char_mapping : unsigned { hiragana, katakana, halfwidth, fullwidth, traditional, simplified };
const BYTE* char_mapping_table(char_mapping which);

// Normalization block: the property byte of a unit, and its canonical decomposition copied into
// `out` (at most `capacity` units): the decomposition's length, 0 when it has none.
BYTE normalization_property(WCHAR unit);
DWORD normalization_decomposition(WCHAR unit, WCHAR* out, DWORD capacity);

}  // namespace velmora::nls
