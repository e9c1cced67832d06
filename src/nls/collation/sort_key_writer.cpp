// The sort key writer: weighs the source into the levels, finalizes them and writes them out
// in the key layout.
//
// Most units of most text weigh in line: a letter of an ordinary script, a kana, a symbol, a
// punctuation unit, an ignorable unit or a nonspacing mark that starts no contraction. Those
// are written through cursors held in registers, with no check per byte: a run of units is
// bounded so that levels 0 to 2 cannot reach their room (the inline part, or the capacity),
// and a punctuation unit or a kana checks the room of its own levels. The first run works on
// the inline parts alone; the key builder is set up only when a unit needs the weigher step
// or a level may outgrow its inline part. From then on the step moves a level to the heap, or
// drops bytes at its capacity, exactly as everywhere else. When the destination has room for
// all that level 0 can hold, level 0 is weighed straight into it, and the in-line key's
// other pieces follow it there.
#include <cstring>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"

namespace velmora::nls {

namespace {

// Most bytes a unit weighed in line adds to level 0; level 3 takes 4 per punctuation unit.
constexpr DWORD MOST_PRIMARY = 3, SPECIAL_BYTES = 4;

// The inline parts as init_builder lays them out: levels 1 to 3 in thirds of the shared
// buffer and the kana levels in quarters of theirs or, without level 1, levels 2 and 3 in
// halves and levels 6 and 7 in halves.
constexpr DWORD SHARED_THIRD = SHARED_INLINE / 3, KANA_QUARTER = KANA_INLINE / 4;
constexpr DWORD SHARED_HALF = SHARED_INLINE / 2, KANA_HALF = KANA_INLINE / 2;

inline DWORD lesser(DWORD a, DWORD b) { return a < b ? a : b; }

inline ULONGLONG load8(const BYTE* p) {
    ULONGLONG v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(BYTE* p, ULONGLONG v) { std::memcpy(p, &v, 8); }

constexpr ULONGLONG LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FULL, HIGH_BITS = 0x8080808080808080ULL;

// Per byte of x: 0x80 when the byte is above 2, else 0.
inline ULONGLONG above_two(ULONGLONG x) { return (((x & LOW_SEVEN_BITS) + 0x7D7D7D7D7D7D7D7DULL) | x) & HIGH_BITS; }
// Per byte of x: 0x80 when the byte differs from `value`, else 0.
inline ULONGLONG differs(ULONGLONG x, BYTE value) {
    const ULONGLONG y = x ^ (0x0101010101010101ULL * value);
    return (((y & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | y) & HIGH_BITS;
}

// The length of data[0, n) without the trailing bytes that `mark` leaves unflagged (it gives
// a nonzero byte per byte that counts). A level of fewer than 8 bytes lies in its inline part,
// of which 8 bytes are readable; the bytes past its length are masked off.
template <typename Mark>
inline DWORD trimmed(const BYTE* data, DWORD n, Mark mark) {
    while (n > 8) {
        if (const ULONGLONG t = mark(load8(data + n - 8))) return n - static_cast<DWORD>(__builtin_clzll(t) >> 3);
        n -= 8;
    }
    if (n == 0) return 0;
    // (2 << (8n - 1)) - 1 has the low n bytes set, for n from 1 to 8.
    const ULONGLONG t = mark(load8(data)) & ((2ULL << (8 * n - 1)) - 1);
    return t ? static_cast<DWORD>((63 - __builtin_clzll(t)) >> 3) + 1 : 0;
}
inline DWORD trimmed_low(const BYTE* data, DWORD n) { return trimmed(data, n, above_two); }
inline DWORD trimmed_value(const BYTE* data, DWORD n, BYTE value) {
    return trimmed(data, n, [value](ULONGLONG x) { return differs(x, value); });
}

// Copies fewer than 256 bytes in a few fixed-size moves rather than a call.
inline void copy_short(BYTE* destination, const BYTE* source, DWORD n) {
    if (n >= 16) {
        if (n > 32) {
            DWORD i = 0;
            do {
                std::memcpy(destination + i, source + i, 16);
                std::memcpy(destination + i + 16, source + i + 16, 16);
                i += 32;
            } while (i + 32 < n);
            if (n - i > 16) std::memcpy(destination + i, source + i, 16);
        } else {
            std::memcpy(destination, source, 16);
        }
        std::memcpy(destination + n - 16, source + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(destination, source, 8);
        std::memcpy(destination + n - 8, source + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(destination, source, 4);
        std::memcpy(destination + n - 4, source + n - 4, 4);
    } else {
        for (DWORD i = 0; i < n; ++i) destination[i] = source[i];
    }
}

// A level's bytes as they go into the key.
struct key_piece {
    BYTE* data;
    DWORD length;
};

// Level 0 may already be in place (see write_key).
inline void copy_piece(BYTE* destination, key_piece p) {
    if (p.data == destination) return;
    if (p.length >= HOST_COPY_THRESHOLD) copy_collation_bytes(destination, p.data, p.length);
    else copy_short(destination, p.data, p.length);
}

// What in-line weighing reads of the request.
struct inline_weigher {
    const BYTE* keys;
    DWORD base;              // the exception base (0: the default keys)
    DWORD contraction_bits;  // the contraction class bits when the sort has contractions, else 0
    DWORD case_mask;
    DWORD flags;
    bool three_byte;
};

// Write positions in the levels. The kana levels hold `kana` bytes each (levels 4 and 5 none
// without diacritics); `kana_limit` and `special_limit` end their room.
struct level_cursors {
    BYTE* primary;
    BYTE* w0;
    BYTE* diacritic;
    BYTE* w1;
    BYTE* case_level;
    BYTE* w2;
    BYTE* special;
    BYTE* w3;
    BYTE* special_limit;
    BYTE* kana_small;
    BYTE* kana_repeat;
    BYTE* kana_type;
    BYTE* kana_width;
    DWORD kana;
    DWORD kana_limit;
    DWORD repeat_length;  // in line: level 5 up to its last repeat weight other than 3
    // In line for a short input: the ends of levels 1 and 2 without their trailing bytes of 2
    // or less. Null where a level is to be read back instead: for a longer input, and for
    // level 1 when a diacritic sum wrapped below 3.
    BYTE* diacritic_end;
    BYTE* case_end;
};

// Offsets of the kana levels from level 6 in the inline parts. While the in-line weighing
// works there, level 6 holds the kana's case weights, from which levels 4, 6 and 7 follow.
template <bool Diacritics>
struct inline_kana_offsets {
    static constexpr int small = -2 * static_cast<int>(KANA_QUARTER);
    static constexpr int repeat = -static_cast<int>(KANA_QUARTER);
    static constexpr int width = static_cast<int>(Diacritics ? KANA_QUARTER : KANA_HALF);
};

// What a run of in-line weighing is compiled for. Without `diacritics` (NORM_IGNORENONSPACE)
// levels 1, 4 and 5 have no capacity and get nothing; without `linguistic` no LINGUISTIC_
// flag is set; with `inline_kana` the kana levels are the inline parts (see
// inline_kana_offsets); with `roomy` the kana and special levels have room for all the units
// of the run; with `paged` the units' keys are found through exception pages.
struct line_mode {
    bool diacritics;
    bool linguistic;
    bool inline_kana;
    bool roomy;
    bool paged;
};

// For a short input in line, the ends of levels 1 and 2 follow each byte above 2 written to
// them, so that finalizing need not read the levels back to trim them. A longer input pays
// more for following them than reading them back costs.
constexpr bool tracks_ends(line_mode m) { return m.inline_kana && m.roomy; }

// One run of in-line weighing: what it reads of the request, copied so that no byte it
// writes can be taken to change it, and its write positions, all held in registers while the
// run lasts.
struct line_run {
    const BYTE* keys;
    DWORD base;
    DWORD case_mask;
    DWORD flags;
    bool three_byte;
    bool plain_diacritic;  // LINGUISTIC_IGNOREDIACRITIC
    bool plain_case;       // LINGUISTIC_IGNORECASE
    BYTE* w0;
    BYTE* w1;
    BYTE* w2;
    BYTE* w3;
    BYTE* e1;  // the cursors' diacritic_end and case_end
    BYTE* e2;
    BYTE* kana_type;
    BYTE* wk;  // with inline_kana, the place in level 6; else `kana` counts
    BYTE* kana_end;
    DWORD kana;
};

template <line_mode M>
[[gnu::always_inline]] inline line_run start_run(const inline_weigher& w, const level_cursors& c) {
    line_run r{w.keys,
               M.paged ? w.base : 0,
               w.case_mask,
               w.flags,
               w.three_byte,
               M.linguistic && (w.flags & LINGUISTIC_IGNOREDIACRITIC),
               M.linguistic && (w.flags & LINGUISTIC_IGNORECASE),
               c.w0, c.w1, c.w2, c.w3, c.diacritic_end, c.case_end, c.kana_type,
               M.inline_kana ? c.kana_type + c.kana : nullptr, M.inline_kana ? c.kana_type + c.kana_limit : nullptr,
               c.kana};
    // A paged run has exception pages: the key reader's test of the base folds away.
    if (M.paged && !r.base) __builtin_unreachable();
    return r;
}

template <line_mode M>
[[gnu::always_inline]] inline void end_run(const line_run& r, level_cursors& c) {
    c.w0 = r.w0;
    c.w1 = r.w1;
    c.w2 = r.w2;
    c.w3 = r.w3;
    c.diacritic_end = r.e1;
    c.case_end = r.e2;
    c.kana = M.inline_kana ? static_cast<DWORD>(r.wk - r.kana_type) : r.kana;
}

template <line_mode M>
[[gnu::always_inline]] inline void put_diacritic(line_run& r, BYTE v) {
    if (!M.diacritics) return;
    *r.w1++ = v;
    if (tracks_ends(M)) r.e1 = v > 2 ? r.w1 : r.e1;
}

template <line_mode M>
[[gnu::always_inline]] inline void put_case(line_run& r, BYTE v) {
    *r.w2++ = v;
    if (tracks_ends(M)) r.e2 = v > 2 ? r.w2 : r.e2;
}

// A two-byte weight: member and primary on level 0, the diacritic and case on levels 1 and 2.
template <line_mode M>
[[gnu::always_inline]] inline void put_pair(line_run& r, BYTE m, BYTE u, BYTE t, BYTE cw) {
    r.w0[0] = m;
    r.w0[1] = u;
    r.w0 += 2;
    put_diacritic<M>(r, t);
    put_case<M>(r, cw);
}

// The standard weight (see append_standard): letters of ordinary scripts, and digits not
// weighed as numbers.
template <line_mode M>
[[gnu::always_inline]] inline void line_standard(line_run& r, BYTE m, BYTE u, BYTE t, BYTE cw) {
    if (three_byte_primary_seldom(m, r.three_byte)) {
        r.w0[0] = m;
        r.w0[1] = u;
        r.w0[2] = t;
        r.w0 += 3;
        put_case<M>(r, cw);
        return;
    }
    if (M.linguistic && linguistic_plain(m)) {
        if (r.plain_diacritic) t = 2;
        if (r.plain_case) cw = 2;
    }
    put_pair<M>(r, m, u, t, cw);
}

// A kana, or an iteration or prolonged sound mark that repeats the kana before it; false
// leaves the unit to the weigher step: a mark after anything else, and a kana without room.
template <line_mode M>
[[gnu::always_inline]] inline bool line_kana(line_run& r, level_cursors& c, const WCHAR* s, const WCHAR* at, BYTE u,
                                             BYTE t, BYTE cw) {
    using kana_offsets = inline_kana_offsets<M.diacritics>;
    if (!M.roomy && (M.inline_kana ? r.wk == r.kana_end : r.kana == c.kana_limit)) return false;
    BYTE primary = u, kana_case = cw, repeat = 3;
    if (u < 2) {
        if (at == s) return false;
        const DWORD before = unit_key(r.keys, r.base, at[-1]);
        const BYTE previous = key_primary(before);
        if (key_script(before) != SM_KANA || previous < 2) return false;
        const BYTE previous_case = static_cast<BYTE>(key_case(before) & r.case_mask);
        repeat = static_cast<BYTE>(u + 4);
        if (M.inline_kana) c.repeat_length = static_cast<DWORD>(r.wk - r.kana_type) + 1;
        const kana_weights repeated = repeated_kana(u, previous, previous_case, cw);
        primary = repeated.primary;
        kana_case = repeated.kana_case;
    }
    if (M.inline_kana) {
        // Level 6 holds the case weights until the kana levels are written out.
        *r.wk = kana_case;
        if (M.diacritics) r.wk[kana_offsets::repeat] = repeat;
        ++r.wk;
    } else {
        if (M.diacritics) {
            c.kana_small[r.kana] = static_cast<BYTE>(0xC4 | (kana_case & 0x02));
            c.kana_repeat[r.kana] = repeat;
        }
        r.kana_type[r.kana] = static_cast<BYTE>(0xC4 | (kana_case & 0x20));
        c.kana_width[r.kana] = static_cast<BYTE>(0xC4 | (kana_case & 0x01));
        ++r.kana;
    }
    const auto pair = static_cast<WORD>(SM_KANA_WEIGHT | primary << 8);
    std::memcpy(r.w0, &pair, 2);
    r.w0 += 2;
    put_diacritic<M>(r, r.plain_diacritic ? 2 : t);
    put_case<M>(r, 2);
    return true;
}

// Symbols, and digits not weighed as numbers; false leaves a digit to be weighed as a number.
template <line_mode M>
[[gnu::always_inline]] inline bool line_symbol(line_run& r, BYTE m, BYTE u, BYTE t, BYTE cw) {
    if (m == SM_DIGIT) {
        if (r.flags & SORT_DIGITSASNUMBERS) return false;
        line_standard<M>(r, m, u, t, cw);
    } else if (!(r.flags & NORM_IGNORESYMBOLS)) {
        put_pair<M>(r, m, u, t, cw);
    }
    return true;
}

// Punctuation: a symbol under SORT_STRINGSORT; in word sort its place among the primary
// weights, on level 3 alone. False leaves the unit to the weigher step, without room there.
template <line_mode M>
[[gnu::always_inline]] inline bool line_punctuation(line_run& r, const level_cursors& c, BYTE u, BYTE t, BYTE cw,
                                                    DWORD discarded) {
    if (r.flags & NORM_IGNORESYMBOLS) return true;
    if (r.flags & SORT_STRINGSORT) {
        put_pair<M>(r, SM_PUNCTUATION, u, t, cw);
        return true;
    }
    if (!M.roomy && static_cast<SIZE_T>(c.special_limit - r.w3) < SPECIAL_BYTES) return false;
    const auto place = static_cast<WORD>(~((discarded + static_cast<DWORD>(r.w0 - c.primary)) / 2));
    r.w3[0] = static_cast<BYTE>(place >> 8);
    r.w3[1] = static_cast<BYTE>(place);
    r.w3[2] = u;
    r.w3[3] = static_cast<BYTE>((r.plain_case ? 2 : cw) | (r.plain_diacritic ? 16 : 8 * t));
    r.w3 += 4;
    return true;
}

// A nonspacing mark: its diacritic added to the last one on level 1.
template <line_mode M>
[[gnu::always_inline]] inline void line_nonspacing(line_run& r, const level_cursors& c, BYTE t) {
    if (!M.diacritics) return;
    const BYTE d = r.plain_diacritic ? 2 : t;
    if (r.w1 == c.diacritic) {
        put_diacritic<M>(r, d);
        return;
    }
    const auto sum = static_cast<BYTE>(r.w1[-1] + d);
    r.w1[-1] = sum;
    if (tracks_ends(M)) {
        // A sum that wraps below 3 on the level's last byte above 2 loses the end.
        if (sum > 2) r.e1 = r.w1;
        else if (r.e1 == r.w1) r.e1 = nullptr;
    }
}

// Weighs the units from p towards `stop` that weigh in line; returns where it stopped (at
// `stop`, or at a unit for the weigher step: one that may start a contraction, an expansion,
// a jamo, a four-byte weight, or one that the rule of its class leaves to the step). The
// caller has made sure levels 0 to 2 cannot reach their room before `stop`.
template <line_mode M>
[[gnu::always_inline]] inline DWORD weigh_in_line(const inline_weigher& w, const WCHAR* s, DWORD p, DWORD stop,
                                                  level_cursors& c, DWORD discarded) {
    line_run r = start_run<M>(w, c);
    const BYTE contraction_class = static_cast<BYTE>(w.contraction_bits >> 24);
    const WCHAR* at = s + p;
    const WCHAR* const end = s + stop;
    for (; at != end; ++at) {
        // The key's bytes are read one by one.
        const BYTE* const key = key_entry(r.keys, r.base, *at);
        if (key[3] & contraction_class) break;
        const BYTE m = key[1];
        const BYTE u = key[0];
        const BYTE t = key[2];
        const auto cw = static_cast<BYTE>(key[3] & r.case_mask);
        if (m > SM_DIGIT) {
            line_standard<M>(r, m, u, t, cw);
        } else if (m == SM_KANA) {
            if (!line_kana<M>(r, c, s, at, u, t, cw)) break;
        } else if (m > SM_PUNCTUATION) {
            if (!line_symbol<M>(r, m, u, t, cw)) break;
        } else if (m == SM_PUNCTUATION) {
            if (!line_punctuation<M>(r, c, u, t, cw, discarded)) break;
        } else if (m == SM_NONSPACING) {
            line_nonspacing<M>(r, c, t);
        } else if (m != SM_IGNORABLE) {
            break;
        }
    }
    end_run<M>(r, c);
    return static_cast<DWORD>(at - s);
}

// Weighs in line (see weigh_in_line), in a loop of its own for sorts with exceptions and for
// those without: the first pay for the page table, the others for nothing.
template <bool Diacritics, bool Linguistic, bool Inline, bool Roomy = false>
[[gnu::always_inline]] inline DWORD weigh_units(const inline_weigher& w, const WCHAR* s, DWORD p, DWORD stop,
                                                level_cursors& c, DWORD discarded) {
    constexpr line_mode PAGED{Diacritics, Linguistic, Inline, Roomy, true};
    constexpr line_mode UNPAGED{Diacritics, Linguistic, Inline, Roomy, false};
    if (w.base) return weigh_in_line<PAGED>(w, s, p, stop, c, discarded);
    return weigh_in_line<UNPAGED>(w, s, p, stop, c, discarded);
}

// Lowers `g` to the units that fit in what is left of a level's room at `most` bytes each.
inline void bound_units(DWORD& g, DWORD length, DWORD room, DWORD most) {
    const DWORD r = length < room ? (room - length) / most : 0;
    if (r < g) g = r;
}

// Cursors over the builder's levels, and the units from its present state on that weigh in
// line without levels 0 to 2 reaching their room; 0 when the kana levels have come apart (a
// heap block refused), which leaves every remaining unit to the weigher step.
template <bool Diacritics>
inline DWORD builder_cursors(key_builder& b, DWORD left, level_cursors& c) {
    key_level* l = b.levels;
    DWORD g = left;
    bound_units(g, l[LEVEL_PRIMARY].length, l[LEVEL_PRIMARY].room, MOST_PRIMARY);
    if (Diacritics) bound_units(g, l[LEVEL_DIACRITIC].length, l[LEVEL_DIACRITIC].room, 1);
    bound_units(g, l[LEVEL_CASE].length, l[LEVEL_CASE].room, 1);
    const DWORD kana = l[LEVEL_KANA_TYPE].length;
    DWORD kana_limit = ~0u;
    for (DWORD i = Diacritics ? LEVEL_KANA_SMALL : LEVEL_KANA_TYPE; i <= LEVEL_KANA_WIDTH; ++i) {
        if (l[i].length != kana) return 0;
        kana_limit = lesser(kana_limit, l[i].room > kana ? l[i].room : kana);
    }
    const key_level& special = l[LEVEL_SPECIAL];
    c = {l[LEVEL_PRIMARY].data,
         l[LEVEL_PRIMARY].data + l[LEVEL_PRIMARY].length,
         l[LEVEL_DIACRITIC].data,
         l[LEVEL_DIACRITIC].data + l[LEVEL_DIACRITIC].length,
         l[LEVEL_CASE].data,
         l[LEVEL_CASE].data + l[LEVEL_CASE].length,
         special.data,
         special.data + special.length,
         special.data + (special.room > special.length ? special.room : special.length),
         l[LEVEL_KANA_SMALL].data,
         l[LEVEL_KANA_REPEAT].data,
         l[LEVEL_KANA_TYPE].data,
         l[LEVEL_KANA_WIDTH].data,
         kana,
         kana_limit,
         0,
         nullptr,
         nullptr};
    return g;
}

template <bool Diacritics>
inline void store_cursors(key_builder& b, const level_cursors& c) {
    key_level* l = b.levels;
    l[LEVEL_PRIMARY].length = static_cast<DWORD>(c.w0 - c.primary);
    if (Diacritics) l[LEVEL_DIACRITIC].length = static_cast<DWORD>(c.w1 - c.diacritic);
    l[LEVEL_CASE].length = static_cast<DWORD>(c.w2 - c.case_level);
    l[LEVEL_SPECIAL].length = static_cast<DWORD>(c.w3 - c.special);
    if (Diacritics) l[LEVEL_KANA_SMALL].length = l[LEVEL_KANA_REPEAT].length = c.kana;
    l[LEVEL_KANA_TYPE].length = l[LEVEL_KANA_WIDTH].length = c.kana;
}

// Weighs the rest of the input, from p, through the key builder.
template <bool Diacritics>
[[gnu::noinline]] void weigh_rest(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, key_builder& b) {
    const inline_weigher w{c.table->keys,
                          c.exception_base,
                          c.contractions ? KEY_CONTRACTION_BITS : 0,
                          c.case_mask,
                          c.flags,
                          (c.sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0};
    for (;;) {
        p += weigh_step(c, s, n, p, b);
        level_cursors cursors;
        DWORD g;
        while (p < n && (g = builder_cursors<Diacritics>(b, n - p, cursors)) != 0) {
            const DWORD stop = p + g;
            p = weigh_units<Diacritics, true, false>(w, s, p, stop, cursors, b.discarded);
            store_cursors<Diacritics>(b, cursors);
            if (p != stop) break;
        }
        if (p >= n) return;
    }
}

inline void reverse(BYTE* data, DWORD n) {
    for (DWORD i = 0, j = n; i + 1 < j; ++i, --j) {
        const BYTE t = data[i];
        data[i] = data[j - 1];
        data[j - 1] = t;
    }
}

// Swaps the bytes of n in pairs; an odd last byte stays.
inline void reverse_pairs(BYTE* data, ULONGLONG n) {
    ULONGLONG i = 0;
    for (; i + 8 <= n; i += 8) {
        const ULONGLONG x = load8(data + i);
        store8(data + i, ((x & 0x00FF00FF00FF00FFULL) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFULL));
    }
    for (; i + 1 < n; i += 2) {
        const BYTE t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
}

// The key size of finalized levels, with the kana levels when `kana`.
inline ULONGLONG key_size(const key_piece (&v)[LEVEL_COUNT], bool kana) {
    ULONGLONG total = 5ULL + v[LEVEL_PRIMARY].length + v[LEVEL_DIACRITIC].length + v[LEVEL_CASE].length +
                      v[LEVEL_SPECIAL].length;
    if (kana)
        total += 4ULL + v[LEVEL_KANA_SMALL].length + v[LEVEL_KANA_REPEAT].length + v[LEVEL_KANA_TYPE].length +
                 v[LEVEL_KANA_WIDTH].length;
    return total;
}

// Writes the key of finalized levels (see write_sort_key).
[[gnu::noinline]] int write_pieces(const key_piece (&v)[LEVEL_COUNT], bool kana, ULONGLONG total, DWORD flags,
                                   BYTE* destination, DWORD destination_length) {
    if (!destination_length) {
        if (total > 0x7FFFFFFF) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<int>(total);
    }
    struct key_part {
        const key_piece* piece;  // null: the terminator alone
        BYTE terminator;
    };
    key_part parts[9];
    DWORD count = 0;
    parts[count++] = {&v[LEVEL_PRIMARY], 0x01};
    parts[count++] = {&v[LEVEL_DIACRITIC], 0x01};
    parts[count++] = {&v[LEVEL_CASE], 0x01};
    if (kana) {
        parts[count++] = {&v[LEVEL_KANA_SMALL], 0xFF};
        parts[count++] = {&v[LEVEL_KANA_REPEAT], 0x02};
        parts[count++] = {&v[LEVEL_KANA_TYPE], 0xFF};
        parts[count++] = {&v[LEVEL_KANA_WIDTH], 0xFF};
    }
    parts[count++] = {nullptr, 0x01};
    parts[count++] = {&v[LEVEL_SPECIAL], 0x00};
    if (total > destination_length) {
        // Only the pieces that fit whole are written.
        ULONGLONG at = 0;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD length = parts[i].piece ? parts[i].piece->length : 0;
            const ULONGLONG end = at + length + 1;
            if (end <= destination_length) {
                if (length) copy_piece(destination + at, *parts[i].piece);
                destination[at + length] = parts[i].terminator;
            }
            at = end;
        }
        // The swap covers the whole destination, what was left as it was included.
        if (flags & LCMAP_BYTEREV) reverse_pairs(destination, destination_length);
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    BYTE* d = destination;
    for (DWORD i = 0; i < count; ++i) {
        if (const key_piece* piece = parts[i].piece) {
            copy_piece(d, *piece);
            d += piece->length;
        }
        *d++ = parts[i].terminator;
    }
    if (flags & LCMAP_BYTEREV) reverse_pairs(destination, total);
    return static_cast<int>(total);
}

// Finalizes the builder's levels and writes the key.
[[gnu::noinline]] int write_builder(key_builder& b, DWORD sort_flags, DWORD flags, BYTE* destination,
                                    DWORD destination_length) {
    key_piece v[LEVEL_COUNT];
    for (DWORD i = 0; i < LEVEL_COUNT; ++i) v[i] = {b.levels[i].data, b.levels[i].length};
    // Heap blocks hold at least their inline part's bytes, so 8 bytes are readable wherever a
    // level is shorter than that.
    if (sort_flags & SORT_FLAG_REVERSE_DIACRITICS) reverse(v[LEVEL_DIACRITIC].data, v[LEVEL_DIACRITIC].length);
    v[LEVEL_DIACRITIC].length = trimmed_low(v[LEVEL_DIACRITIC].data, v[LEVEL_DIACRITIC].length);
    v[LEVEL_CASE].length = trimmed_low(v[LEVEL_CASE].data, v[LEVEL_CASE].length);
    const bool kana = v[LEVEL_KANA_TYPE].length != 0;
    if (kana) {
        v[LEVEL_KANA_SMALL].length = trimmed_value(v[LEVEL_KANA_SMALL].data, v[LEVEL_KANA_SMALL].length, 0xC6);
        v[LEVEL_KANA_REPEAT].length = trimmed_value(v[LEVEL_KANA_REPEAT].data, v[LEVEL_KANA_REPEAT].length, 0x03);
        v[LEVEL_KANA_TYPE].length = trimmed_value(v[LEVEL_KANA_TYPE].data, v[LEVEL_KANA_TYPE].length, 0xE4);
        v[LEVEL_KANA_WIDTH].length = trimmed_value(v[LEVEL_KANA_WIDTH].data, v[LEVEL_KANA_WIDTH].length, 0xC5);
    }
    return write_pieces(v, kana, key_size(v, kana), flags, destination, destination_length);
}

// Levels 4, 6 and 7 of the in-line kana from their case weights, which level 6 holds.
template <bool Diacritics>
inline void expand_kana(BYTE* kana_type, DWORD kana) {
    using kana_offsets = inline_kana_offsets<Diacritics>;
    BYTE* const small = Diacritics ? kana_type + kana_offsets::small : nullptr;
    BYTE* const width = kana_type + kana_offsets::width;
    for (DWORD i = 0; i < kana; ++i) {
        const BYTE cw = kana_type[i];
        if (Diacritics) small[i] = static_cast<BYTE>(0xC4 | (cw & 0x02));
        width[i] = static_cast<BYTE>(0xC4 | (cw & 0x01));
        kana_type[i] = static_cast<BYTE>(0xC4 | (cw & 0x20));
    }
}

// The bytes up to the last nonzero one of a word read from memory.
inline DWORD bytes_through_last(ULONGLONG flagged) {
    return flagged ? static_cast<DWORD>((63 - __builtin_clzll(flagged)) >> 3) + 1 : 0;
}

// The length of a kana level whose bytes are 0xC4 plus the case weight's `bit`, without the
// trailing bytes that have the bit; from the case weights kana_case[0, n), 8 bytes readable.
inline DWORD kana_length(const BYTE* kana_case, DWORD n, BYTE bit) {
    return trimmed(kana_case, n, [bit](ULONGLONG x) { return ~x & (0x0101010101010101ULL * bit); });
}

// The in-line key is put together in whole blocks in a buffer of its own: each level lies in
// its inline part, there are at most nine terminators, and a block runs at most 15 bytes past
// its piece.
constexpr DWORD INLINE_KEY_ROOM = PRIMARY_INLINE_LARGE + SHARED_INLINE + KANA_INLINE + 9 + 16;

// Copies data[0, n) to d in whole blocks; returns the end of the copy.
template <DWORD Block = 16>
inline BYTE* put_blocks(BYTE* d, const BYTE* data, DWORD n) {
    for (DWORD i = 0; i < n; i += Block) std::memcpy(d + i, data + i, Block);
    return d + n;
}

// Writes the n bytes of the kana level made from the case weights' `bit` to d, in 8-byte blocks.
inline BYTE* put_kana(BYTE* d, const BYTE* kana_case, DWORD n, BYTE bit) {
    const ULONGLONG bits = 0x0101010101010101ULL * bit;
    for (DWORD i = 0; i < n; i += 8) store8(d + i, (load8(kana_case + i) & bits) | 0xC4C4C4C4C4C4C4C4ULL);
    return d + n;
}

// Copies an in-line key put together in `key` to the destination, which already holds its
// first `done` bytes, and reverses the key in pairs with LCMAP_BYTEREV.
inline int finish_inline(BYTE* key, DWORD total, DWORD done, DWORD flags, BYTE* destination) {
    if (done == 0) {
        if (flags & LCMAP_BYTEREV) reverse_pairs(key, total);
        // No piece of an in-line key reaches 256 bytes: none goes to the host copy service.
        if (total < HOST_COPY_THRESHOLD) copy_short(destination, key, total);
        else std::memcpy(destination, key, total);
        return static_cast<int>(total);
    }
    if (done < total) copy_short(destination + done, key + done, total - done);
    if (flags & LCMAP_BYTEREV) reverse_pairs(destination, total);
    return static_cast<int>(total);
}

// Finalizes the levels of the in-line weighing and writes the key, which is put together in
// `key`, where level 0 already is. The other levels are in their inline parts, each readable
// in whole blocks over the bytes of its level.
template <bool Diacritics>
[[gnu::always_inline]] inline int write_inline(level_cursors& c, BYTE* key, DWORD sort_flags, DWORD flags,
                                               BYTE* destination,
                                               DWORD destination_length) {
    using kana_offsets = inline_kana_offsets<Diacritics>;
    const auto primary = static_cast<DWORD>(c.w0 - c.primary);
    DWORD diacritic = 0;
    if (Diacritics) {
        diacritic = static_cast<DWORD>(c.w1 - c.diacritic);
        if (sort_flags & SORT_FLAG_REVERSE_DIACRITICS) {
            reverse(c.diacritic, diacritic);
            diacritic = trimmed_low(c.diacritic, diacritic);
        } else if (c.diacritic_end) {
            diacritic = static_cast<DWORD>(c.diacritic_end - c.diacritic);
        } else {
            diacritic = trimmed_low(c.diacritic, diacritic);
        }
    }
    const DWORD case_length = c.case_end ? static_cast<DWORD>(c.case_end - c.case_level)
                                         : trimmed_low(c.case_level, static_cast<DWORD>(c.w2 - c.case_level));
    const auto special = static_cast<DWORD>(c.w3 - c.special);
    DWORD total = 5 + primary + diacritic + case_length + special;
    const DWORD kana = c.kana;
    BYTE* const kana_case = c.kana_type;
    DWORD small = 0, repeat = 0, type = 0, width = 0;
    if (kana > 8) {
        if (Diacritics) {
            small = kana_length(kana_case, kana, 0x02);
            repeat = c.repeat_length;
        }
        type = kana_length(kana_case, kana, 0x20);
        width = kana_length(kana_case, kana, 0x01);
        total += 4 + small + repeat + type + width;
    } else if (kana) {
        // One word of case weights gives the three levels made from them.
        const ULONGLONG lanes = kana == 8 ? ~0ULL : (1ULL << (8 * kana)) - 1;
        const ULONGLONG clear = ~load8(kana_case) & lanes;
        if (Diacritics) {
            small = bytes_through_last(clear & 0x0202020202020202ULL);
            repeat = c.repeat_length;
        }
        type = bytes_through_last(clear & 0x2020202020202020ULL);
        width = bytes_through_last(clear & 0x0101010101010101ULL);
        total += 4 + small + repeat + type + width;
    }
    if (!destination_length) return static_cast<int>(total);
    if (total > destination_length) {
        expand_kana<Diacritics>(kana_case, kana);
        key_piece v[LEVEL_COUNT] = {
            {c.primary, primary},
            {c.diacritic, diacritic},
            {c.case_level, case_length},
            {c.special, special},
            {Diacritics ? kana_case + kana_offsets::small : nullptr, small},
            {Diacritics ? kana_case + kana_offsets::repeat : nullptr, repeat},
            {kana_case, type},
            {kana_case + kana_offsets::width, width},
        };
        return write_pieces(v, kana != 0, total, flags, destination, destination_length);
    }
    // Level 0 was weighed in place, at the start of the key: in `key`, or at the destination
    // (see write_key). There the other pieces follow it when the 16 bytes past the key, which
    // their blocks may overrun, can be kept and put back.
    const DWORD weighed_out = c.primary == destination ? primary : 0;
    const bool direct = weighed_out && destination_length - total >= 16;
    BYTE* const out = direct ? destination : key;
    BYTE past[16];
    if (direct) std::memcpy(past, destination + total, 16);
    const DWORD done = direct ? total : weighed_out;
    BYTE* d = out + primary;
    if ((diacritic | case_length | special) < 16 && kana <= 8) {
        // Short pieces: one block each.
        *d++ = 0x01;
        if (Diacritics) std::memcpy(d, c.diacritic, 16);
        d += diacritic;
        *d++ = 0x01;
        std::memcpy(d, c.case_level, 16);
        d += case_length;
        *d++ = 0x01;
        if (kana) {
            const ULONGLONG cases = load8(kana_case);
            if (Diacritics) store8(d, (cases & 0x0202020202020202ULL) | 0xC4C4C4C4C4C4C4C4ULL);
            d += small;
            *d++ = 0xFF;
            if (Diacritics) std::memcpy(d, kana_case + kana_offsets::repeat, 8);
            d += repeat;
            *d++ = 0x02;
            store8(d, (cases & 0x2020202020202020ULL) | 0xC4C4C4C4C4C4C4C4ULL);
            d += type;
            *d++ = 0xFF;
            store8(d, (cases & 0x0101010101010101ULL) | 0xC4C4C4C4C4C4C4C4ULL);
            d += width;
            *d++ = 0xFF;
        }
        *d++ = 0x01;
        std::memcpy(d, c.special, 16);
        d += special;
        *d = 0x00;
    } else {
        *d++ = 0x01;
        if (Diacritics) d = put_blocks(d, c.diacritic, diacritic);
        *d++ = 0x01;
        d = put_blocks(d, c.case_level, case_length);
        *d++ = 0x01;
        if (kana) {
            if (Diacritics) d = put_kana(d, kana_case, small, 0x02);
            *d++ = 0xFF;
            if (Diacritics) d = put_blocks<8>(d, kana_case + kana_offsets::repeat, repeat);
            *d++ = 0x02;
            d = put_kana(d, kana_case, type, 0x20);
            *d++ = 0xFF;
            d = put_kana(d, kana_case, width, 0x01);
            *d++ = 0xFF;
        }
        *d++ = 0x01;
        d = put_blocks(d, c.special, special);
        *d = 0x00;
    }
    if (direct) std::memcpy(destination + total, past, 16);
    return finish_inline(key, total, done, flags, destination);
}

// Whether level 0 is weighed straight into the destination, which saves reading it back:
// when the destination has room for all that level can hold, so that level 0 is written
// there whatever follows it, and does not overlap the source, which is still being read.
inline bool weighs_in_destination(const WCHAR* s, DWORD n, const BYTE* destination, DWORD destination_length) {
    if (destination_length / PRIMARY_BYTES_PER_UNIT <= n) return false;
    const auto d = reinterpret_cast<ULONG_PTR>(destination), from = reinterpret_cast<ULONG_PTR>(s);
    return d + destination_length <= from || d >= from + sizeof(WCHAR) * ULONG_PTR{n};
}

template <bool Diacritics, bool Linguistic>
int write_key(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
              DWORD destination_length) {
    const sort_sections& table = collation_table();
    const DWORD sort_flags = read_u32(sort + sort_field::FLAGS);
    // NORM_IGNORECASE clears the letter case bits 0x18, NORM_IGNOREKANATYPE (bit 16) the kana
    // type bit 0x20 and NORM_IGNOREWIDTH (bit 17) the width bit 0x01.
    static_assert(NORM_IGNORECASE == 1 && NORM_IGNOREKANATYPE == 1u << 16 && NORM_IGNOREWIDTH == 1u << 17);
    static constexpr BYTE case_masks[8] = {0x3F, 0x27, 0x1F, 0x07, 0x3E, 0x26, 0x1E, 0x06};
    const DWORD case_mask = case_masks[(flags & NORM_IGNORECASE) | ((flags >> 15) & 6)];
    const DWORD base = (flags & NORM_LINGUISTIC_CASING) ? sort_exception_base(sort, true)
                                                         : read_u32(sort + sort_field::EXCEPTION_BASE);
    // The contraction table itself is looked up only when a unit may start a contraction.
    const inline_weigher w{table.keys, base,
                          has_contraction_table(sort) ? KEY_CONTRACTION_BITS : 0,
                          case_mask, flags, (sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0};

    // Levels 0 to 2 take at most 3, 1 and 1 bytes a unit, so a first run of up to 85 units
    // leaves them in their inline parts and within their capacities (8, 3 and 3 bytes a unit).
    key_storage<PRIMARY_INLINE_LARGE> storage;
    BYTE key[INLINE_KEY_ROOM];
    level_cursors cursors;
    cursors.primary = cursors.w0 = weighs_in_destination(s, n, destination, destination_length) ? destination : key;
    if (Diacritics) {
        cursors.diacritic = cursors.w1 = storage.shared;
        cursors.case_level = cursors.w2 = storage.shared + SHARED_THIRD;
        cursors.special = cursors.w3 = storage.shared + 2 * SHARED_THIRD;
        cursors.special_limit = cursors.special + lesser(SHARED_THIRD, 4 * n);
        cursors.kana_type = storage.kana + 2 * KANA_QUARTER;
        cursors.kana_limit = lesser(KANA_QUARTER, n);
    } else {
        cursors.diacritic = cursors.w1 = nullptr;
        cursors.case_level = cursors.w2 = storage.shared;
        cursors.special = cursors.w3 = storage.shared + SHARED_HALF;
        cursors.special_limit = cursors.special + lesser(SHARED_HALF, 4 * n);
        cursors.kana_type = storage.kana;
        cursors.kana_limit = lesser(KANA_HALF, n);
    }
    cursors.kana = 0;
    cursors.repeat_length = 0;
    // An input short enough for its kana and special levels to hold a kana or a punctuation
    // unit for every unit needs no check of their room.
    const DWORD kana_part = Diacritics ? KANA_QUARTER : KANA_HALF;
    const DWORD special_part = Diacritics ? SHARED_THIRD : SHARED_HALF;
    const bool roomy = n <= kana_part && SPECIAL_BYTES * n <= special_part;
    cursors.diacritic_end = roomy ? cursors.diacritic : nullptr;
    cursors.case_end = roomy ? cursors.case_level : nullptr;
    const DWORD p = roomy ? weigh_units<Diacritics, Linguistic, true, true>(w, s, 0, n, cursors, 0)
                          : weigh_units<Diacritics, Linguistic, true>(
                                w, s, 0, lesser(n, PRIMARY_INLINE_LARGE / MOST_PRIMARY), cursors, 0);

    if (p != n) {
        // The rest goes through the key builder, over the same inline parts.
        expand_kana<Diacritics>(cursors.kana_type, cursors.kana);
        const auto primary = static_cast<DWORD>(cursors.w0 - cursors.primary);
        copy_short(storage.primary, cursors.primary, primary);
        cursors.primary = storage.primary;
        cursors.w0 = storage.primary + primary;
        weigh_context c;
        init_weigh_context(c, sort, flags, weigh_mode::sort_key);
        key_builder b;
        init_builder(b, n, flags, storage);
        store_cursors<Diacritics>(b, cursors);
        weigh_rest<Diacritics>(c, s, n, p, b);
        return write_builder(b, sort_flags, flags, destination, destination_length);
    }
    return write_inline<Diacritics>(cursors, key, sort_flags, flags, destination, destination_length);
}

template <bool Diacritics>
inline int write_key_for(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
                         DWORD destination_length) {
    if (flags & (LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC))
        return write_key<Diacritics, true>(sort, flags, s, n, destination, destination_length);
    return write_key<Diacritics, false>(sort, flags, s, n, destination, destination_length);
}

}  // namespace

int write_sort_key(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
                   DWORD destination_length) {
    if (flags & NORM_IGNORENONSPACE) return write_key_for<false>(sort, flags, s, n, destination, destination_length);
    return write_key_for<true>(sort, flags, s, n, destination, destination_length);
}

}  // namespace velmora::nls
