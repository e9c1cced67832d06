// The locale table's header and records, read in place from the block.
#include "nls/nls_internal.h"

namespace velmora::nls {

LocaleTable locale_table() {
    const BYTE* b = block(Block::locale);
    LocaleTable t;
    t.base = b;
    t.lcid_count = read_u16(b + 0x1E);
    t.record_count = read_u16(b + 0x20);
    t.record_size = read_u16(b + 0x22);
    t.records = b + read_u32(b + 0x24);
    t.name_count = read_u16(b + 0x28);
    t.lcid_index = b + read_u32(b + 0x2C);
    t.name_index = b + read_u32(b + 0x30);
    t.calendar_count = read_u16(b + 0x38);
    t.calendar_size = read_u16(b + 0x3A);
    t.calendars = b + read_u32(b + 0x3C);
    t.pool = reinterpret_cast<const WORD*>(b + read_u32(b + 0x40));
    return t;
}

const BYTE* locale_record(DWORD record_index) {
    LocaleTable t = locale_table();
    if (record_index >= t.record_count) return nullptr;
    return t.records + static_cast<SIZE_T>(record_index) * t.record_size;
}

const BYTE* calendar_record(DWORD calendar_id) {
    LocaleTable t = locale_table();
    if (calendar_id == 0 || calendar_id > t.calendar_count) return nullptr;
    return t.calendars + static_cast<SIZE_T>(calendar_id - 1) * t.calendar_size;
}

namespace {

// Name index entry i, or null past the index.
const BYTE* name_entry(const LocaleTable& t, DWORD index) {
    return index < t.name_count ? t.name_index + static_cast<SIZE_T>(index) * 8 : nullptr;
}

}  // namespace

PoolString name_entry_name(DWORD index) {
    LocaleTable t = locale_table();
    const BYTE* e = name_entry(t, index);
    return pool_string(e ? read_u16(e) : 0);
}

DWORD name_entry_record(DWORD index) {
    LocaleTable t = locale_table();
    const BYTE* e = name_entry(t, index);
    return e ? read_u16(e + 2) : t.record_count;
}

LCID name_entry_lcid(DWORD index) {
    LocaleTable t = locale_table();
    const BYTE* e = name_entry(t, index);
    return e ? read_u32(e + 4) : 0;
}

}  // namespace velmora::nls
