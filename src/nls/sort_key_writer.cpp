// The sort key writer: weighs the source into the levels, finalizes them and writes them out
// in the key layout.
//
// Most units of most text weigh in line: a letter of an ordinary script, a kana, a symbol, a
// punctuation unit, an ignorable unit or a nonspacing mark that starts no contraction. Those
// are written through cursors held in registers, over runs of units that cannot fill any
// level's room (its inline part, or its capacity), so that they need no check per byte. The
// first such run starts on the inline buffers alone; the key builder is set up only when a
// unit needs the weigher step or a level may outgrow its inline part. From then on the step
// moves a level to the heap, or drops bytes at its capacity, exactly as everywhere else.
#include <cstring>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation_internal.h"

namespace velmora::nls {

namespace {

constexpr BYTE SM_IGNORABLE = 0, SM_NONSPACING = 1, SM_KANA = 3, SM_PUNCTUATION = 6, SM_DIGIT = 13;
constexpr DWORD k_host_copy_threshold = 256;
// Most bytes one unit weighed in line adds to level 0 and to level 3 (one to any other).
constexpr DWORD k_most_primary = 3, k_most_special = 4;

// The inline parts as init_builder lays them out: levels 1 to 3 in thirds of the shared
// buffer and the kana levels in quarters of theirs, or, without level 1, levels 2 and 3 in
// halves and levels 6 and 7 in halves.
constexpr DWORD k_shared_third = SHARED_INLINE / 3, k_kana_quarter = KANA_INLINE / 4;
constexpr DWORD k_shared_half = SHARED_INLINE / 2, k_kana_half = KANA_INLINE / 2;

inline ULONGLONG load8(const BYTE* p) {
    ULONGLONG v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(BYTE* p, ULONGLONG v) { std::memcpy(p, &v, 8); }

constexpr ULONGLONG k_low7 = 0x7F7F7F7F7F7F7F7FULL, k_high = 0x8080808080808080ULL;

// Per byte of x: 0x80 when the byte is above 2, else 0.
inline ULONGLONG above_two(ULONGLONG x) { return (((x & k_low7) + 0x7D7D7D7D7D7D7D7DULL) | x) & k_high; }
// Per byte of x: 0x80 when the byte differs from `value`, else 0.
inline ULONGLONG differs(ULONGLONG x, BYTE value) {
    const ULONGLONG y = x ^ (0x0101010101010101ULL * value);
    return (((y & k_low7) + k_low7) | y) & k_high;
}

// The length of data[0, n) without the trailing bytes that `mark` leaves unflagged (it gives
// 0x80 per byte that counts). A level shorter than 8 bytes lies in its inline part, of which 8
// bytes are readable; the bytes past its length are masked off.
template <typename Mark>
inline DWORD trimmed(const BYTE* data, DWORD n, Mark mark) {
    while (n >= 8) {
        if (const ULONGLONG t = mark(load8(data + n - 8))) return n - static_cast<DWORD>(__builtin_clzll(t) >> 3);
        n -= 8;
    }
    if (n == 0) return 0;
    const ULONGLONG t = mark(load8(data)) & ((1ULL << (8 * n)) - 1);
    return t ? 8 - static_cast<DWORD>(__builtin_clzll(t) >> 3) : 0;
}

// Copies fewer than 256 bytes in a few fixed-size moves rather than a call.
inline void copy_short(BYTE* destination, const BYTE* source, DWORD n) {
    if (n >= 16) {
        for (DWORD i = 0; i + 16 < n; i += 16) std::memcpy(destination + i, source + i, 16);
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
struct Piece {
    BYTE* data;
    DWORD length;
};

inline void copy_piece(BYTE* destination, Piece p) {
    if (p.length >= k_host_copy_threshold) copy_collation_bytes(destination, p.data, p.length);
    else copy_short(destination, p.data, p.length);
}

// What the in-line weighing reads of the request.
struct InlineWeigher {
    const BYTE* keys;
    DWORD base;
    DWORD contraction_bits;  // the contraction class bits when the sort has contractions, else 0
    DWORD case_mask;
    bool three_byte;
    bool linguistic;  // LINGUISTIC_IGNORECASE or LINGUISTIC_IGNOREDIACRITIC
    bool plain_diacritic;
    bool plain_case;
    bool ignore_symbols;
    bool word_sort;
    bool numbers;
};

InlineWeigher inline_weigher(const SortTable& t, DWORD base, DWORD sort_flags, DWORD flags, BYTE case_mask,
                             bool contractions) {
    return {t.keys,
            base,
            contractions ? 0xC0000000 : 0,
            case_mask,
            (sort_flags & SORT_FLAG_THREE_BYTE_PRIMARY) != 0,
            (flags & (LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC)) != 0,
            (flags & LINGUISTIC_IGNOREDIACRITIC) != 0,
            (flags & LINGUISTIC_IGNORECASE) != 0,
            (flags & NORM_IGNORESYMBOLS) != 0,
            (flags & SORT_STRINGSORT) == 0,
            (flags & SORT_DIGITSASNUMBERS) != 0};
}

// Write positions in the levels. The four kana levels always hold the same number of bytes
// here, `kana`; without diacritics levels 1, 4 and 5 are not written.
struct Cursors {
    BYTE* primary;
    BYTE* w0;
    BYTE* diacritic;
    BYTE* w1;
    BYTE* case_level;
    BYTE* w2;
    BYTE* special;
    BYTE* w3;
    BYTE* kana_small;
    BYTE* kana_repeat;
    BYTE* kana_type;
    BYTE* kana_width;
    DWORD kana;
};

// Weighs the units from p towards `stop` that weigh in line; returns where it stopped (at
// `stop`, or at a unit for the weigher step). The caller has made sure no level reaches its
// room before `stop`.
template <bool Diacritics>
[[gnu::always_inline]] inline DWORD weigh_in_line(const InlineWeigher& w, const WCHAR* s, DWORD p, DWORD stop,
                                                  Cursors& c, DWORD discarded) {
    BYTE* w0 = c.w0;
    BYTE* w1 = c.w1;
    BYTE* w2 = c.w2;
    BYTE* w3 = c.w3;
    DWORD kana = c.kana;
    for (; p < stop; ++p) {
        const WCHAR unit = s[p];
        DWORD index = unit;
        if (w.base) index = read_u32(w.keys + 4 * static_cast<SIZE_T>(w.base + (unit >> 8))) + (unit & 0xFF);
        const DWORD k = read_u32(w.keys + 4 * static_cast<SIZE_T>(index));
        if (k & w.contraction_bits) break;
        const BYTE m = key_script(k);
        const BYTE u = key_primary(k);
        BYTE t = key_diacritic(k);
        BYTE cw = static_cast<BYTE>((k >> 24) & w.case_mask);
        if (m > SM_DIGIT || (m == SM_DIGIT && !w.numbers)) {
            w0[0] = m;
            w0[1] = u;
            if (m >= 0xA9 && (m <= 0xAF || (w.three_byte && m >= 0xC0 && m <= 0xEF))) {
                w0[2] = t;
                w0 += 3;
            } else {
                w0 += 2;
                if (w.linguistic && m < 42 && m != 40) {
                    if (w.plain_diacritic) t = 2;
                    if (w.plain_case) cw = 2;
                }
                if (Diacritics) *w1++ = t;
            }
            *w2++ = cw;
        } else if (m == SM_KANA) {
            if (u < 2) break;  // an iteration or prolonged sound mark
            if (Diacritics) {
                c.kana_small[kana] = static_cast<BYTE>(0xC4 | (cw & 0x02));
                c.kana_repeat[kana] = 3;
            }
            c.kana_type[kana] = static_cast<BYTE>(0xC4 | (cw & 0x20));
            c.kana_width[kana] = static_cast<BYTE>(0xC4 | (cw & 0x01));
            ++kana;
            w0[0] = 0x22;
            w0[1] = u;
            w0 += 2;
            if (Diacritics) *w1++ = w.plain_diacritic ? 2 : t;
            *w2++ = 2;
        } else if (m > SM_PUNCTUATION && m < SM_DIGIT) {
            if (w.ignore_symbols) continue;
            w0[0] = m;
            w0[1] = u;
            w0 += 2;
            if (Diacritics) *w1++ = t;
            *w2++ = cw;
        } else if (m == SM_PUNCTUATION) {
            if (w.ignore_symbols) continue;
            if (w.word_sort) {
                const auto place = static_cast<WORD>(~((discarded + static_cast<DWORD>(w0 - c.primary)) / 2));
                w3[0] = static_cast<BYTE>(place >> 8);
                w3[1] = static_cast<BYTE>(place);
                w3[2] = u;
                w3[3] = static_cast<BYTE>((w.plain_case ? 2 : cw) | (w.plain_diacritic ? 16 : 8 * t));
                w3 += 4;
            } else {
                w0[0] = m;
                w0[1] = u;
                w0 += 2;
                if (Diacritics) *w1++ = t;
                *w2++ = cw;
            }
        } else if (m == SM_IGNORABLE) {
            continue;
        } else if (m == SM_NONSPACING) {
            if (Diacritics) {
                const BYTE d = w.plain_diacritic ? 2 : t;
                if (w1 != c.diacritic) w1[-1] = static_cast<BYTE>(w1[-1] + d);
                else *w1++ = d;
            }
        } else {
            break;
        }
    }
    c.w0 = w0;
    c.w1 = w1;
    c.w2 = w2;
    c.w3 = w3;
    c.kana = kana;
    return p;
}

// Lowers `g` to the units that fit in what is left of a level's room at `most` bytes each.
inline void bound_units(DWORD& g, DWORD length, DWORD room, DWORD most) {
    const DWORD r = length < room ? (room - length) / most : 0;
    if (r < g) g = r;
}

// The units of an input of n units that weigh in line from the start on the inline parts.
template <bool Diacritics>
inline DWORD first_run(DWORD n) {
    auto room = [](DWORD inline_size, DWORD capacity) { return inline_size < capacity ? inline_size : capacity; };
    DWORD g = n;
    bound_units(g, 0, room(PRIMARY_INLINE_LARGE, 8 * n), k_most_primary);
    if (Diacritics) {
        bound_units(g, 0, room(k_shared_third, 3 * n), 1);
        bound_units(g, 0, room(k_shared_third, 3 * n), 1);
        bound_units(g, 0, room(k_shared_third, 4 * n), k_most_special);
        bound_units(g, 0, room(k_kana_quarter, n), 1);
    } else {
        bound_units(g, 0, room(k_shared_half, 3 * n), 1);
        bound_units(g, 0, room(k_shared_half, 4 * n), k_most_special);
        bound_units(g, 0, room(k_kana_half, n), 1);
    }
    return g;
}

// The units from the builder's present state on that weigh in line without any level
// reaching its room; 0 when the kana levels have come apart (a heap block refused), which
// leaves every remaining unit to the weigher step.
template <bool Diacritics>
inline DWORD units_with_room(const KeyBuilder& b, DWORD left) {
    const Level* l = b.levels;
    DWORD g = left;
    bound_units(g, l[LEVEL_PRIMARY].length, l[LEVEL_PRIMARY].room, k_most_primary);
    if (Diacritics) bound_units(g, l[LEVEL_DIACRITIC].length, l[LEVEL_DIACRITIC].room, 1);
    bound_units(g, l[LEVEL_CASE].length, l[LEVEL_CASE].room, 1);
    bound_units(g, l[LEVEL_SPECIAL].length, l[LEVEL_SPECIAL].room, k_most_special);
    const DWORD first = Diacritics ? LEVEL_KANA_SMALL : LEVEL_KANA_TYPE;
    for (DWORD i = first; i <= LEVEL_KANA_WIDTH; ++i) {
        if (l[i].length != l[LEVEL_KANA_TYPE].length) return 0;
        bound_units(g, l[i].length, l[i].room, 1);
    }
    return g;
}

inline Cursors cursors_of(KeyBuilder& b) {
    Level* l = b.levels;
    return {l[LEVEL_PRIMARY].data,    l[LEVEL_PRIMARY].data + l[LEVEL_PRIMARY].length,
            l[LEVEL_DIACRITIC].data,  l[LEVEL_DIACRITIC].data + l[LEVEL_DIACRITIC].length,
            l[LEVEL_CASE].data,       l[LEVEL_CASE].data + l[LEVEL_CASE].length,
            l[LEVEL_SPECIAL].data,    l[LEVEL_SPECIAL].data + l[LEVEL_SPECIAL].length,
            l[LEVEL_KANA_SMALL].data, l[LEVEL_KANA_REPEAT].data,
            l[LEVEL_KANA_TYPE].data,  l[LEVEL_KANA_WIDTH].data,
            l[LEVEL_KANA_TYPE].length};
}

template <bool Diacritics>
inline void store_cursors(KeyBuilder& b, const Cursors& c) {
    Level* l = b.levels;
    l[LEVEL_PRIMARY].length = static_cast<DWORD>(c.w0 - c.primary);
    if (Diacritics) l[LEVEL_DIACRITIC].length = static_cast<DWORD>(c.w1 - c.diacritic);
    l[LEVEL_CASE].length = static_cast<DWORD>(c.w2 - c.case_level);
    l[LEVEL_SPECIAL].length = static_cast<DWORD>(c.w3 - c.special);
    if (Diacritics) l[LEVEL_KANA_SMALL].length = l[LEVEL_KANA_REPEAT].length = c.kana;
    l[LEVEL_KANA_TYPE].length = l[LEVEL_KANA_WIDTH].length = c.kana;
}

// Weighs the rest of the input, from p, through the key builder.
template <bool Diacritics>
void weigh_rest(const WeighContext& c, const WCHAR* s, DWORD n, DWORD p, KeyBuilder& b) {
    const InlineWeigher w =
        inline_weigher(*c.table, c.exception_base, c.sort_flags, c.flags, c.case_mask, c.contractions != nullptr);
    for (;;) {
        p += weigh_step(c, s, n, p, b);
        DWORD g;
        while (p < n && (g = units_with_room<Diacritics>(b, n - p)) != 0) {
            Cursors cursors = cursors_of(b);
            const DWORD stop = p + g;
            p = weigh_in_line<Diacritics>(w, s, p, stop, cursors, b.discarded);
            store_cursors<Diacritics>(b, cursors);
            if (p != stop) break;
        }
        if (p >= n) return;
    }
}

// Finalizes the levels and writes the key; see write_sort_key.
int write_levels(Piece (&v)[LEVEL_COUNT], DWORD sort_flags, DWORD flags, BYTE* destination,
                 DWORD destination_length) {
    Piece& diacritics = v[LEVEL_DIACRITIC];
    if (sort_flags & SORT_FLAG_REVERSE_DIACRITICS) {
        BYTE* d = diacritics.data;
        for (DWORD i = 0, j = diacritics.length; i + 1 < j; ++i, --j) {
            const BYTE t = d[i];
            d[i] = d[j - 1];
            d[j - 1] = t;
        }
    }
    diacritics.length = trimmed(diacritics.data, diacritics.length, above_two);
    v[LEVEL_CASE].length = trimmed(v[LEVEL_CASE].data, v[LEVEL_CASE].length, above_two);
    const bool kana = v[LEVEL_KANA_TYPE].length != 0;
    ULONGLONG total = 5ULL + v[LEVEL_PRIMARY].length + v[LEVEL_DIACRITIC].length + v[LEVEL_CASE].length +
                      v[LEVEL_SPECIAL].length;
    if (kana) {
        constexpr BYTE insignificant[4] = {0xC6, 0x03, 0xE4, 0xC5};
        for (DWORD i = 0; i < 4; ++i) {
            Piece& k = v[LEVEL_KANA_SMALL + i];
            const BYTE value = insignificant[i];
            k.length = trimmed(k.data, k.length, [value](ULONGLONG x) { return differs(x, value); });
            total += k.length + 1;
        }
    }
    if (!destination_length) {
        if (total > 0x7FFFFFFF) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(total);
    }
    if (total > destination_length) {
        // Only the pieces that fit whole are written.
        struct Part {
            const Piece* piece;  // null: the terminator alone
            BYTE terminator;
        };
        Part parts[9];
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
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    BYTE* d = destination;
    auto put = [&d](Piece p, BYTE terminator) {
        copy_piece(d, p);
        d[p.length] = terminator;
        d += p.length + 1;
    };
    put(v[LEVEL_PRIMARY], 0x01);
    put(v[LEVEL_DIACRITIC], 0x01);
    put(v[LEVEL_CASE], 0x01);
    if (kana) {
        put(v[LEVEL_KANA_SMALL], 0xFF);
        put(v[LEVEL_KANA_REPEAT], 0x02);
        put(v[LEVEL_KANA_TYPE], 0xFF);
        put(v[LEVEL_KANA_WIDTH], 0xFF);
    }
    *d++ = 0x01;
    put(v[LEVEL_SPECIAL], 0x00);
    if (flags & LCMAP_BYTEREV) {
        DWORD i = 0;
        for (; i + 8 <= total; i += 8) {
            const ULONGLONG x = load8(destination + i);
            store8(destination + i, ((x & 0x00FF00FF00FF00FFULL) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFULL));
        }
        for (; i + 1 < total; i += 2) {
            const BYTE t = destination[i];
            destination[i] = destination[i + 1];
            destination[i + 1] = t;
        }
    }
    return static_cast<int>(total);
}

template <bool Diacritics>
int write_key(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
              DWORD destination_length) {
    const SortTable& table = collation_table();
    const DWORD sort_flags = read_u32(sort + sort_field::FLAGS);
    BYTE case_mask = 0x3F;
    if (flags & NORM_IGNORECASE) case_mask &= ~0x18;
    if (flags & NORM_IGNOREWIDTH) case_mask &= ~0x01;
    if (flags & NORM_IGNOREKANATYPE) case_mask &= ~0x20;
    const InlineWeigher w =
        inline_weigher(table, sort_exception_base(sort, (flags & NORM_LINGUISTIC_CASING) != 0), sort_flags, flags,
                       case_mask, read_u32(sort + sort_field::CONTRACTION_TABLE) != NO_CONTRACTION_TABLE);

    KeyStorage<PRIMARY_INLINE_LARGE> storage;
    Cursors cursors;
    cursors.primary = cursors.w0 = storage.primary;
    if (Diacritics) {
        cursors.diacritic = cursors.w1 = storage.shared;
        cursors.case_level = cursors.w2 = storage.shared + k_shared_third;
        cursors.special = cursors.w3 = storage.shared + 2 * k_shared_third;
        cursors.kana_small = storage.kana;
        cursors.kana_repeat = storage.kana + k_kana_quarter;
        cursors.kana_type = storage.kana + 2 * k_kana_quarter;
        cursors.kana_width = storage.kana + 3 * k_kana_quarter;
    } else {
        cursors.diacritic = cursors.w1 = nullptr;
        cursors.case_level = cursors.w2 = storage.shared;
        cursors.special = cursors.w3 = storage.shared + k_shared_half;
        cursors.kana_small = cursors.kana_repeat = nullptr;
        cursors.kana_type = storage.kana;
        cursors.kana_width = storage.kana + k_kana_half;
    }
    cursors.kana = 0;
    const DWORD p = weigh_in_line<Diacritics>(w, s, 0, first_run<Diacritics>(n), cursors, 0);

    Piece v[LEVEL_COUNT];
    if (p == n) {
        v[LEVEL_PRIMARY] = {cursors.primary, static_cast<DWORD>(cursors.w0 - cursors.primary)};
        v[LEVEL_DIACRITIC] = {cursors.diacritic, static_cast<DWORD>(cursors.w1 - cursors.diacritic)};
        v[LEVEL_CASE] = {cursors.case_level, static_cast<DWORD>(cursors.w2 - cursors.case_level)};
        v[LEVEL_SPECIAL] = {cursors.special, static_cast<DWORD>(cursors.w3 - cursors.special)};
        const DWORD kana45 = Diacritics ? cursors.kana : 0;
        v[LEVEL_KANA_SMALL] = {cursors.kana_small, kana45};
        v[LEVEL_KANA_REPEAT] = {cursors.kana_repeat, kana45};
        v[LEVEL_KANA_TYPE] = {cursors.kana_type, cursors.kana};
        v[LEVEL_KANA_WIDTH] = {cursors.kana_width, cursors.kana};
        return write_levels(v, sort_flags, flags, destination, destination_length);
    }

    // The rest goes through the key builder, over the same inline parts.
    WeighContext c;
    init_weigh_context(c, sort, flags, WeighMode::sort_key);
    KeyBuilder b;
    init_builder(b, n, flags, storage);
    BuilderGuard guard{b};
    store_cursors<Diacritics>(b, cursors);
    weigh_rest<Diacritics>(c, s, n, p, b);
    for (DWORD i = 0; i < LEVEL_COUNT; ++i) v[i] = {b.levels[i].data, b.levels[i].length};
    return write_levels(v, sort_flags, flags, destination, destination_length);
}

}  // namespace

int write_sort_key(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, BYTE* destination,
                   DWORD destination_length) {
    if (flags & NORM_IGNORENONSPACE) return write_key<false>(sort, flags, s, n, destination, destination_length);
    return write_key<true>(sort, flags, s, n, destination, destination_length);
}

}  // namespace velmora::nls
