// Locale lookups: by name over the name index, by LCID over the LCID index.
#include <atomic>

#include "base/publish_once.h"
#include "nls/locale/locale_name.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr WCHAR SYSTEM_DEFAULT_NAME[] = u"!x-sys-default-locale";
constexpr WCHAR DEFAULT_NAME[] = u"en-US";

std::int32_t search_names(const locale_block& t, const WCHAR* name) {
    return search_locale_name(name, t.name_count, [&](std::uint32_t i, std::size_t* length) {
        const BYTE* e = t.name_index + static_cast<SIZE_T>(i) * name_index_entry::SIZE;
        const WORD* s = t.pool + read_u16(e + name_index_entry::NAME);
        *length = s[0];
        return reinterpret_cast<const WCHAR*>(s + 1);
    });
}

bool is_system_default(const WCHAR* name) {
    return compare_locale_name(name, SYSTEM_DEFAULT_NAME, sizeof SYSTEM_DEFAULT_NAME / sizeof(WCHAR) - 1) == 0;
}

// The match that name index entry `entry` describes.
void match_entry(const locale_block& t, std::int32_t entry, locale_match* match) {
    const BYTE* e = t.name_index + static_cast<SIZE_T>(entry) * name_index_entry::SIZE;
    match->record_index = read_u16(e + name_index_entry::RECORD);
    match->record = t.records + static_cast<SIZE_T>(match->record_index) * t.record_size;
    match->lcid = read_u32(e + name_index_entry::LCID);
    match->name_index = static_cast<DWORD>(entry);
}

}  // namespace

bool find_locale_by_name(const WCHAR* name, locale_match* match) {
    locale_block t = locale_table();
    if (name == nullptr || is_system_default(name)) {
        std::int32_t entry = search_names(t, DEFAULT_NAME);
        if (entry < 0) return false;
        match_entry(t, entry, match);
        match->lcid = DEFAULT_LOCALE_LCID;
        return true;
    }
    std::int32_t entry = search_names(t, name);
    if (entry < 0) return false;
    match_entry(t, entry, match);
    return true;
}

// Every override check asks for it, so the record found once is kept.
const BYTE* default_locale_record() {
    static constinit std::atomic<const BYTE*> found{nullptr};
    const BYTE* record = found.load(std::memory_order_acquire);
    if (record) return record;
    locale_match m;
    if (!find_locale_by_name(nullptr, &m)) return nullptr;
    return base::publish_once(found, m.record, [](const BYTE*) {});
}

const BYTE* find_lcid_entry(LCID lcid) {
    locale_block t = locale_table();
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(t.lcid_count) - 1;
    while (lo <= hi) {
        std::int32_t mid = (lo + hi) / 2;
        const BYTE* e = t.lcid_index + static_cast<SIZE_T>(mid) * lcid_index_entry::SIZE;
        LCID v = read_u32(e + lcid_index_entry::LCID);
        if (v == lcid) return e;
        if (lcid < v) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

const BYTE* find_locale_by_lcid(LCID lcid, DWORD* record_index) {
    if (is_default_lcid(lcid)) {
        locale_match m;
        if (!find_locale_by_name(nullptr, &m)) return nullptr;
        if (record_index) *record_index = m.record_index;
        return m.record;
    }
    const BYTE* e = find_lcid_entry(lcid);
    if (!e) return nullptr;
    DWORD index = read_u16(e + lcid_index_entry::RECORD);
    if (record_index) *record_index = index;
    return locale_record(index);
}

}  // namespace velmora::nls
