// What collation keeps between calls: the sort table's sections, and the sorts of the locale
// names seen, so that a repeated name skips the name search.
#include <atomic>

#include "base/heap_block.h"
#include "base/publish_once.h"
#include "base/runtime.h"
#include "base/wide_length.h"
#include "nls/collation/collation_internal.h"

namespace velmora::nls {

namespace {

constinit std::atomic<const contraction_table*> contraction_slots[CONTRACTION_TABLE_LIMIT] = {};

// Locale names of up to 85 units are remembered in a table of slots that are set once and
// never change.
constexpr DWORD NAME_UNITS = CACHED_NAME_UNITS;
constexpr DWORD NAME_SLOTS = 128;

constinit std::atomic<const cached_sort*> name_slots[NAME_SLOTS] = {};

inline WCHAR fold(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 0x20);
    return c == u'_' ? u'-' : c;
}

// The two-word form of a spelling of up to seven units and its NUL (all ones in the mask
// for a longer one, which that form never checks).
void set_short_spelling(cached_sort& c) {
    BYTE spelling[16] = {};
    BYTE mask[16] = {};
    for (DWORD i = 0; i < c.length && i < SHORT_NAME_UNITS; ++i) {
        spelling[2 * i] = static_cast<BYTE>(c.spelling[i]);
        spelling[2 * i + 1] = static_cast<BYTE>(c.spelling[i] >> 8);
    }
    for (DWORD i = 0; i < 2 * (c.length + 1) && i < sizeof mask; ++i) mask[i] = 0xFF;
    __builtin_memcpy(c.short_spelling, spelling, sizeof spelling);
    __builtin_memcpy(c.short_mask, mask, sizeof mask);
}

}  // namespace

constinit std::atomic<const sort_sections*> collation_table_slot{nullptr};
constinit std::atomic<const cached_sort*> last_sort{nullptr};
constinit std::atomic<const cached_sort*> default_name_sort{nullptr};

sort_view view_of_sort(const BYTE* sort) {
    const sort_sections& t = collation_table();
    sort_view v;
    v.sort = sort;
    v.keys = t.keys;
    v.expansions = t.expansions;
    v.expansion_count = t.expansion_count;
    v.exception_base[0] = sort_exception_base(sort, false);
    v.exception_base[1] = sort_exception_base(sort, true);
    v.contraction_bits = has_contraction_table(sort) ? KEY_CONTRACTION_BITS : 0;
    v.contraction_floor = 0;
    v.sort_flags = read_u32(sort + sort_field::FLAGS);
    v.entries[0] = v.entries[1] = nullptr;
    return v;
}

namespace {

// Where the sections go when the heap has no room for them: filled by the first such
// caller (state 0 empty, 1 being filled, 2 ready).
constinit sort_sections table_without_heap{};
constinit std::atomic<int> table_without_heap_state{0};

// Discards a block that lost the race to publish.
void free_on_heap(const void* block) { kernel32::HeapFree(kernel32::GetProcessHeap(), 0, const_cast<void*>(block)); }

}  // namespace

const sort_sections& read_collation_table() {
    if (auto* fresh = static_cast<sort_sections*>(kernel32::HeapAlloc(kernel32::GetProcessHeap(), 0, sizeof(sort_sections)))) {
        *fresh = sort_table();
        return *base::publish_once<const sort_sections*>(collation_table_slot, fresh, free_on_heap);
    }
    int state = 0;
    if (table_without_heap_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
        table_without_heap = sort_table();
        table_without_heap_state.store(2, std::memory_order_release);
    }
    while (table_without_heap_state.load(std::memory_order_acquire) != 2) {
    }
    return table_without_heap;
}

const contraction_table* collation_contractions(DWORD index) {
    if (index >= CONTRACTION_TABLE_LIMIT) return nullptr;
    std::atomic<const contraction_table*>& slot = contraction_slots[index];
    if (const contraction_table* t = slot.load(std::memory_order_acquire)) return t;
    base::heap_block block;
    auto* fresh = block.allocate_units<contraction_table>(1);
    if (!fresh || !sort_contraction_table(collation_table(), index, fresh)) return nullptr;
    block.release();
    return base::publish_once<const contraction_table*>(slot, fresh, free_on_heap);
}

namespace {

// The largest power of two below which no unit starts a contraction under either base.
DWORD contraction_floor(const sort_view& v) {
    if (!v.contraction_bits) return 0x10000;
    DWORD u = 0;
    for (; u < 0x10000; ++u) {
        if ((unit_key(v.keys, v.exception_base[0], static_cast<WCHAR>(u)) |
             unit_key(v.keys, v.exception_base[1], static_cast<WCHAR>(u))) & v.contraction_bits)
            break;
    }
    DWORD floor = 1;
    while (floor * 2 <= u) floor *= 2;
    return u ? floor : 0;
}

// A record for the sort found for a name; null when the heap has no room.
cached_sort* new_cached_sort(const BYTE* sort, const WCHAR* folded, const WCHAR* spelling, DWORD length) {
    auto* c = static_cast<cached_sort*>(kernel32::HeapAlloc(kernel32::GetProcessHeap(), 0, sizeof(cached_sort)));
    if (!c) return nullptr;
    c->view = view_of_sort(sort);
    const DWORD tables = c->view.exception_base[0] == c->view.exception_base[1] ? 1 : 2;
    for (DWORD t = 0; t < tables; ++t) {
        for (DWORD u = 0; u < ENTRY_UNITS; ++u)
            c->entries[t][u] = comparison_entry(c->view, c->view.exception_base[t], static_cast<WCHAR>(u));
    }
    c->view.entries[0] = c->entries[0];
    c->view.entries[1] = c->entries[tables - 1];
    c->view.contraction_floor = contraction_floor(c->view);
    c->length = length;
    for (DWORD i = 0; i < length; ++i) {
        c->name[i] = folded[i];
        c->spelling[i] = spelling[i];
    }
    set_short_spelling(*c);
    return c;
}

// Publishes a record in an empty slot; the record in the slot, whoever stored it.
const cached_sort* publish(std::atomic<const cached_sort*>& slot, cached_sort* fresh) {
    return base::publish_once<const cached_sort*>(slot, fresh, free_on_heap);
}

}  // namespace

const BYTE* find_collation_sort(const WCHAR* name) {
    if (!name) {
        if (const cached_sort* c = default_name_sort.load(std::memory_order_acquire)) return c->view.sort;
        const BYTE* sort = sort_for_locale(nullptr);
        if (!sort) return nullptr;
        if (cached_sort* fresh = new_cached_sort(sort, nullptr, nullptr, 0)) publish(default_name_sort, fresh);
        return sort;
    }
    const auto length = static_cast<DWORD>(base::bounded_wide_length(name, NAME_UNITS + 1));
    if (length > NAME_UNITS) return sort_for_locale(name);
    WCHAR folded[NAME_UNITS];
    DWORD hash = 5381;
    for (DWORD i = 0; i < length; ++i) {
        folded[i] = fold(name[i]);
        hash = hash * 33 + folded[i];
    }
    std::atomic<const cached_sort*>& slot = name_slots[hash % NAME_SLOTS];
    const cached_sort* cached = slot.load(std::memory_order_acquire);
    if (cached && cached->length == length) {
        DWORD i = 0;
        while (i < length && cached->name[i] == folded[i]) ++i;
        if (i == length) {
            if (last_sort.load(std::memory_order_relaxed) != cached && spelled_as(cached, name))
                last_sort.store(cached, std::memory_order_release);
            return cached->view.sort;
        }
    }
    const BYTE* sort = sort_for_locale(name);
    if (!sort || cached) return sort;
    cached_sort* fresh = new_cached_sort(sort, folded, name, length);
    if (!fresh) return sort;
    const cached_sort* stored = publish(slot, fresh);
    if (stored == fresh) last_sort.store(fresh, std::memory_order_release);
    return sort;
}

}  // namespace velmora::nls
