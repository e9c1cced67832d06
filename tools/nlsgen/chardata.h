// Shared parts of the character and sort data builders: the three-level tables,
// character properties and the sort model handed from the sort table to its checks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nlsgen.h"

struct UCollator;

namespace nlsgen {

// Three-level delta table (word array): t[u >> 8] → level 2 block, t[a + ((u >> 4) & 0xF)] →
// level 3 block of 16 deltas. With `supplementary`, a second first level of 1024 entries (one per
// high surrogate) follows the first; its level 2 blocks have 32 entries (bits 5-9 of the low
// surrogate) and its level 3 blocks hold 32 signed 32-bit deltas. Identical blocks are shared, and
// a block whose start matches the end of what is already written overlaps it.
std::vector<std::uint16_t> build_delta_table(const std::function<std::uint32_t(std::uint32_t)>& map,
                                             bool supplementary);

// Applies a delta table to one unit or to one surrogate pair (for checks).
std::uint32_t delta_map(const std::vector<std::uint16_t>& t, std::uint32_t code_point);

// Three-level byte index over the 65,536 units (byte offsets at every level).
std::vector<std::uint8_t> build_byte_index(const std::vector<std::uint8_t>& value_of_unit);

// CT_CTYPE1, CT_CTYPE2 and CT_CTYPE3 of one unit.
std::array<std::uint16_t, 3> char_type_of(std::uint32_t unit);

// The character type section: records of three words and their byte index.
struct CharTypeTable {
    std::vector<std::array<std::uint16_t, 3>> records;
    std::vector<std::uint8_t> record_of_unit;  // 65,536 entries
    std::vector<std::uint8_t> index;           // the byte index
};
CharTypeTable char_type_table();

// The casing section: word 1, then set 0 (default simple case mapping, supplementary level
// included) and set 1 (Turkic i and dotless i). `set_index` receives the word index of each set,
// counted from the word after the leading word.
std::vector<std::uint16_t> casing_section(std::vector<std::uint32_t>& set_index);

// Case weight of a unit from its properties: 0x02, +0x10 upper or title case, +0x08 compatibility
// variant, +0x01 wide. Kana get their own bits (small, katakana, width) from the kana model.
std::uint8_t case_weight_of(std::uint32_t code_point);

// Canonical decompositions (full, recursive) of the BMP units that have one, Hangul excluded.
std::map<std::uint32_t, std::u16string> canonical_decompositions();

// Unihan variant mappings (first value, BMP to BMP): kSimplifiedVariant or kTraditionalVariant.
std::map<std::uint32_t, std::uint32_t> unihan_variants(const Inputs& in, const std::string& field);

// One sort as the sort table holds it, for the order checks of the generator.
struct SortModel {
    std::string name;       // the sorts.tsv name
    std::string collation;  // ICU collation locale, "root" for the default
    std::string locales;    // locale names choosing it
    std::array<std::uint8_t, 16> guid;
    std::uint32_t flags = 0;
    std::uint32_t contraction_table = 0xFFFFFFFF;
    std::uint32_t exception_base = 0;
    std::uint32_t linguistic_base = 0;
    std::uint32_t casing_set = 0;
    std::vector<std::u16string> tailored;  // tailored strings (single units and contractions)
};

// The finished sort table, readable the way the library reads it.
struct SortTableView {
    std::vector<std::uint32_t> keys;  // sort keys and exception pages
    std::vector<std::pair<std::uint16_t, std::uint16_t>> expansions;
    struct Contractions {
        std::uint16_t low = 0, high = 0;
        std::array<std::vector<std::pair<std::u16string, std::uint32_t>>, 7> by_length;  // 2 .. 8
    };
    std::vector<Contractions> contraction_tables;
    std::vector<SortModel> sorts;
    std::vector<std::array<std::uint8_t, 8>> jamo;
    CharTypeTable char_types;
};

// Built by the sort table builder, read by its order checks.
const SortTableView& sort_table_view();

// Order checks of every sort against ICU's collator; prints the report, returns false on an
// inversion among the gated letters and digits.
bool verify_sort_order(const SortTableView& view);

}  // namespace nlsgen
