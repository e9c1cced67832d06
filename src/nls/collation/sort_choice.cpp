// The sort chosen for a locale name: the Sorting\Ids registry walk, the sort
// descriptor search, and the per-name cache.
#include <atomic>
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "base/publish_once.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr WCHAR SORTING_IDS[] = u"System\\CurrentControlSet\\Control\\Nls\\Sorting\\Ids";
constexpr DWORD GUID_TEXT_BYTES = 78;  // 38 units in braces and the NUL

using sort_slot = std::atomic<const BYTE*>;
static_assert(sort_slot::is_always_lock_free);

// One slot per name index entry, allocated on first use and published once.
constinit std::atomic<sort_slot*> sort_slots{nullptr};

sort_slot* cache_slots(DWORD count) {
    sort_slot* slots = sort_slots.load(std::memory_order_acquire);
    if (slots) return slots;
    auto* fresh = static_cast<sort_slot*>(
        kernel32::HeapAlloc(kernel32::GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T{count} * sizeof(sort_slot)));
    if (!fresh) return nullptr;
    return base::publish_once(sort_slots, fresh,
                              [](sort_slot* lost) { kernel32::HeapFree(kernel32::GetProcessHeap(), 0, lost); });
}

// Sort identifiers in bits 16-19 mark an alternate sort of a locale.
bool is_alternate_sort_lcid(LCID lcid) { return (lcid & 0x000F0000) != 0; }

// Reads the name's value; true with the GUID text's parse result when the value
// is a REG_SZ of exactly one braced GUID.
bool read_guid_value(HKEY key, const WCHAR* name, bool* parsed, GUID* guid) {
    WCHAR text[40];
    DWORD type = 0;
    DWORD size = sizeof text;
    LONG r = advapi32::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (r != static_cast<LONG>(ERROR_SUCCESS) || type != REG_SZ || size != GUID_TEXT_BYTES ||
        text[38] != 0)
        return false;
    UNICODE_STRING s;
    s.Length = GUID_TEXT_BYTES - 2;
    s.MaximumLength = GUID_TEXT_BYTES;
    s.Buffer = text;
    *parsed = NT_SUCCESS(RtlGUIDFromString(&s, guid));
    return true;
}

}  // namespace

sort_walk find_sort_guid(DWORD name_index, GUID* guid) {
    HKEY key = nullptr;
    if (advapi32::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SORTING_IDS, 0, KEY_READ, &key) !=
        static_cast<LONG>(ERROR_SUCCESS))
        return sort_walk::none;
    locale_block t = locale_table();
    sort_walk result = sort_walk::none;
    DWORD entry = name_index;
    // Each step moves to a record's own name or its parent, so a walk longer
    // than the record count can only be a cycle in broken data.
    for (DWORD step = 0; step <= t.record_count; ++step) {
        // An empty name (the invariant locale) would read the key's default value.
        pool_text name = name_entry_name(entry);
        if (name.length == 0) break;
        bool parsed = false;
        if (read_guid_value(key, name.text, &parsed, guid)) {
            result = parsed ? sort_walk::found : sort_walk::none;
            break;
        }
        const BYTE* record = locale_record(name_entry_record(entry));
        if (!record) break;
        DWORD next_field = is_alternate_sort_lcid(name_entry_lcid(entry)) ? field::NAME : field::PARENT;
        pool_text next = record_string(record, next_field);
        locale_match m;
        if (!find_locale_by_name(next.text, &m)) break;
        entry = m.name_index;
    }
    advapi32::RegCloseKey(key);
    return result;
}

const BYTE* find_sort_descriptor(const GUID& guid) {
    sort_sections t = sort_table();
    BYTE want[16];
    std::memcpy(want, &guid, sizeof want);
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(t.sort_count) - 1;
    while (lo <= hi) {
        std::int32_t mid = (lo + hi) / 2;
        const BYTE* d = t.descriptors + static_cast<SIZE_T>(mid) * sort_field::SIZE;
        int c = std::memcmp(want, d, 16);
        if (c == 0) return d;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

const BYTE* default_sort_descriptor() {
    sort_sections t = sort_table();
    return t.sort_count ? t.descriptors : nullptr;
}

const BYTE* sort_for_locale(const WCHAR* name) {
    locale_match m;
    if (!find_locale_by_name(name, &m)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    sort_slot* slots = cache_slots(locale_table().name_count);
    if (slots) {
        if (const BYTE* cached = slots[m.name_index].load(std::memory_order_acquire)) return cached;
    }
    GUID guid;
    const BYTE* sort = nullptr;
    if (find_sort_guid(m.name_index, &guid) == sort_walk::found) sort = find_sort_descriptor(guid);
    if (!sort) sort = default_sort_descriptor();
    if (!slots || !sort) return sort;
    // Descriptors live in the sort table, so a lost race leaves nothing to free.
    return base::publish_once(slots[m.name_index], sort, [](const BYTE*) {});
}

}  // namespace velmora::nls
