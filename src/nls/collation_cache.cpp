// What collation keeps between calls: the sort table's sections, and the sorts of the locale
// names seen, so that a repeated name skips the name search.
#include <atomic>

#include "base/runtime.h"
#include "nls/collation_internal.h"

namespace velmora::nls {

namespace {


constexpr DWORD k_cached_contraction_tables = 256;
constinit std::atomic<const ContractionTable*> g_contractions[k_cached_contraction_tables] = {};
constinit std::atomic<const BYTE*> g_default_name_sort{nullptr};

// Locale names of up to 85 units are remembered in a table of slots that are set once and
// never change.
constexpr DWORD k_name_units = CACHED_NAME_UNITS;
constexpr DWORD k_slots = 128;

constinit std::atomic<const CachedSort*> g_names[k_slots] = {};

inline WCHAR fold(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 0x20);
    return c == u'_' ? u'-' : c;
}

}  // namespace

constinit std::atomic<const SortTable*> g_collation_table{nullptr};
constinit std::atomic<const CachedSort*> g_last_sort{nullptr};

namespace {

// Where the sections go when the heap has no room for them: filled by the first such
// caller (state 0 empty, 1 being filled, 2 ready).
constinit SortTable g_table_without_heap{};
constinit std::atomic<int> g_table_without_heap_state{0};

}  // namespace

const SortTable& read_collation_table() {
    HANDLE heap = kernel32::GetProcessHeap();
    auto* fresh = static_cast<SortTable*>(kernel32::HeapAlloc(heap, 0, sizeof(SortTable)));
    if (fresh) {
        *fresh = sort_table();
        const SortTable* expected = nullptr;
        if (g_collation_table.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                                      std::memory_order_acquire))
            return *fresh;
        kernel32::HeapFree(heap, 0, fresh);
        return *expected;
    }
    int state = 0;
    if (g_table_without_heap_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
        g_table_without_heap = sort_table();
        g_table_without_heap_state.store(2, std::memory_order_release);
    }
    while (g_table_without_heap_state.load(std::memory_order_acquire) != 2) {
    }
    return g_table_without_heap;
}

const ContractionTable* collation_contractions(DWORD index) {
    if (index >= k_cached_contraction_tables) return nullptr;
    std::atomic<const ContractionTable*>& slot = g_contractions[index];
    if (const ContractionTable* t = slot.load(std::memory_order_acquire)) return t;
    HANDLE heap = kernel32::GetProcessHeap();
    auto* fresh = static_cast<ContractionTable*>(kernel32::HeapAlloc(heap, 0, sizeof(ContractionTable)));
    if (!fresh) return nullptr;
    if (!sort_contraction_table(collation_table(), index, fresh)) {
        kernel32::HeapFree(heap, 0, fresh);
        return nullptr;
    }
    const ContractionTable* expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    kernel32::HeapFree(heap, 0, fresh);
    return expected;
}

const BYTE* find_collation_sort(const WCHAR* name) {
    if (!name) {
        if (const BYTE* s = g_default_name_sort.load(std::memory_order_acquire)) return s;
        const BYTE* s = sort_for_locale(nullptr);
        if (s) g_default_name_sort.store(s, std::memory_order_release);
        return s;
    }
    WCHAR folded[k_name_units];
    DWORD length = 0;
    DWORD hash = 5381;
    for (; name[length]; ++length) {
        if (length == k_name_units) return sort_for_locale(name);
        folded[length] = fold(name[length]);
        hash = hash * 33 + folded[length];
    }
    std::atomic<const CachedSort*>& slot = g_names[hash % k_slots];
    const CachedSort* cached = slot.load(std::memory_order_acquire);
    if (cached && cached->length == length) {
        DWORD i = 0;
        while (i < length && cached->name[i] == folded[i]) ++i;
        if (i == length) {
            if (g_last_sort.load(std::memory_order_relaxed) != cached && spelled_as(cached, name))
                g_last_sort.store(cached, std::memory_order_release);
            return cached->sort;
        }
    }
    const BYTE* sort = sort_for_locale(name);
    if (!sort || cached) return sort;
    HANDLE heap = kernel32::GetProcessHeap();
    auto* fresh = static_cast<CachedSort*>(kernel32::HeapAlloc(heap, 0, sizeof(CachedSort)));
    if (!fresh) return sort;
    fresh->sort = sort;
    fresh->length = length;
    for (DWORD i = 0; i < length; ++i) {
        fresh->name[i] = folded[i];
        fresh->spelling[i] = name[i];
    }
    const CachedSort* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        kernel32::HeapFree(heap, 0, fresh);
    return sort;
}

}  // namespace velmora::nls
