// The sort table's sections: unit keys through exception pages, expansions, contraction tables
// and Hangul jamo entries.
#include "nls/nls_internal.h"

namespace velmora::nls {

sort_sections sort_table() {
    sort_sections t{};
    const BYTE* b = block(block_id::sort);
    if (!b) return t;
    t.keys = b + read_u32(b + sort_header::KEYS);
    t.casing = b + read_u32(b + sort_header::CASING);
    const BYTE* types = b + read_u32(b + sort_header::CHAR_TYPES);
    t.type_records = types + char_type_section::RECORDS;
    t.type_index = types + char_type_section::INDEX + read_u16(types + char_type_section::INDEX);
    const BYTE* p = b + read_u32(b + sort_header::SORTS) + 4;  // past the version
    t.sort_count = read_u32(p);
    t.descriptors = p + 4;
    p = t.descriptors + t.sort_count * sort_field::SIZE;
    t.expansion_count = read_u32(p);
    t.expansions = p + 4;
    p = t.expansions + t.expansion_count * 4;
    t.contraction_table_count = read_u32(p);
    t.contraction_tables = p + 4;
    t.contraction_data = t.contraction_tables + t.contraction_table_count * contraction_field::SIZE;
    // The jamo entries follow the last table's data.
    p = t.contraction_data;
    if (t.contraction_table_count) {
        const BYTE* last = t.contraction_tables + (t.contraction_table_count - 1) * contraction_field::SIZE;
        p = t.contraction_data + 2 * static_cast<SIZE_T>(read_u32(last + contraction_field::ENTRIES));
        for (DWORD length = CONTRACTION_MIN_LENGTH; length <= CONTRACTION_MAX_LENGTH; ++length)
            p += read_u16(last + contraction_field::COUNTS + 2 * (length - CONTRACTION_MIN_LENGTH)) *
                 contraction_entry_bytes(length);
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

expansion_pair sort_expansion(const sort_sections& t, DWORD index) {
    if (index >= t.expansion_count) return {};
    const BYTE* e = t.expansions + 4 * static_cast<SIZE_T>(index);
    return {static_cast<WCHAR>(read_u16(e)), static_cast<WCHAR>(read_u16(e + 2))};
}

bool sort_contraction_table(const sort_sections& t, DWORD index, contraction_table* table) {
    if (index >= t.contraction_table_count) return false;
    const BYTE* d = t.contraction_tables + index * contraction_field::SIZE;
    const BYTE* p = t.contraction_data + 2 * static_cast<SIZE_T>(read_u32(d + contraction_field::ENTRIES));
    table->low = static_cast<WCHAR>(read_u16(d + contraction_field::LOW));
    table->high = static_cast<WCHAR>(read_u16(d + contraction_field::HIGH));
    for (DWORD length = CONTRACTION_MIN_LENGTH; length <= CONTRACTION_MAX_LENGTH; ++length) {
        contraction_group& g = table->by_length[length - CONTRACTION_MIN_LENGTH];
        g.entries = p;
        g.count = read_u16(d + contraction_field::COUNTS + 2 * (length - CONTRACTION_MIN_LENGTH));
        g.stride = contraction_entry_bytes(length);
        p += g.count * g.stride;
    }
    return true;
}

bool find_contraction(const contraction_table& table, const WCHAR* units, DWORD length, DWORD* key) {
    if (length < CONTRACTION_MIN_LENGTH || length > CONTRACTION_MAX_LENGTH) return false;
    const contraction_group& g = table.by_length[length - CONTRACTION_MIN_LENGTH];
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
            *key = read_u32(e + contraction_entry_key(length));
            return true;
        }
        if (order < 0) hi = mid;
        else lo = mid + 1;
    }
    return false;
}

jamo_entry sort_jamo(const sort_sections& t, DWORD index) {
    if (index >= t.jamo_count) return {};
    const BYTE* e = t.jamo + index * jamo_field::SIZE;
    return {e[jamo_field::OLD_JAMO], e[jamo_field::LEADING], e[jamo_field::VOWEL], e[jamo_field::TRAILING],
            e[jamo_field::WEIGHT]};
}

}  // namespace velmora::nls
