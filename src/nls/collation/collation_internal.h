// Collation internals: the key builder's levels, the unit weigher, finalization and the
// pieces that comparison, sort keys and string search share.
#pragma once

#include <atomic>
#include <bit>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/runtime.h"
#include "base/types.h"
#include "base/wide_length.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "nls/data/script_members.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

// Longest string (in units) that comparison, sort keys and search accept.
inline constexpr DWORD MAX_COLLATION_LENGTH = 0x0FFFFFFF;

// The flags that CompareStringEx accepts: bits 0x10000000 and 0x40000000 have no effect.
inline constexpr DWORD COMPARE_STRING_FLAGS = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                                              SORT_DIGITSASNUMBERS | LINGUISTIC_IGNORECASE |
                                              LINGUISTIC_IGNOREDIACRITIC | SORT_STRINGSORT | NORM_IGNOREKANATYPE |
                                              NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING | 0x10000000 | 0x40000000;
// The flags that say where FindNLSStringEx looks (one at most), and all that it accepts.
inline constexpr DWORD FIND_POSITION_FLAGS = FIND_STARTSWITH | FIND_ENDSWITH | FIND_FROMSTART | FIND_FROMEND;
inline constexpr DWORD FIND_STRING_FLAGS = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                                           LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | NORM_IGNOREKANATYPE |
                                           NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING | FIND_POSITION_FLAGS;

// Where a unit's key lies among the sort table's keys, through the exception pages at `base`
// (0: the default keys): its bytes are the primary, the script member, the diacritic and the
// case weight. The one reader of a key, in line wherever a loop reads them.
[[gnu::always_inline]] inline const BYTE* key_entry(const BYTE* keys, DWORD base, WCHAR unit) {
    DWORD index = unit;
    if (base) index = read_u32(keys + 4 * (SIZE_T{base} + (unit >> 8))) + (unit & 0xFF);
    return keys + 4 * SIZE_T{index};
}
[[gnu::always_inline]] inline DWORD unit_key(const BYTE* keys, DWORD base, WCHAR unit) {
    return read_u32(key_entry(keys, base, unit));
}

// The contraction class of a key (see key_contraction_length): nonzero when a contraction may
// start with the unit.
inline constexpr DWORD KEY_CONTRACTION_BITS = 0xC0000000;

// Copies `bytes` (the ranges may overlap), offering copies of HOST_COPY_THRESHOLD bytes or more
// to the host first.
inline constexpr DWORD HOST_COPY_THRESHOLD = 256;
void copy_collation_bytes(void* destination, const void* source, SIZE_T bytes);

// One level of a key builder. Appending at capacity drops the byte; a level starts in an
// inline buffer and moves once into a heap block of its full capacity, freed with the level.
struct key_level {
    BYTE* data;
    DWORD length;
    DWORD capacity;
    DWORD room;             // bytes of `data`: the inline part while inline, then the capacity
    base::heap_block heap;  // holds `data` once the level moved
};

// Points a level of a new builder (one without a heap block yet) at its inline part (`room`
// bytes, null with 0).
inline void set_level(key_level& l, BYTE* data, DWORD capacity, DWORD room) {
    l.data = data;
    l.length = 0;
    l.capacity = capacity;
    l.room = room;
}

bool grow_level(key_level& level);

inline void push(key_level& level, BYTE b) {
    if (level.length >= level.room) {
        if (level.length >= level.capacity || !grow_level(level)) return;
    }
    level.data[level.length++] = b;
}

inline constexpr DWORD LEVEL_COUNT = 8;
inline constexpr DWORD LEVEL_PRIMARY = 0, LEVEL_DIACRITIC = 1, LEVEL_CASE = 2, LEVEL_SPECIAL = 3,
                       LEVEL_KANA_SMALL = 4, LEVEL_KANA_REPEAT = 5, LEVEL_KANA_TYPE = 6, LEVEL_KANA_WIDTH = 7;

// Inline bytes of level 0: 256 for a sort key and a search value, 32 for the strings of a
// comparison and the source of a search. Levels 1 to 3 share 384 bytes, the kana levels 128.
// The kana levels start inline too, although a builder could take their blocks from the heap
// at the first kana: that costs four blocks for every key of kana text, and made the sort key
// of a short Japanese word 2.5 times slower (collation_bench sortkey/japanese, 150 ns against
// 59). The inline bytes show only where the heap refuses a block: a short string then keeps
// its kana levels.
inline constexpr DWORD PRIMARY_INLINE_LARGE = 256;
inline constexpr DWORD PRIMARY_INLINE_SMALL = 32;
// Level 0's capacity per unit of the source. Most units weigh far less onto it; a long
// expansion chain (ar-SA's U+FDFA, 18 weights) may weigh more and loses the rest in a short
// string.
inline constexpr DWORD PRIMARY_BYTES_PER_UNIT = 8;
inline constexpr DWORD SHARED_INLINE = 384;
inline constexpr DWORD KANA_INLINE = 128;

template <DWORD PrimaryInline>
struct key_storage {
    BYTE primary[PrimaryInline];
    BYTE shared[SHARED_INLINE];
    BYTE kana[KANA_INLINE];
};

struct key_builder {
    key_level levels[LEVEL_COUNT];
    DWORD discarded;  // level 0 bytes already compared and dropped
    bool kana_present;  // set by finalization
};

// Sets up the levels for an input of `units` units over the given inline storage. A
// primary-only builder records level 0 alone: comparison decides most pairs there, and
// weighs again with every level only when level 0 ties.
void init_builder(key_builder& b, DWORD units, DWORD flags, BYTE* primary_inline, DWORD primary_inline_size,
                  BYTE* shared_inline, BYTE* kana_inline, bool primary_only = false);
template <DWORD N>
inline void init_builder(key_builder& b, DWORD units, DWORD flags, key_storage<N>& storage,
                         bool primary_only = false) {
    if (primary_only) {
        const DWORD capacity = 8 * units;
        set_level(b.levels[LEVEL_PRIMARY], storage.primary, capacity, N < capacity ? N : capacity);
        for (DWORD i = LEVEL_DIACRITIC; i < LEVEL_COUNT; ++i) set_level(b.levels[i], nullptr, 0, 0);
        b.discarded = 0;
        b.kana_present = false;
        return;
    }
    init_builder(b, units, flags, storage.primary, N, storage.shared, storage.kana);
}
// Empties every level, keeping the buffers and capacities.
void clear_builder(key_builder& b);

void finalize_builder(key_builder& b, DWORD sort_flags);

enum class weigh_mode { sort_key, comparison };

// What every weigher call of one request shares.
struct weigh_context {
    const sort_sections* table;
    const BYTE* sort;
    DWORD sort_flags;
    DWORD flags;
    BYTE case_mask;
    DWORD exception_base;
    const contraction_table* contractions;  // null when the sort has none
    contraction_table own_contractions;     // read here when the cache has no room
    weigh_mode mode;
};

void init_weigh_context(weigh_context& c, const BYTE* sort, DWORD flags, weigh_mode mode);

// The sort table's sections, read from the block once per process.
const sort_sections& read_collation_table();
extern constinit std::atomic<const sort_sections*> collation_table_slot;
inline const sort_sections& collation_table() {
    if (const sort_sections* t = collation_table_slot.load(std::memory_order_acquire)) return *t;
    return read_collation_table();
}
// Contraction table `index`, read once per process; null when it is not cached (or invalid).
const contraction_table* collation_contractions(DWORD index);

// Units below this have their comparison entries (see comparison_entry) in a table of the
// sorts that are remembered by name: the Latin letters.
inline constexpr DWORD ENTRY_UNITS = 0x250;

// What comparison reads of a sort on every call.
struct sort_view {
    const BYTE* sort;
    const BYTE* keys;          // the sort table's unit keys and exception pages
    DWORD exception_base[2];   // as sort_exception_base chooses it, without and with NORM_LINGUISTIC_CASING
    DWORD contraction_bits;    // the contraction class bits of a key when the sort has contractions, else 0
    DWORD contraction_floor;   // a power of two below which no unit starts a contraction (0: not known)
    DWORD sort_flags;
    const BYTE* expansions;    // two units each
    DWORD expansion_count;
    const DWORD* entries[2];   // by exception base, ENTRY_UNITS each; null when not kept
};
// The view of a sort without entry tables.
sort_view view_of_sort(const BYTE* sort);

// The level 0 bytes of a standard weight as one number that orders as they do: script
// member, primary, and the diacritic of a three-byte primary (else 0).
inline DWORD standard_level0(const sort_view& v, DWORD key) {
    const bool three_byte = three_byte_primary(key_script(key), (v.sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0);
    return (key & 0xFFFF) << 8 | (three_byte ? key_diacritic(key) : 0);
}

inline bool jamo_unit(WCHAR u) {
    return static_cast<WCHAR>(u - 0x1100) < 0x100 || static_cast<WCHAR>(u - 0xA960) < 0x1D ||
           static_cast<WCHAR>(u - 0xD7B0) < 0x4C;
}

// A unit's entry for comparison. Bits 0-23, the leading weight: what the unit puts first on
// level 0, as standard_level0 orders it, when it weighs there alike whatever surrounds it (a
// unit of an ordinary script, a kana other than the iteration and prolonged marks, an
// expansion whose first unit weighs on level 0), else 0. Two units whose leading weights
// differ are ordered by them once both strings have put the same bytes on level 0 before.
inline constexpr DWORD ENTRY_WEIGHT = 0xFFFFFF;
inline constexpr DWORD ENTRY_MORE = 0x1000000;       // an expansion: more level 0 bytes follow
inline constexpr DWORD ENTRY_NOT_ALONE = 0x2000000;  // may weigh with the units after it: a contraction
                                                     // start, a jamo of the jamo class, an iteration
                                                     // or prolonged mark
inline constexpr DWORD ENTRY_DIGIT = 0x4000000;      // weighs with its neighbours under SORT_DIGITSASNUMBERS

[[gnu::always_inline]] inline DWORD comparison_entry(const sort_view& v, DWORD base, WCHAR unit) {
    const DWORD key = unit_key(v.keys, base, unit);
    const BYTE m = key_script(key);
    if ((key & v.contraction_bits) || m == SM_JAMO) return ENTRY_NOT_ALONE;
    if (m > SM_DIGIT) return standard_level0(v, key);
    if (m == SM_DIGIT) return ENTRY_DIGIT;
    if (m == SM_KANA)
        return key_primary(key) >= 2 ? DWORD{SM_KANA_WEIGHT} << 16 | static_cast<DWORD>(key_primary(key)) << 8
                                     : ENTRY_NOT_ALONE;
    if (m != SM_EXPANSION) return 0;
    const DWORD index = key_expansion_index(key);
    if (index >= v.expansion_count) return 0;
    const DWORD first = unit_key(v.keys, base, static_cast<WCHAR>(read_u16(v.expansions + 4 * SIZE_T{index})));
    return key_script(first) > SM_NONSPACING ? standard_level0(v, first) | ENTRY_MORE : 0;
}

// Whether a unit of this entry weighs the same in both strings when both hold it: it is a
// step of its own and looks at no other unit (unless a jamo of the jamo class before it takes
// it in, which itself weighs with others).
inline bool weighs_alone(DWORD entry, DWORD flags) {
    return !(entry & ENTRY_NOT_ALONE) && !((entry & ENTRY_DIGIT) && (flags & SORT_DIGITSASNUMBERS));
}

// A locale name remembered with its sort: folded as the name search folds it (a-z as A-Z,
// '_' as '-'), and as the caller who stored it spelled it. A spelling of up to seven units is
// also kept as its first 16 bytes with the NUL, zero-padded, for a check in two words.
inline constexpr DWORD CACHED_NAME_UNITS = 85;
inline constexpr DWORD SHORT_NAME_UNITS = 7;
struct cached_sort {
    sort_view view;
    DWORD entries[2][ENTRY_UNITS];  // the second only when the bases differ
    DWORD length;
    ULONGLONG short_spelling[2];
    ULONGLONG short_mask[2];  // the bytes of the units and the NUL
    WCHAR name[CACHED_NAME_UNITS];      // folded
    WCHAR spelling[CACHED_NAME_UNITS];  // as given
};
// The record found last: a caller that spells the name the same way skips the folding. The
// null name has a record of its own.
extern constinit std::atomic<const cached_sort*> last_sort;
extern constinit std::atomic<const cached_sort*> default_name_sort;

inline bool spelled_as_by_units(const cached_sort* c, const WCHAR* name) {
    for (DWORD i = 0; i < c->length; ++i)
        if (name[i] != c->spelling[i]) return false;
    return name[c->length] == 0;
}

// Whether the caller spells the name as the record does. A spelling of up to seven units is
// checked in two words, 16 bytes read from the caller's name. They may run past its NUL, and
// the mask ignores what follows it; they never run past the page the name starts in: a name
// that starts in the last 15 bytes of a page is read by units. A page is readable as a whole
// or not at all, so the read faults only where the name itself would. The sanitizers would
// report the bytes past the NUL, so they are told to leave this function alone (which keeps
// it out of line in their builds): every build runs this one check.
#if defined(__clang__)
#define VELMORA_READS_PAST_NUL __attribute__((no_sanitize("address", "hwaddress", "thread", "memory")))
#else
#define VELMORA_READS_PAST_NUL __attribute__((no_sanitize_address, no_sanitize_thread))
#endif
VELMORA_READS_PAST_NUL inline bool spelled_as(const cached_sort* c, const WCHAR* name) {
    constexpr ULONG_PTR page = 4096;
    if (c->length <= SHORT_NAME_UNITS && (reinterpret_cast<ULONG_PTR>(name) & (page - 1)) <= page - 16) [[likely]] {
        ULONGLONG head[2];
        __builtin_memcpy(head, name, sizeof head);
        return (((head[0] ^ c->short_spelling[0]) & c->short_mask[0]) |
                ((head[1] ^ c->short_spelling[1]) & c->short_mask[1])) == 0;
    }
    return spelled_as_by_units(c, name);
}
#undef VELMORA_READS_PAST_NUL

// The sort descriptor for a locale name, as sort_for_locale gives it, remembered by name so
// that repeated calls skip the name search. Null with ERROR_INVALID_PARAMETER for an
// unknown name.
const BYTE* find_collation_sort(const WCHAR* locale_name);
// The sort of the null name, or of the name remembered last when the caller spells it the
// same way; else null.
inline const sort_view* remembered_sort(const WCHAR* locale_name) {
    const cached_sort* c = (locale_name ? last_sort : default_name_sort).load(std::memory_order_acquire);
    if (!c || (locale_name && !spelled_as(c, locale_name))) [[unlikely]]
        return nullptr;
    return &c->view;
}
inline const BYTE* collation_sort(const WCHAR* locale_name) {
    if (const sort_view* view = remembered_sort(locale_name)) return view->sort;
    return find_collation_sort(locale_name);
}

// Weighs the unit (or contraction) at p of s[0, n) into b; returns the units consumed (at least 1).
DWORD weigh_unit(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, key_builder& b);

// The standard weight: script member and primary on level 0 (with the diacritic for the
// three-byte primaries), else the diacritic on level 1; the case weight on level 2.
inline void append_standard(const weigh_context& c, key_builder& b, BYTE m, BYTE u, BYTE t, BYTE cw) {
    push(b.levels[LEVEL_PRIMARY], m);
    push(b.levels[LEVEL_PRIMARY], u);
    if (three_byte_primary(m, (c.sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0)) {
        push(b.levels[LEVEL_PRIMARY], t);
    } else {
        if (linguistic_plain(m)) {
            if (c.flags & LINGUISTIC_IGNOREDIACRITIC) t = 2;
            if (c.flags & LINGUISTIC_IGNORECASE) cw = 2;
        }
        push(b.levels[LEVEL_DIACRITIC], t);
    }
    push(b.levels[LEVEL_CASE], cw);
}

// What an iteration mark (primary 0) or a prolonged sound mark (primary 1) weighs as: the
// kana it repeats, whose primary and case weights are given. A prolonged mark keeps the
// repeated kana's vowel and case bits, but its own width bit.
struct kana_weights {
    BYTE primary;
    BYTE kana_case;
};
inline kana_weights repeated_kana(BYTE mark, BYTE previous, BYTE previous_case, BYTE own_case) {
    if (mark == 1)
        return {static_cast<BYTE>(previous & 0x87), static_cast<BYTE>((previous_case & 0x3E) | (own_case & 0x01))};
    return {previous, previous_case};
}

// A kana of primary weight `u` (and case weight cw) on the four kana levels, then as a
// standard weight under script member 0x22.
inline void append_kana(const weigh_context& c, key_builder& b, BYTE u, BYTE t, BYTE cw, BYTE repeat) {
    push(b.levels[LEVEL_KANA_SMALL], static_cast<BYTE>(0xC4 | (cw & 0x02)));
    push(b.levels[LEVEL_KANA_REPEAT], repeat);
    push(b.levels[LEVEL_KANA_TYPE], static_cast<BYTE>(0xC4 | (cw & 0x20)));
    push(b.levels[LEVEL_KANA_WIDTH], static_cast<BYTE>(0xC4 | (cw & 0x01)));
    append_standard(c, b, SM_KANA_WEIGHT, u, t, 2);
}

// One weigher step, with the units of ordinary scripts and the kana other than the
// iteration and prolonged marks weighed in line when they start no contraction.
inline DWORD weigh_step(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, key_builder& b) {
    const DWORD k = unit_key(c.table->keys, c.exception_base, s[p]);
    const BYTE m = key_script(k);
    if (!(k & KEY_CONTRACTION_BITS) || !c.contractions) {
        if (m > SM_DIGIT) {
            append_standard(c, b, m, key_primary(k), key_diacritic(k), key_case(k) & c.case_mask);
            return 1;
        }
        if (m == SM_KANA && key_primary(k) >= 2) {
            append_kana(c, b, key_primary(k), key_diacritic(k), key_case(k) & c.case_mask, 3);
            return 1;
        }
    }
    return weigh_unit(c, s, n, p, b);
}

// Weighs all of s[0, n) into b.
inline void weigh_all(const weigh_context& c, const WCHAR* s, DWORD n, key_builder& b) {
    for (DWORD p = 0; p < n;) p += weigh_step(c, s, n, p, b);
}

// The length of the common prefix of two unit runs of at least n units.
inline DWORD common_units(const WCHAR* a, const WCHAR* b, DWORD n) {
    if (n == 0 || a[0] != b[0]) return 0;
    DWORD i = 1;
    for (; i + 4 <= n; i += 4) {
        ULONGLONG x, y;
        __builtin_memcpy(&x, a + i, 8);
        __builtin_memcpy(&y, b + i, 8);
        if (x != y) return i + static_cast<DWORD>(std::countr_zero(x ^ y)) / 16;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// An expansion chain longer than this can only be a cycle in broken data.
inline constexpr DWORD MAX_EXPANSION_CHAIN = 16;

// Longest contraction, in units.
inline constexpr DWORD LONGEST_CONTRACTION = sizeof(contraction_table::by_length) / sizeof(contraction_group) + 1;

// A unit's comparison entry, from the view's table when it has one.
template <bool Table>
[[gnu::always_inline]] inline DWORD entry_of(const sort_view& v, const DWORD* entries, DWORD base, WCHAR unit) {
    if (Table && unit < ENTRY_UNITS) return entries[unit];
    return comparison_entry(v, base, unit);
}

// The units of s[0, i) that a contraction ending after unit i - 1 could start with, ORed:
// the last eight.
inline DWORD last_units_ored(const WCHAR* s, DWORD i) {
    if (i < 4) {
        DWORD units = 0;
        for (DWORD q = 0; q < i; ++q) units |= s[q];
        return units;
    }
    ULONGLONG a, b;
    __builtin_memcpy(&a, s + (i >= 8 ? i - 8 : 0), 8);
    __builtin_memcpy(&b, s + i - 4, 8);
    a |= b;
    a |= a >> 32;
    return static_cast<DWORD>((a | a >> 16) & 0xFFFF);
}

// Whether a step of the weigher ends after unit i - 1 of s, where both strings hold the same
// units before i: that unit weighs alone, is no jamo that one before it may take in, and no
// contraction may take it in.
template <bool Table>
inline bool shared_step_ends(const sort_view& v, const DWORD* entries, DWORD flags, DWORD base, const WCHAR* s,
                             DWORD i) {
    if (jamo_unit(s[i - 1]) || !weighs_alone(entry_of<Table>(v, entries, base, s[i - 1]), flags)) return false;
    if (!v.contraction_bits || last_units_ored(s, i) < v.contraction_floor) return true;
    for (DWORD q = i > LONGEST_CONTRACTION ? i - LONGEST_CONTRACTION : 0; q < i; ++q)
        if (unit_key(v.keys, base, s[q]) & v.contraction_bits) return false;
    return true;
}

// The general comparison, for what the comparison by leading weights leaves open: level 0
// from `start` on, where both strings start a step after the same level 0 bytes, then the
// later levels; compare_general first finds that start from the strings' common prefix.
int compare_from(const BYTE* sort, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2, DWORD n2, DWORD start);
int compare_general(const sort_view& v, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2, DWORD n2);

// Linguistic comparison of two strings under a sort descriptor: CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN. The flags are not checked here.
int compare_linguistic(const BYTE* sort, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2, DWORD n2);

// Byte-wise comparison of two finalized builders past level 0: -1, 0 or 1.
int compare_tail_levels(const key_builder& a, const key_builder& b);

// Sort key of s[0, n) into destination (length 0: size only); the key size, or 0 with
// ERROR_INSUFFICIENT_BUFFER.
int write_sort_key(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
                   DWORD destination_length);

// An ANSI argument converted to UTF-16: into the local buffer when asked and it fits, else
// into a heap buffer of the measured size, freed on every exit path. A length of 0 gives the
// empty string without a conversion.
template <int LocalUnits>
struct ansi_text {
    WCHAR local[LocalUnits];
    WCHAR* text = nullptr;
    int length = 0;
    base::heap_block heap;

    // False with the last error set (the conversion's, or ERROR_NOT_ENOUGH_MEMORY).
    bool convert(UINT code_page, const char* s, int bytes, bool try_local) {
        if (bytes == 0) {
            local[0] = 0;
            text = local;
            return true;
        }
        if (try_local) {
            int n = MultiByteToWideChar(code_page, 0, s, bytes, local, LocalUnits);
            if (n > 0) {
                text = local;
                length = n;
                return true;
            }
        }
        int needed = MultiByteToWideChar(code_page, 0, s, bytes, nullptr, 0);
        if (needed <= 0) return false;
        WCHAR* units = heap.allocate_units<WCHAR>(static_cast<unsigned>(needed));
        if (!units) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        length = MultiByteToWideChar(code_page, 0, s, bytes, units, needed);
        text = units;
        return length > 0;
    }
};

}  // namespace velmora::nls
