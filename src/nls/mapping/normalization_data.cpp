// The normalization block's property index and canonical decompositions.
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr BYTE k_direct_decomposition = 0xBF;
constexpr WORD k_entry_floor = 0x2000;  // slot values from here on are entries, below are run starts

// Header words from byte 0x20: the decomposition hash size at word 7, the section offsets (words
// from the block start) at words 10-17.
struct Normalization {
    const BYTE* base;
    DWORD hash_size;
    const BYTE* level1;
    const BYTE* level2;
    const BYTE* hash;
    const BYTE* overflow;
    const BYTE* sequences;
};

Normalization normalization() {
    Normalization n{};
    n.base = block(Block::normalization);
    if (!n.base) return n;
    const BYTE* h = n.base + 0x20;
    n.hash_size = read_u16(h + 14);
    n.level1 = n.base + 2 * static_cast<SIZE_T>(read_u16(h + 22));
    n.level2 = n.base + 2 * static_cast<SIZE_T>(read_u16(h + 24));
    n.hash = n.base + 2 * static_cast<SIZE_T>(read_u16(h + 26));
    n.overflow = n.base + 2 * static_cast<SIZE_T>(read_u16(h + 28));
    n.sequences = n.base + 2 * static_cast<SIZE_T>(read_u16(h + 30));
    return n;
}

BYTE property(const Normalization& n, WCHAR unit) {
    DWORD k = n.level1[unit >> 7];
    if (k >= 1 && k <= 250) return n.level2[(k - 1) * 128 + (unit & 0x7F)];
    return static_cast<BYTE>(k << 5 | k >> 3);
}

}  // namespace

BYTE normalization_property(WCHAR unit) {
    Normalization n = normalization();
    return n.base ? property(n, unit) : 0;
}

DWORD normalization_decomposition(WCHAR unit, WCHAR* out, DWORD capacity) {
    Normalization n = normalization();
    if (!n.base || !n.hash_size) return 0;
    DWORD slot = unit % n.hash_size;
    WORD value = read_u16(n.hash + 2 * slot);
    WORD entry = 0;
    if (value >= k_entry_floor) {
        if (property(n, unit) != k_direct_decomposition) return 0;
        entry = value;
    } else {
        // The run ends at the next slot that starts a run; after the last one, at a zero unit.
        DWORD end = 0xFFFFFFFF;
        for (DWORD s = slot + 1; s < n.hash_size; ++s) {
            WORD v = read_u16(n.hash + 2 * s);
            if (v < k_entry_floor) {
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
