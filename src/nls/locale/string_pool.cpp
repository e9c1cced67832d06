// The locale table's string pool: strings, string lists and word lists.
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

const WORD* pool() { return locale_table().pool; }

}  // namespace

pool_text pool_string(DWORD ref) {
    const WORD* p = pool() + ref;
    return {reinterpret_cast<const WCHAR*>(p + 1), p[0]};
}

DWORD pool_list_count(DWORD list_ref) { return list_ref == 0 ? 0 : pool()[list_ref]; }

DWORD pool_list_ref(DWORD list_ref, DWORD index) {
    if (list_ref == 0) return 0;
    const WORD* p = pool() + list_ref;
    if (index >= p[0]) return 0;
    // Entries are unaligned u32 references, two words each, low word first.
    return static_cast<DWORD>(p[1 + 2 * index]) | static_cast<DWORD>(p[2 + 2 * index]) << 16;
}

pool_text pool_list_entry(DWORD list_ref, DWORD index) { return pool_string(pool_list_ref(list_ref, index)); }

word_list pool_words(DWORD ref) {
    const WORD* p = pool() + ref;
    return {p + 1, ref == 0 ? 0u : p[0]};
}

}  // namespace velmora::nls
