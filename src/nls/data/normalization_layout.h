// Layout of the normalization block (normalization.nlsbin) and the rules of its property index
// and decomposition slots. tools/nlsgen writes the block by these names and the reader reads it
// by them. Dependency-free.
//
// The block: a NUL-padded UTF-16 name, the header words, then eight sections whose starts (in
// words from the block's first byte) the header holds: the combining classes, the property
// index's two levels, the decomposition hash, its overflow runs, the decomposition sequences,
// the composition hash and the composition sequences.
#pragma once

#include <cstdint>

namespace velmora::nls {

namespace normalization_header {
inline constexpr std::uint32_t NAME = 0;  // u"normnfc.nlp"
inline constexpr std::uint32_t NAME_UNITS = 16;
inline constexpr std::uint32_t WORDS = 0x20;                               // the header words start here
inline constexpr std::uint32_t DECOMPOSITION_HASH_SIZE = WORDS + 2 * 7;   // u16
inline constexpr std::uint32_t COMPOSITION_HASH_SIZE = WORDS + 2 * 8;     // u16
inline constexpr std::uint32_t SECTIONS = WORDS + 2 * 10;                 // u16 each, in section order
inline constexpr std::uint32_t SECTION_COUNT = 8;
inline constexpr std::uint32_t SIZE = SECTIONS + 2 * SECTION_COUNT;
static_assert(NAME + 2 * NAME_UNITS == WORDS);
}  // namespace normalization_header

enum class normalization_section : std::uint32_t {
    classes,
    level1,
    level2,
    decomposition_hash,
    overflow,
    sequences,
    composition_hash,
    compositions,
};

// Byte offset of the header word that holds a section's start.
constexpr std::uint32_t section_word(normalization_section s) {
    return normalization_header::SECTIONS + 2 * static_cast<std::uint32_t>(s);
}

// Property values: a unit whose decomposition is its hash slot's entry, and one whose
// decomposition is in its slot's overflow run.
inline constexpr std::uint8_t DIRECT_DECOMPOSITION = 0xBF;
inline constexpr std::uint8_t OVERFLOW_DECOMPOSITION = 0xBE;

// Hash slot values from here on are entries (length << 13 | sequence offset), below are the
// starts of overflow runs.
inline constexpr std::uint16_t ENTRY_FLOOR = 0x2000;

// The property byte of a unit: level 1 names a 128-unit page of level 2 (1-250), or holds a
// value for the whole page in its rotated bits.
constexpr std::uint8_t property_of(const std::uint8_t* level1, const std::uint8_t* level2, std::uint32_t unit) {
    const std::uint32_t k = level1[unit >> 7];
    if (k >= 1 && k <= 250) return level2[(k - 1) * 128 + (unit & 0x7F)];
    return static_cast<std::uint8_t>(k << 5 | k >> 3);
}

}  // namespace velmora::nls
