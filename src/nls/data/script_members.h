// The script members of the sort table's keys: the classes that the generator assigns and the
// weighers read, and the rules that follow from a member alone. Header-only and freestanding,
// so that the generator and the library hold one list.
#pragma once

#include <cstdint>

namespace velmora::nls {

// A key's script member (its bits 8-15) says how its unit weighs: 0 to 13 are classes with
// rules of their own, SM_LETTER_FIRST to SM_LETTER_LAST ordinary scripts, and from SM_HANGUL
// on the three-byte primaries.
enum script_member : std::uint8_t {
    SM_IGNORABLE = 0,
    SM_NONSPACING = 1,
    SM_EXPANSION = 2,
    SM_KANA = 3,
    SM_JAMO = 4,
    SM_FOUR_BYTE = 5,    // 0xFD, 0xFF, the primary and the diacritic on level 0
    SM_PUNCTUATION = 6,  // on the special level in word sort
    SM_SYMBOL_FIRST = 7,
    SM_SYMBOL_LAST = 12,
    SM_DIGIT = 13,
    SM_LETTER_FIRST = 14,
    SM_KANA_WEIGHT = 0x22,  // what a kana weighs under on level 0; no letter has it
    SM_UNUSED = 40,         // no letter has it either
    SM_LETTER_LAST = 0xA8,
    SM_HANGUL = 0xA9,
    SM_HAN = 0xAA,
    SM_PRIVATE = 0xAE,
    SM_THREE_BYTE_LAST = 0xAF,
    SM_FLAGGED_FIRST = 0xC0,  // 0xC0 to 0xEF: three-byte primaries in the sorts flagged so
    SM_FLAGGED_LAST = 0xEF,
};

// Whether a weight of member m is a three-byte primary, which puts its diacritic on level 0.
[[gnu::always_inline]] constexpr bool three_byte_primary(std::uint8_t m, bool three_byte_sort) {
    return static_cast<std::uint8_t>(m - SM_HANGUL) <= SM_THREE_BYTE_LAST - SM_HANGUL ||
           (three_byte_sort && static_cast<std::uint8_t>(m - SM_FLAGGED_FIRST) <= SM_FLAGGED_LAST - SM_FLAGGED_FIRST);
}
// The same test for a loop over letters of ordinary scripts, whose members lie below both
// ranges: one comparison settles them (the sort key writer's sortkey/ascii runs 10% faster so).
[[gnu::always_inline]] constexpr bool three_byte_primary_seldom(std::uint8_t m, bool three_byte_sort) {
    return m >= SM_HANGUL && three_byte_primary(m, three_byte_sort);
}

// Whether LINGUISTIC_IGNOREDIACRITIC and LINGUISTIC_IGNORECASE make the diacritic and case of
// a two-byte weight of member m plain: the members below 42 other than SM_UNUSED.
[[gnu::always_inline]] constexpr bool linguistic_plain(std::uint8_t m) { return m < 42 && m != SM_UNUSED; }

}  // namespace velmora::nls
