// The character property block: type records and their byte index, the four-level script index
// with its codes and output order, and the digit folding table.
#include "nls/mapping/char_props.h"

#include "nls/data/nls_layout.h"
#include "nls/nls_internal.h"

extern "C" const BYTE velmora_nls_char_props_block[];

namespace velmora::nls {

namespace {

const BYTE* at(DWORD offset) { return velmora_nls_char_props_block + offset; }

WORD script_word(DWORD word_offset) { return read_u16(at(layout::CHAR_PROPS_SCRIPT_INDEX) + 2 * word_offset); }

}  // namespace

WORD string_type_of(WCHAR unit, DWORD type) {
    if (type > 2) return 0;
    const BYTE* index = at(layout::CHAR_PROPS_TYPE_INDEX);
    WORD a = read_u16(index + 2 * static_cast<SIZE_T>(unit >> 8));
    WORD b = read_u16(index + a + 2 * ((unit >> 4) & 0xF));
    BYTE record = index[b + (unit & 0xF)];
    return read_u16(at(layout::CHAR_PROPS_TYPE_RECORDS) + 6 * static_cast<SIZE_T>(record) + 2 * type);
}

DWORD script_of(DWORD c) {
    if (c > 0x10FFFF) return SCRIPT_UNKNOWN;
    WORD a = script_word(c >> 12);
    WORD b = script_word(a + ((c >> 8) & 0xF));
    WORD d = script_word(b + ((c >> 4) & 0xF));
    return script_word(d + (c & 0xF));
}

DWORD script_count() { return layout::CHAR_PROPS_SCRIPT_COUNT; }

const BYTE* script_code(DWORD script) { return at(layout::CHAR_PROPS_SCRIPT_CODES) + 4 * static_cast<SIZE_T>(script); }

DWORD script_at_rank(DWORD rank) { return at(layout::CHAR_PROPS_SCRIPT_ORDER)[rank]; }

const BYTE* digit_folding_table() { return at(layout::CHAR_PROPS_DIGITS); }

}  // namespace velmora::nls
