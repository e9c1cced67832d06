// The sort table's sections: unit keys through exception pages, expansions, contraction tables
// and Hangul jamo entries.
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr DWORD DESCRIPTOR_SIZE = 36;
constexpr DWORD CONTRACTION_DESCRIPTOR_SIZE = 24;
constexpr DWORD JAMO_ENTRY_SIZE = 8;

// Bytes of an entry of `length` units: the units, a padding word for odd lengths, the u32 key.
constexpr DWORD entry_bytes(DWORD length) { return 2 * (length + (length & 1)) + 4; }

}  // namespace

SortTable sort_table() {
    SortTable t{};
    const BYTE* b = block(Block::sort);
    if (!b) return t;
    t.keys = b + read_u32(b);
    t.casing = b + read_u32(b + 4);
    const BYTE* types = b + read_u32(b + 8);
    t.type_records = types + 4;
    t.type_index = types + 2 + read_u16(types + 2);
    const BYTE* p = b + read_u32(b + 12) + 4;  // past the version
    t.sort_count = read_u32(p);
    t.descriptors = p + 4;
    p = t.descriptors + t.sort_count * DESCRIPTOR_SIZE;
    t.expansion_count = read_u32(p);
    t.expansions = p + 4;
    p = t.expansions + t.expansion_count * 4;
    t.contraction_table_count = read_u32(p);
    t.contraction_tables = p + 4;
    t.contraction_data = t.contraction_tables + t.contraction_table_count * CONTRACTION_DESCRIPTOR_SIZE;
    // The jamo entries follow the last table's data.
    p = t.contraction_data;
    if (t.contraction_table_count) {
        const BYTE* last = t.contraction_tables + (t.contraction_table_count - 1) * CONTRACTION_DESCRIPTOR_SIZE;
        p = t.contraction_data + 2 * static_cast<SIZE_T>(read_u32(last));
        for (DWORD length = 2; length <= 8; ++length) p += read_u16(last + 8 + 2 * (length - 2)) * entry_bytes(length);
    }
    t.jamo_count = read_u32(p);
    t.jamo = p + 4;
    return t;
}

DWORD sort_exception_base(const BYTE* descriptor, bool linguistic_casing) {
    DWORD base = read_u32(descriptor + sort_field::EXCEPTION_BASE);
    DWORD linguistic = read_u32(descriptor + sort_field::LINGUISTIC_BASE);
    // A sort without exception pages keeps the default keys under linguistic casing too.
    return linguistic_casing && base && linguistic ? linguistic : base;
}

Expansion sort_expansion(const SortTable& t, DWORD index) {
    if (index >= t.expansion_count) return {};
    const BYTE* e = t.expansions + 4 * static_cast<SIZE_T>(index);
    return {static_cast<WCHAR>(read_u16(e)), static_cast<WCHAR>(read_u16(e + 2))};
}

bool sort_contraction_table(const SortTable& t, DWORD index, ContractionTable* table) {
    if (index >= t.contraction_table_count) return false;
    const BYTE* d = t.contraction_tables + index * CONTRACTION_DESCRIPTOR_SIZE;
    const BYTE* p = t.contraction_data + 2 * static_cast<SIZE_T>(read_u32(d));
    table->low = static_cast<WCHAR>(read_u16(d + 4));
    table->high = static_cast<WCHAR>(read_u16(d + 6));
    for (DWORD length = 2; length <= 8; ++length) {
        ContractionGroup& g = table->by_length[length - 2];
        g.entries = p;
        g.count = read_u16(d + 8 + 2 * (length - 2));
        g.stride = entry_bytes(length);
        p += g.count * g.stride;
    }
    return true;
}

bool find_contraction(const ContractionTable& table, const WCHAR* units, DWORD length, DWORD* key) {
    if (length < 2 || length > 8) return false;
    const ContractionGroup& g = table.by_length[length - 2];
    DWORD lo = 0, hi = g.count;
    while (lo < hi) {
        DWORD mid = lo + (hi - lo) / 2;
        const BYTE* e = g.entries + mid * g.stride;
        int order = 0;
        for (DWORD i = 0; i < length && !order; ++i) {
            WORD u = read_u16(e + 2 * i);
            if (units[i] != u) order = units[i] < u ? -1 : 1;
        }
        if (!order) {
            *key = read_u32(e + 2 * (length + (length & 1)));
            return true;
        }
        if (order < 0) hi = mid;
        else lo = mid + 1;
    }
    return false;
}

JamoEntry sort_jamo(const SortTable& t, DWORD index) {
    if (index >= t.jamo_count) return {};
    const BYTE* e = t.jamo + index * JAMO_ENTRY_SIZE;
    return {e[0], e[1], e[2], e[3], e[4]};
}

}  // namespace velmora::nls
