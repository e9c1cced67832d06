// Layout of the sort table block (sort_table.nlsbin): its header, the character type section, the
// sort descriptors, the contraction tables and the Hangul jamo entries, with the bounds the
// readers check. tools/nlsgen writes the block by these names and holds the data to the bounds;
// the readers read by them. Dependency-free.
//
// The block: the header; the unit keys (65,536 u32, then the exception pages); the casing
// words; the character type section; the sort section: a u32 version, the u32 sort count and
// the descriptors (ascending GUIDs, the default first), the u32 expansion count and the
// expansions (two units each), the u32 contraction table count, the table descriptors and their
// entries; last the u32 jamo count and the jamo entries. Sections start on 4-byte bounds.
#pragma once

#include <cstdint>

namespace velmora::nls {

// Byte offsets of the header's u32 section offsets.
namespace sort_header {
inline constexpr std::uint32_t KEYS = 0;
inline constexpr std::uint32_t CASING = 4;
inline constexpr std::uint32_t CHAR_TYPES = 8;
inline constexpr std::uint32_t SORTS = 12;
inline constexpr std::uint32_t SIZE = 16;
}  // namespace sort_header

// The character type section: a u16 record count, a u16 offset of the three-level byte index
// counted from that word, the records (CT_CTYPE1, CT_CTYPE2, CT_CTYPE3 words), then the index.
namespace char_type_section {
inline constexpr std::uint32_t RECORD_COUNT = 0;  // u16
inline constexpr std::uint32_t INDEX = 2;         // u16
inline constexpr std::uint32_t RECORDS = 4;
inline constexpr std::uint32_t RECORD_SIZE = 6;
}  // namespace char_type_section

// The sort section's version word, before the sort count.
inline constexpr std::uint32_t SORT_SECTION_VERSION = 0x60502;

// Byte offsets of a sort descriptor's fields.
namespace sort_field {
inline constexpr std::uint32_t GUID_BYTES = 0;
// FLAGS: bit 0, three-byte primaries for 0xC0-0xEF; bit 4, reversed diacritics.
inline constexpr std::uint32_t FLAGS = 16;
inline constexpr std::uint32_t CONTRACTION_TABLE = 20;  // 0xFFFFFFFF for none
inline constexpr std::uint32_t EXCEPTION_BASE = 24;
inline constexpr std::uint32_t LINGUISTIC_BASE = 28;
inline constexpr std::uint32_t CASING_SET = 32;
inline constexpr std::uint32_t SIZE = 36;
}  // namespace sort_field
static_assert(sort_field::CASING_SET + 4 == sort_field::SIZE);

inline constexpr std::uint32_t SORT_FLAG_THREE_BYTE_PRIMARY = 0x1;
inline constexpr std::uint32_t SORT_FLAG_REVERSE_DIACRITICS = 0x10;
inline constexpr std::uint32_t NO_CONTRACTION_TABLE = 0xFFFFFFFF;

// Contraction tables: a sort descriptor names one by an index below this, and an index at or
// above it (NO_CONTRACTION_TABLE, say) means that the sort has none.
inline constexpr std::uint32_t CONTRACTION_TABLE_LIMIT = 62;

// A contraction table's descriptor: where its entries start (in words from the first table's
// entries), its unit range, and per length 2..8 its entry count. The entries follow, by length,
// each sorted by its units.
namespace contraction_field {
inline constexpr std::uint32_t ENTRIES = 0;  // u32
inline constexpr std::uint32_t LOW = 4;      // u16
inline constexpr std::uint32_t HIGH = 6;     // u16
inline constexpr std::uint32_t COUNTS = 8;   // u16 each, length 2 first
inline constexpr std::uint32_t SIZE = 24;
}  // namespace contraction_field
inline constexpr std::uint32_t CONTRACTION_MIN_LENGTH = 2;
inline constexpr std::uint32_t CONTRACTION_MAX_LENGTH = 8;
static_assert(contraction_field::COUNTS + 2 * (CONTRACTION_MAX_LENGTH - CONTRACTION_MIN_LENGTH + 1) <=
              contraction_field::SIZE);

// Bytes of an entry of `length` units: the units, a padding word for odd lengths, the u32 key.
constexpr std::uint32_t contraction_entry_bytes(std::uint32_t length) { return 2 * (length + (length & 1)) + 4; }
// Byte offset of the key in such an entry.
constexpr std::uint32_t contraction_entry_key(std::uint32_t length) { return 2 * (length + (length & 1)); }

// A Hangul jamo entry: whether it is an old jamo, the modern leading, vowel and trailing jamo
// indexes it stands with, and its weight counting from them.
namespace jamo_field {
inline constexpr std::uint32_t OLD_JAMO = 0;
inline constexpr std::uint32_t LEADING = 1;
inline constexpr std::uint32_t VOWEL = 2;
inline constexpr std::uint32_t TRAILING = 3;
inline constexpr std::uint32_t WEIGHT = 4;
inline constexpr std::uint32_t SIZE = 8;
}  // namespace jamo_field

}  // namespace velmora::nls
