// The normalization block's property index and canonical decompositions.
#include "nls/data/normalization_layout.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

struct normalization_block {
    const BYTE* base;
    DWORD hash_size;
    const BYTE* level1;
    const BYTE* level2;
    const BYTE* hash;
    const BYTE* overflow;
    const BYTE* sequences;
};

normalization_block normalization() {
    normalization_block n{};
    n.base = block(block_id::normalization);
    if (!n.base) return n;
    auto section = [&](normalization_section s) {
        return n.base + 2 * static_cast<SIZE_T>(read_u16(n.base + section_word(s)));
    };
    n.hash_size = read_u16(n.base + normalization_header::DECOMPOSITION_HASH_SIZE);
    n.level1 = section(normalization_section::level1);
    n.level2 = section(normalization_section::level2);
    n.hash = section(normalization_section::decomposition_hash);
    n.overflow = section(normalization_section::overflow);
    n.sequences = section(normalization_section::sequences);
    return n;
}

BYTE property(const normalization_block& n, WCHAR unit) { return property_of(n.level1, n.level2, unit); }

}  // namespace

BYTE normalization_property(WCHAR unit) {
    normalization_block n = normalization();
    return n.base ? property(n, unit) : 0;
}

DWORD normalization_decomposition(WCHAR unit, WCHAR* out, DWORD capacity) {
    normalization_block n = normalization();
    if (!n.base || !n.hash_size) return 0;
    DWORD slot = unit % n.hash_size;
    WORD value = read_u16(n.hash + 2 * slot);
    WORD entry = 0;
    if (value >= ENTRY_FLOOR) {
        if (property(n, unit) != DIRECT_DECOMPOSITION) return 0;
        entry = value;
    } else {
        // The run ends at the next slot that starts a run; after the last one, at a zero unit.
        DWORD end = 0xFFFFFFFF;
        for (DWORD s = slot + 1; s < n.hash_size; ++s) {
            WORD v = read_u16(n.hash + 2 * s);
            if (v < ENTRY_FLOOR) {
                end = v;
                break;
            }
        }
        for (DWORD i = value; i < end; ++i) {
            WORD u = read_u16(n.overflow + 4 * static_cast<SIZE_T>(i));
            if (end == 0xFFFFFFFF && u == 0) break;
            if (u == unit) {
                entry = read_u16(n.overflow + 4 * static_cast<SIZE_T>(i) + 2);
                break;
            }
        }
        if (!entry) return 0;
    }
    DWORD length = entry >> 13;
    const BYTE* seq = n.sequences + 2 * static_cast<SIZE_T>(entry & 0x1FFF);
    if (read_u16(seq) == 0) return 0;
    if (length == 7) {  // seven or more units, ended by a NUL
        length = 0;
        while (read_u16(seq + 2 * length)) ++length;
    }
    for (DWORD i = 0; i < length && i < capacity; ++i) out[i] = static_cast<WCHAR>(read_u16(seq + 2 * i));
    return length;
}

}  // namespace velmora::nls
