// The general comparison: level 0 of both strings weighed incrementally from the last step
// they share, with the compared bytes dropped, then the later levels only when level 0 ties;
// and the fast path for exact NORM_IGNORECASE on sorts without exceptions and contractions.
#include <cstring>

#include "base/runtime.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

inline int result_of(int order) { return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

// Case bits that NORM_IGNORECASE keeps, and the diacritic: a difference there leaves the
// fast path.
constexpr DWORD FAST_EQUAL_MASK = 0x27FF0000;
// The weighers run ahead until their primary level holds this many bytes; comparing more at
// once changes no result, since the levels do not depend on when bytes are compared.
constexpr DWORD PRIMARY_BATCH = 2;

// Key values compared directly, for exact NORM_IGNORECASE on sorts without exceptions and
// contractions: 0 when the keys alone cannot decide.
int fast_compare(const sort_sections& t, const WCHAR* a, DWORD na, const WCHAR* b, DWORD nb) {
    const DWORD n = na < nb ? na : nb;
    DWORD differences = 0;
    for (DWORD i = 0; i < n; ++i) {
        DWORD ka = unit_key(t.keys, 0, a[i]);
        DWORD kb = unit_key(t.keys, 0, b[i]);
        BYTE ma = key_script(ka), mb = key_script(kb);
        if (ma < SM_SYMBOL_FIRST || ma > SM_LETTER_LAST || mb < SM_SYMBOL_FIRST || mb > SM_LETTER_LAST) return 0;
        DWORD pa = ka & 0xFFFF, pb = kb & 0xFFFF;
        if (pa != pb) return pa < pb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        differences |= ka ^ kb;
    }
    if (na == nb) return (differences & FAST_EQUAL_MASK) ? 0 : CSTR_EQUAL;
    const WCHAR next = na > nb ? a[n] : b[n];
    if (key_script(unit_key(t.keys, 0, next)) < SM_SYMBOL_FIRST) return 0;
    return na > nb ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
}

// Drops the first `count` bytes of a primary level after they compared equal.
void discard_primary(key_builder& b, DWORD count) {
    key_level& l = b.levels[LEVEL_PRIMARY];
    DWORD rest = l.length - count;
    if (rest >= 16) {
        copy_collation_bytes(l.data, l.data + count, rest);
    } else {
        for (DWORD i = 0; i < rest; ++i) l.data[i] = l.data[count + i];
    }
    l.length = rest;
    b.discarded += count;
}

// The first difference of two byte runs: -1, 0 or 1.
inline int compare_bytes(const BYTE* a, const BYTE* b, DWORD n) {
    if (n >= 16) {
        int d = std::memcmp(a, b, n);
        return (d > 0) - (d < 0);
    }
    for (DWORD i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Weighs all of s into b, dropping level 0 as it grows: only its length counts now (for the
// places of word-sort punctuation).
void weigh_dropping_primary(const weigh_context& c, const WCHAR* s, DWORD n, key_builder& b) {
    key_level& l = b.levels[LEVEL_PRIMARY];
    for (DWORD p = 0; p < n;) {
        p += weigh_step(c, s, n, p, b);
        b.discarded += l.length;
        l.length = 0;
    }
}

// A unit whose key gives level 0 exactly its script member and primary weight (and, for the
// three-byte primaries, its diacritic), starts no contraction and looks at no other unit.
constexpr int PRIMARY_TIE = 4;

// What the plain prefix needs of a request: less than a weigher's context.
struct plain_context {
    const sort_sections* table;
    DWORD exception_base;
    DWORD flags;
    DWORD sort_flags;
    bool contractions;
};

// The (script member, primary) pair that a plain unit puts first on level 0; false for
// other units. A kana other than the iteration and prolonged marks weighs under member 0x22.
inline bool plain_pair(const plain_context& c, DWORD k, DWORD* pair) {
    if ((k & KEY_CONTRACTION_BITS) && c.contractions) return false;
    const BYTE m = key_script(k);
    *pair = k & 0xFFFF;
    if (m > SM_DIGIT) return true;
    if (m == SM_DIGIT) return !(c.flags & SORT_DIGITSASNUMBERS);
    if (m >= SM_SYMBOL_FIRST) return !(c.flags & NORM_IGNORESYMBOLS);
    if (m == SM_KANA && key_primary(k) >= 2) {
        *pair = SM_KANA_WEIGHT << 8 | key_primary(k);
        return true;
    }
    return m == SM_PUNCTUATION && (c.flags & (SORT_STRINGSORT | NORM_IGNORESYMBOLS)) == SORT_STRINGSORT;
}

inline bool three_byte_member(const plain_context& c, BYTE m) {
    return three_byte_primary(m, (c.sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0);
}

// Level 0 of a string as a stream of weights, one (script member, primary) pair per element
// with the diacritic of the three-byte primaries, while its units are plain or expansions
// of such units.
struct primary_stream {
    const WCHAR* s;
    DWORD n;
    DWORD p;
    DWORD queue[20];  // bits 0-15 the pair, 16-23 the diacritic, bit 24 set for three bytes
    DWORD head;
    DWORD tail;
};

enum class stream_item { weight, end, other };

inline DWORD element_of(const plain_context& c, DWORD pair, DWORD k) {
    return three_byte_member(c, static_cast<BYTE>(pair >> 8)) ? pair | static_cast<DWORD>(key_diacritic(k)) << 16 | 1u << 24
                                                              : pair;
}

// The level 0 weights of an expansion in comparison mode: ignorables and marks have none.
[[gnu::noinline]] bool queue_expansion(const plain_context& c, primary_stream& st, DWORD k) {
    for (DWORD depth = 0; depth < MAX_EXPANSION_CHAIN; ++depth) {
        DWORD index = key_expansion_index(k);
        if (index >= c.table->expansion_count) return false;
        expansion_pair e = sort_expansion(*c.table, index);
        DWORD first = unit_key(c.table->keys, c.exception_base, e.first);
        DWORD second = unit_key(c.table->keys, c.exception_base, e.second);
        if (st.tail + 2 > sizeof st.queue / sizeof st.queue[0]) return false;
        if (key_script(first) > SM_NONSPACING) st.queue[st.tail++] = element_of(c, first & 0xFFFF, first);
        if (key_script(second) != SM_EXPANSION) {
            if (key_script(second) > SM_NONSPACING) st.queue[st.tail++] = element_of(c, second & 0xFFFF, second);
            return true;
        }
        k = second;
    }
    return false;
}

[[gnu::always_inline]] inline stream_item next_weight(const plain_context& c, primary_stream& st, DWORD* element) {
    while (st.head == st.tail) {
        if (st.p == st.n) return stream_item::end;
        const DWORD k = unit_key(c.table->keys, c.exception_base, st.s[st.p]);
        DWORD pair;
        if (plain_pair(c, k, &pair)) {
            ++st.p;
            *element = element_of(c, pair, k);
            return stream_item::weight;
        }
        if (key_script(k) != SM_EXPANSION || ((k & KEY_CONTRACTION_BITS) && c.contractions)) return stream_item::other;
        st.head = st.tail = 0;
        if (!queue_expansion(c, st, k)) return stream_item::other;
        ++st.p;
    }
    *element = st.queue[st.head++];
    return stream_item::weight;
}

// Level 0 of both strings from unit i on, as streams of weights.
[[gnu::noinline]] int compare_primary_streams(const plain_context& c, const WCHAR* a, DWORD na, const WCHAR* b, DWORD nb,
                                              DWORD i) {
    primary_stream x, y;  // the queues are written before they are read
    x.s = a, x.n = na, x.p = i, x.head = x.tail = 0;
    y.s = b, y.n = nb, y.p = i, y.head = y.tail = 0;
    for (;;) {
        DWORD ex = 0, ey = 0;
        const stream_item nx = next_weight(c, x, &ex);
        const stream_item ny = next_weight(c, y, &ey);
        if (nx == stream_item::other || ny == stream_item::other) return 0;
        if (nx == stream_item::end || ny == stream_item::end) {
            if (nx == ny) return PRIMARY_TIE;
            return nx == stream_item::end ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
        if ((ex & 0xFFFF) != (ey & 0xFFFF)) return (ex & 0xFFFF) < (ey & 0xFFFF) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        // The same script member: both weigh two bytes, or both three with the diacritic.
        if (ex != ey) return ex < ey ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
}

// Compares level 0 from `start` (a shared start) while both strings hold plain units and
// expansions: these weigh the same whatever surrounds them, so the first differing weight
// decides, and a string that ends first is less. PRIMARY_TIE when level 0 ties, 0 when
// this decides nothing.
[[gnu::always_inline]] inline int compare_plain_prefix(const plain_context& c, const WCHAR* a, DWORD na, const WCHAR* b,
                                                       DWORD nb, DWORD start) {
    // Plain units at the same places first: one pair each.
    const DWORD n = na < nb ? na : nb;
    DWORD i = start;
    const DWORD contraction_starts = c.contractions ? 0x40000000 : 0xFFFFFFFF;
    for (; i < n; ++i) {
        const WCHAR u = a[i], v = b[i];
        const DWORD ku = unit_key(c.table->keys, c.exception_base, u);
        if (u == v) {
            // The same unit: only whether it is plain matters.
            DWORD ignored;
            if ((ku < contraction_starts && key_script(ku) > SM_DIGIT) || plain_pair(c, ku, &ignored)) continue;
            break;
        }
        const DWORD kv = unit_key(c.table->keys, c.exception_base, v);
        DWORD pu = ku & 0xFFFF, pv = kv & 0xFFFF;
        // Letters of ordinary scripts first: their pairs are their keys' low halves.
        if (ku < contraction_starts && kv < contraction_starts && key_script(ku) > SM_DIGIT && key_script(kv) > SM_DIGIT &&
            pu != pv)
            return pu < pv ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        if (!plain_pair(c, ku, &pu) || !plain_pair(c, kv, &pv)) break;
        if (pu != pv) return pu < pv ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        if (three_byte_member(c, static_cast<BYTE>(pu >> 8)) && key_diacritic(ku) != key_diacritic(kv))
            return key_diacritic(ku) < key_diacritic(kv) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (i == na && i == nb) return PRIMARY_TIE;
    return compare_primary_streams(c, a, na, b, nb, i);
}

// The comparison by the weigher, for what the plain prefix leaves open: level 0 from the
// shared start unless it is known to tie, then the levels past it.
[[gnu::noinline]] int compare_weighed(const BYTE* sort, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2,
                                      DWORD n2, DWORD start, bool primary_ties) {
    weigh_context c;
    init_weigh_context(c, sort, flags, weigh_mode::comparison);

    // Level 0, weighed and compared incrementally; the compared bytes are dropped.
    if (!primary_ties) {
        key_storage<PRIMARY_INLINE_SMALL> storage_a, storage_b;
        key_builder a, b;
        init_builder(a, n1, flags, storage_a, true);
        init_builder(b, n2, flags, storage_b, true);
        key_level& la = a.levels[LEVEL_PRIMARY];
        key_level& lb = b.levels[LEVEL_PRIMARY];
        DWORD pa = start, pb = start;
        for (;;) {
            while (pa < n1 && la.length < PRIMARY_BATCH) pa += weigh_step(c, s1, n1, pa, a);
            while (pb < n2 && lb.length < PRIMARY_BATCH) pb += weigh_step(c, s2, n2, pb, b);
            DWORD common = la.length < lb.length ? la.length : lb.length;
            if (!common) break;
            if (int d = compare_bytes(la.data, lb.data, common)) return d < 0 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
            discard_primary(a, common);
            discard_primary(b, common);
        }
        if (la.length || lb.length) return la.length ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
    }

    // Level 0 ties: weigh again with every level, then compare the levels past level 0.
    key_storage<PRIMARY_INLINE_SMALL> storage_a, storage_b;
    key_builder a, b;
    init_builder(a, n1, flags, storage_a);
    init_builder(b, n2, flags, storage_b);
    weigh_dropping_primary(c, s1, n1, a);
    weigh_dropping_primary(c, s2, n2, b);
    finalize_builder(a, c.sort_flags);
    finalize_builder(b, c.sort_flags);
    return result_of(compare_tail_levels(a, b));
}

inline plain_context plain_context_of(const BYTE* sort, DWORD flags) {
    return {&collation_table(), sort_exception_base(sort, flags & NORM_LINGUISTIC_CASING), flags,
            read_u32(sort + sort_field::FLAGS), has_contraction_table(sort)};
}

}  // namespace

// Level 0 from `start` on, where both strings start a step after the same level 0 bytes,
// then the later levels.
int compare_from(const BYTE* sort, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2,
                                   DWORD n2, DWORD start) {
    const plain_context plain = plain_context_of(sort, flags);
    const int prefix = compare_plain_prefix(plain, s1, n1, s2, n2, start);
    if (prefix && prefix != PRIMARY_TIE) return prefix;
    return compare_weighed(sort, flags, s1, n1, s2, n2, start, prefix == PRIMARY_TIE);
}

// What a common prefix leaves open: the fast path for exact NORM_IGNORECASE, then the
// comparison from the last step that both strings share.
int compare_general(const sort_view& v, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2, DWORD n2) {
    const BYTE* sort = v.sort;
    if (flags == NORM_IGNORECASE && read_u32(sort + sort_field::EXCEPTION_BASE) == 0 && !v.contraction_bits &&
        !(v.sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY)) {
        if (int r = fast_compare(collation_table(), s1, n1, s2, n2)) return r;
    }
    // The same units weigh the same on every level, up to the end of the last step within
    // their common prefix: nothing a later unit adds changes level 0 of an earlier one.
    const DWORD n = n1 < n2 ? n1 : n2;
    DWORD start = s1 == s2 ? n : common_units(s1, s2, n);
    if (start == n && n1 == n2) return CSTR_EQUAL;
    const bool linguistic = (flags & NORM_LINGUISTIC_CASING) != 0;
    const DWORD base = v.exception_base[linguistic];
    const DWORD* entries = v.entries[linguistic];
    while (start > 0 && !(entries ? shared_step_ends<true>(v, entries, flags, base, s1, start)
                                  : shared_step_ends<false>(v, entries, flags, base, s1, start)))
        --start;
    return compare_from(sort, flags, s1, n1, s2, n2, start);
}

}  // namespace velmora::nls
