// The unit weigher: turns the unit (or contraction) at a position into weights on the key
// builder's levels, by the class of its script member.
#include "nls/collation/collation_internal.h"

namespace velmora::nls {

namespace {


inline DWORD key_of(const weigh_context& c, WCHAR unit) { return unit_key(c.table->keys, c.exception_base, unit); }

inline void standard_weight(const weigh_context& c, key_builder& b, BYTE m, BYTE u, BYTE t, BYTE cw) {
    append_standard(c, b, m, u, t, cw);
}

inline void standard_key(const weigh_context& c, key_builder& b, DWORD k) {
    standard_weight(c, b, key_script(k), key_primary(k), key_diacritic(k), key_case(k) & c.case_mask);
}

void nonspacing_mark(const weigh_context& c, key_builder& b, BYTE t) {
    BYTE d = (c.flags & LINGUISTIC_IGNOREDIACRITIC) ? 2 : t;
    key_level& l = b.levels[LEVEL_DIACRITIC];
    if (l.length) l.data[l.length - 1] = static_cast<BYTE>(l.data[l.length - 1] + d);
    else push(l, d);
}

// One unit of an expansion: in comparison mode ignorables weigh nothing and marks add to
// the diacritic before them.
void expansion_component(const weigh_context& c, key_builder& b, DWORD k) {
    if (c.mode == weigh_mode::comparison) {
        BYTE m = key_script(k);
        if (m == SM_IGNORABLE) return;
        if (m == SM_NONSPACING) {
            nonspacing_mark(c, b, key_diacritic(k));
            return;
        }
    }
    standard_key(c, b, k);
}

void expansion(const weigh_context& c, key_builder& b, DWORD k) {
    for (DWORD depth = 0; depth < MAX_EXPANSION_CHAIN; ++depth) {
        DWORD index = key_expansion_index(k);
        if (index >= c.table->expansion_count) return;
        expansion_pair e = sort_expansion(*c.table, index);
        expansion_component(c, b, key_of(c, e.first));
        DWORD second = key_of(c, e.second);
        if (key_script(second) != SM_EXPANSION) {
            expansion_component(c, b, second);
            return;
        }
        k = second;
    }
}

void kana(const weigh_context& c, const WCHAR* s, DWORD p, key_builder& b, BYTE u, BYTE t, BYTE o) {
    BYTE repeat, primary, cw;
    if (u >= 2) {
        repeat = 3;
        primary = u;
        cw = o;
    } else {
        // Iteration and prolonged sound marks repeat the kana before them.
        DWORD q = p;
        for (;;) {
            if (q == 0) {
                push(b.levels[LEVEL_PRIMARY], 0xFF);
                push(b.levels[LEVEL_PRIMARY], 0xFF);
                return;
            }
            DWORD k = key_of(c, s[--q]);
            BYTE m = key_script(k);
            if (m == SM_IGNORABLE || m == SM_NONSPACING) continue;
            if (m == SM_EXPANSION) {
                push(b.levels[LEVEL_PRIMARY], 0xFF);
                push(b.levels[LEVEL_PRIMARY], 0xFF);
                return;
            }
            if (m != SM_KANA) {
                standard_weight(c, b, m, key_primary(k), key_diacritic(k), 2);
                return;
            }
            BYTE previous = key_primary(k);
            if (previous < 2) continue;
            repeat = static_cast<BYTE>(u + 4);
            const kana_weights r = repeated_kana(u, previous, key_case(k) & c.case_mask, o);
            primary = r.primary;
            cw = r.kana_case;
            break;
        }
    }
    append_kana(c, b, primary, t, cw, repeat);
}

// Jamo entry indexes of a leading consonant, vowel or trailing consonant unit; -1 when the
// unit is not one.
int leading_index(WCHAR u) {
    if (u >= 0x1100 && u <= 0x115F) return u - 0x1100;
    if (u >= 0xA960 && u <= 0xA97C) return u - 0xA860;
    return -1;
}
int vowel_index(WCHAR u) {
    if (u >= 0x1160 && u <= 0x11A7) return u - 0x1100;
    if (u >= 0xD7B0 && u <= 0xD7C6) return u - 0xD693;
    return -1;
}
int trailing_index(WCHAR u) {
    if (u >= 0x11A8 && u <= 0x11FF) return u - 0x1100;
    if (u >= 0xD7CB && u <= 0xD7FB) return u - 0xD697;
    return -1;
}

constexpr int LEADING_FILLER = 95, VOWEL_FILLER = 96;

DWORD hangul(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, key_builder& b) {
    DWORD q = p;
    int l = leading_index(s[q]);
    if (l >= 0) ++q;
    else l = LEADING_FILLER;
    int v = q < n ? vowel_index(s[q]) : -1;
    if (v >= 0) ++q;
    else v = VOWEL_FILLER;
    int t = q < n ? trailing_index(s[q]) : -1;
    if (t >= 0) ++q;
    DWORD used = q - p;
    jamo_entry el = sort_jamo(*c.table, static_cast<DWORD>(l));
    jamo_entry ev = sort_jamo(*c.table, static_cast<DWORD>(v));
    jamo_entry et = t >= 0 ? sort_jamo(*c.table, static_cast<DWORD>(t)) : jamo_entry{};
    // A modern leading consonant and vowel weigh apart: the syllable of the consonant alone.
    if (el.old_jamo == 0 && ev.old_jamo == 0 && (t < 0 || et.old_jamo == 0)) {
        v = VOWEL_FILLER;
        ev = sort_jamo(*c.table, static_cast<DWORD>(v));
        t = -1;
        used = 1;
    }
    DWORD filler = (v == VOWEL_FILLER || l == LEADING_FILLER) ? 1 : 0;
    DWORD lead = el.leading > ev.leading ? el.leading : ev.leading;
    DWORD vowel = el.vowel > ev.vowel ? el.vowel : ev.vowel;
    DWORD trail = el.trailing > ev.trailing ? el.trailing : ev.trailing;
    if (t >= 0 && et.trailing > trail) trail = et.trailing;
    auto syllable = static_cast<WCHAR>(lead * 588 + vowel * 28 + trail - filler - 0x5400);
    if (syllable < 0xAC00) syllable = 0x3260;
    DWORD k = key_of(c, syllable);
    key_level& l0 = b.levels[LEVEL_PRIMARY];
    push(l0, key_script(k));
    push(l0, key_primary(k));
    push(l0, 0xFF);
    push(l0, static_cast<BYTE>(filler << 7 | el.weight));
    push(l0, 0xFF);
    push(l0, ev.weight);
    push(l0, 0xFF);
    push(l0, t >= 0 ? et.weight : 2);
    push(b.levels[LEVEL_DIACRITIC], 2);
    push(b.levels[LEVEL_CASE], 2);
    return used ? used : 1;
}

// First units of the 28 blocks of ten decimal digits.
constexpr WCHAR DIGIT_ZEROS[] = {
    0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946,
    0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0xFF10,
};
static_assert(sizeof DIGIT_ZEROS / sizeof DIGIT_ZEROS[0] == 28);

// The zero of the digit block holding u, or 0 when u is in none.
WCHAR digit_zero(WCHAR u) {
    int lo = 0, hi = static_cast<int>(sizeof DIGIT_ZEROS / sizeof DIGIT_ZEROS[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (u < DIGIT_ZEROS[mid]) hi = mid - 1;
        else if (u > DIGIT_ZEROS[mid] + 9) lo = mid + 1;
        else return DIGIT_ZEROS[mid];
    }
    return 0;
}

// A run of up to 19 digits of one block as one number: its significant digits as nibbles,
// then the count of leading zeros (fewer zeros sort later).
DWORD number(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, WCHAR zero, DWORD k, key_builder& b) {
    DWORD limit = n - p < 19 ? n - p : 19;
    DWORD run = 0;
    while (run < limit && s[p + run] >= zero && s[p + run] <= zero + 9) ++run;
    DWORD zeros = 0;
    while (zeros < run && s[p + zeros] == zero) ++zeros;
    DWORD significant = run - zeros;
    key_level& l0 = b.levels[LEVEL_PRIMARY];
    push(l0, SM_DIGIT);
    push(l0, 0x02);
    push(l0, static_cast<BYTE>(significant + 2));
    DWORD i = p + zeros;
    if (significant & 1) push(l0, static_cast<BYTE>(0x20 | (s[i++] - zero + 2)));
    for (; i < p + run; i += 2)
        push(l0, static_cast<BYTE>((s[i] - zero + 2) << 4 | (s[i + 1] - zero + 2)));
    push(l0, static_cast<BYTE>(0xFE - zeros));
    push(b.levels[LEVEL_DIACRITIC], key_diacritic(k));
    push(b.levels[LEVEL_CASE], key_case(k) & c.case_mask);
    return run;
}

}  // namespace

void init_weigh_context(weigh_context& c, const BYTE* sort, DWORD flags, weigh_mode mode) {
    c.table = &collation_table();
    c.sort = sort;
    c.sort_flags = read_u32(sort + sort_field::FLAGS);
    c.flags = flags;
    BYTE mask = 0x3F;
    if (flags & NORM_IGNORECASE) mask &= ~0x18;
    if (flags & NORM_IGNOREWIDTH) mask &= ~0x01;
    if (flags & NORM_IGNOREKANATYPE) mask &= ~0x20;
    c.case_mask = mask;
    c.exception_base = sort_exception_base(sort, (flags & NORM_LINGUISTIC_CASING) != 0);
    const DWORD table = read_u32(sort + sort_field::CONTRACTION_TABLE);
    c.contractions = nullptr;
    if (has_contraction_table(sort)) {
        c.contractions = collation_contractions(table);
        if (!c.contractions && sort_contraction_table(*c.table, table, &c.own_contractions))
            c.contractions = &c.own_contractions;
    }
    c.mode = mode;
}

DWORD weigh_unit(const weigh_context& c, const WCHAR* s, DWORD n, DWORD p, key_builder& b) {
    DWORD k = key_of(c, s[p]);
    DWORD used = 1;
    if ((k & KEY_CONTRACTION_BITS) && c.contractions) {
        DWORD limit = key_contraction_length(k);
        if (limit > n - p) limit = n - p;
        DWORD count = 0;
        while (count < limit && s[p + count] >= c.contractions->low && s[p + count] <= c.contractions->high) ++count;
        for (DWORD length = count; length >= 2; --length) {
            DWORD contraction;
            if (find_contraction(*c.contractions, s + p, length, &contraction)) {
                k = contraction;
                used = length;
                break;
            }
        }
    }
    BYTE u = key_primary(k), m = key_script(k), t = key_diacritic(k);
    BYTE o = key_case(k) & c.case_mask;
    if (m > SM_DIGIT) {
        standard_weight(c, b, m, u, t, o);
        return used;
    }
    switch (m) {
    case SM_IGNORABLE:
        break;
    case SM_NONSPACING:
        nonspacing_mark(c, b, t);
        break;
    case SM_EXPANSION:
        expansion(c, b, k);
        break;
    case SM_KANA:
        kana(c, s, p, b, u, t, o);
        break;
    case SM_JAMO:
        return hangul(c, s, n, p, b);
    case SM_FOUR_BYTE: {
        key_level& l0 = b.levels[LEVEL_PRIMARY];
        push(l0, 0xFD);
        push(l0, 0xFF);
        push(l0, u);
        push(l0, t);
        push(b.levels[LEVEL_DIACRITIC], 2);
        push(b.levels[LEVEL_CASE], 2);
        break;
    }
    case SM_PUNCTUATION:
        if (c.flags & NORM_IGNORESYMBOLS) break;
        if (!(c.flags & SORT_STRINGSORT)) {
            // Word sort: the hyphen and apostrophe weigh only on the special level, with the
            // place they stand in the primary weights.
            key_level& l3 = b.levels[LEVEL_SPECIAL];
            auto place = static_cast<WORD>(~((b.discarded + b.levels[LEVEL_PRIMARY].length) / 2));
            push(l3, static_cast<BYTE>(place >> 8));
            push(l3, static_cast<BYTE>(place));
            push(l3, u);
            BYTE case_part = (c.flags & LINGUISTIC_IGNORECASE) ? 2 : o;
            BYTE diacritic_part = (c.flags & LINGUISTIC_IGNOREDIACRITIC) ? 16 : static_cast<BYTE>(8 * t);
            push(l3, static_cast<BYTE>(case_part | diacritic_part));
            break;
        }
        [[fallthrough]];
    case SM_SYMBOL_FIRST:
    case SM_SYMBOL_FIRST + 1:
    case SM_SYMBOL_FIRST + 2:
    case SM_SYMBOL_FIRST + 3:
    case SM_SYMBOL_FIRST + 4:
    case SM_SYMBOL_LAST:
        if (c.flags & NORM_IGNORESYMBOLS) break;
        push(b.levels[LEVEL_PRIMARY], m);
        push(b.levels[LEVEL_PRIMARY], u);
        push(b.levels[LEVEL_DIACRITIC], t);
        push(b.levels[LEVEL_CASE], o);
        break;
    case SM_DIGIT:
        if (c.flags & SORT_DIGITSASNUMBERS) {
            if (WCHAR zero = digit_zero(s[p])) return number(c, s, n, p, zero, k, b);
        }
        standard_weight(c, b, m, u, t, o);
        break;
    }
    return used;
}

}  // namespace velmora::nls
