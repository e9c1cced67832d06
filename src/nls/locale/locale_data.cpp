// The locale table's header and records, read in place from the block.
#include "nls/nls_internal.h"

namespace velmora::nls {

locale_block locale_table() {
    const BYTE* b = block(block_id::locale);
    locale_block t;
    t.base = b;
    t.lcid_count = read_u16(b + locale_header::LCID_COUNT);
    t.record_count = read_u16(b + locale_header::RECORD_COUNT);
    t.record_size = read_u16(b + locale_header::RECORD_SIZE);
    t.records = b + read_u32(b + locale_header::RECORDS);
    t.name_count = read_u16(b + locale_header::NAME_COUNT);
    t.lcid_index = b + read_u32(b + locale_header::LCID_INDEX);
    t.name_index = b + read_u32(b + locale_header::NAME_INDEX);
    t.calendar_count = read_u16(b + locale_header::CALENDAR_COUNT);
    t.calendar_size = read_u16(b + locale_header::CALENDAR_SIZE);
    t.calendars = b + read_u32(b + locale_header::CALENDARS);
    t.pool = reinterpret_cast<const WORD*>(b + read_u32(b + locale_header::POOL));
    return t;
}

const BYTE* locale_record(DWORD record_index) {
    locale_block t = locale_table();
    if (record_index >= t.record_count) return nullptr;
    return t.records + static_cast<SIZE_T>(record_index) * t.record_size;
}

const BYTE* calendar_record(DWORD calendar_id) {
    locale_block t = locale_table();
    if (calendar_id == 0 || calendar_id > t.calendar_count) return nullptr;
    return t.calendars + static_cast<SIZE_T>(calendar_id - 1) * t.calendar_size;
}

namespace {

// Name index entry i, or null past the index.
const BYTE* name_entry(const locale_block& t, DWORD index) {
    return index < t.name_count ? t.name_index + static_cast<SIZE_T>(index) * name_index_entry::SIZE : nullptr;
}

}  // namespace

pool_text name_entry_name(DWORD index) {
    locale_block t = locale_table();
    const BYTE* e = name_entry(t, index);
    return pool_string(e ? read_u16(e + name_index_entry::NAME) : 0);
}

DWORD name_entry_record(DWORD index) {
    locale_block t = locale_table();
    const BYTE* e = name_entry(t, index);
    return e ? read_u16(e + name_index_entry::RECORD) : t.record_count;
}

LCID name_entry_lcid(DWORD index) {
    locale_block t = locale_table();
    const BYTE* e = name_entry(t, index);
    return e ? read_u32(e + name_index_entry::LCID) : 0;
}

}  // namespace velmora::nls
