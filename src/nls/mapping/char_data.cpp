// Three-level delta tables, the casing sets, character type records and the character mapping
// block's tables.
#include "nls/data/nls_layout.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

DWORD delta_map_pair(const BYTE* t, WCHAR high, WCHAR low) {
    // Only the ten payload bits of each unit are read, so no unit indexes past the 1,024 entries
    // of the supplementary first level.
    DWORD high_bits = high & 0x3FF;
    DWORD low_bits = low & 0x3FF;
    DWORD code_point = 0x10000 + (high_bits << 10) + low_bits;
    if (!delta_maps_supplementary(t)) return code_point;
    WORD a = read_u16(t + 2 * static_cast<SIZE_T>(0x100 + high_bits));
    WORD b = read_u16(t + 2 * static_cast<SIZE_T>(a + (low_bits >> 5)));
    return code_point + read_u32(t + 2 * static_cast<SIZE_T>(b + 2 * (low_bits & 0x1F)));
}

casing_tables casing_set(const sort_sections& t, DWORD set_index) {
    // Set g starts at word g after the leading word: the lowercase table's offset counted from the
    // next word, where the uppercase table starts.
    const BYTE* upper = t.casing + 2 * static_cast<SIZE_T>(set_index + 2);
    return {upper, upper + 2 * static_cast<SIZE_T>(read_u16(upper - 2))};
}

WORD char_type(const sort_sections& t, WCHAR unit, DWORD type) {
    if (type > 2) return 0;
    const BYTE* index = t.type_index;
    WORD a = read_u16(index + 2 * static_cast<SIZE_T>(unit >> 8));
    WORD b = read_u16(index + a + 2 * ((unit >> 4) & 0xF));
    BYTE record = index[b + (unit & 0xF)];
    return read_u16(t.type_records + 6 * static_cast<SIZE_T>(record) + 2 * type);
}

const BYTE* char_mapping_table(char_mapping which) {
    constexpr DWORD offsets[] = {
        layout::CHAR_MAPPING_HIRAGANA,  layout::CHAR_MAPPING_KATAKANA,    layout::CHAR_MAPPING_HALFWIDTH,
        layout::CHAR_MAPPING_FULLWIDTH, layout::CHAR_MAPPING_TRADITIONAL, layout::CHAR_MAPPING_SIMPLIFIED,
    };
    const BYTE* b = block(block_id::character_mapping);
    auto i = static_cast<unsigned>(which);
    return b && i < sizeof offsets / sizeof offsets[0] ? b + offsets[i] : nullptr;
}

}  // namespace velmora::nls
