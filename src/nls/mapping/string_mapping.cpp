// The string mapper: one main mapping chosen by the flags, the case table applied in place on
// the output afterwards, then byte reversal. Units are written while they fit and counted beyond.
#include "nls/mapping/string_mapping.h"

#include <atomic>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr DWORD CASE_FLAGS = LCMAP_LOWERCASE | LCMAP_UPPERCASE;
constexpr WCHAR HALFWIDTH_VOICED = 0xFF9E;
constexpr WCHAR HALFWIDTH_SEMI_VOICED = 0xFF9F;

// For U+30AC-U+30FE: the distance from a voiced katakana to its unvoiced base; 2 marks the
// semi-voiced ones (written with U+FF9F), any other nonzero value the voiced ones (U+FF9E).
constexpr WCHAR VOICED_FIRST = 0x30AC;
constexpr BYTE VOICED_MARKS[83] = {
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,   // U+30AC
    1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0,   // U+30BC
    0, 0, 0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,   // U+30CC
    1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // U+30DC
    0, 0, 0, 0, 0, 0, 0, 0, 78, 0, 0, 8, 8, 8, 8, 0,  // U+30EC
    0, 0, 1,                                          // U+30FC
};

struct mapping_output {
    WCHAR* out;
    DWORD capacity;
    DWORD length = 0;
    void put(WCHAR u) {
        if (length < capacity) out[length] = u;
        ++length;
    }
    // A pair is written only when both units fit.
    void put_pair(WCHAR high, WCHAR low) {
        if (length + 1 < capacity) {
            out[length] = high;
            out[length + 1] = low;
        }
        length += 2;
    }
    void put_code_point(DWORD c) {
        if (c <= 0xFFFF) put(static_cast<WCHAR>(c));
        else put_pair(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)), static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
    }
};

bool is_high(WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(WCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Through a three-level delta table; pairs as one code point when the table maps them.
void table_map(const BYTE* table, const WCHAR* s, DWORD n, mapping_output& o) {
    const bool pairs = delta_maps_supplementary(table);
    for (DWORD i = 0; i < n; ++i) {
        if (pairs && is_high(s[i]) && i + 1 < n && is_low(s[i + 1])) {
            o.put_code_point(delta_map_pair(table, s[i], s[i + 1]));
            ++i;
        } else {
            o.put(delta_map(table, s[i]));
        }
    }
}

// Whether a case table maps ASCII as the default casing does (only a-z or only A-Z moved by 32),
// which lets runs of ASCII go through without table lookups. Found once per table of set 0.
enum class ascii_case : int { unknown, upper, lower, other };

ascii_case ascii_case_of(const BYTE* table) {
    bool upper = true, lower = true;
    for (WCHAR u = 0; u < 0x80; ++u) {
        const WCHAR m = delta_map(table, u);
        upper = upper && m == ((u >= u'a' && u <= u'z') ? u - 32 : u);
        lower = lower && m == ((u >= u'A' && u <= u'Z') ? u + 32 : u);
    }
    return upper ? ascii_case::upper : lower ? ascii_case::lower : ascii_case::other;
}

constinit std::atomic<int> default_ascii_case[2] = {0, 0};  // set 0: upper, lower

ascii_case cached_ascii_case(const BYTE* table, int slot) {
    auto known = static_cast<ascii_case>(default_ascii_case[slot].load(std::memory_order_relaxed));
    if (known != ascii_case::unknown) return known;
    known = ascii_case_of(table);  // every thread finds the same value
    default_ascii_case[slot].store(static_cast<int>(known), std::memory_order_relaxed);
    return known;
}

// Maps s[0, n) through a case table into d (which may be s), all of it fitting: runs of eight
// ASCII units by arithmetic where the table allows, the rest unit by unit.
void case_map(const BYTE* table, ascii_case ascii, const WCHAR* s, DWORD n, WCHAR* d) {
    const bool pairs = delta_maps_supplementary(table);
    const WCHAR first = ascii == ascii_case::upper ? u'a' : u'A';
    const int shift = ascii == ascii_case::upper ? -32 : 32;
    const bool arithmetic = ascii == ascii_case::upper || ascii == ascii_case::lower;
    DWORD i = 0;
    while (i < n) {
        if (arithmetic && i + 8 <= n) {
            WCHAR any = 0;
            for (int k = 0; k < 8; ++k) any |= s[i + k];
            if (any < 0x80) {
                for (int k = 0; k < 8; ++k) {
                    const WCHAR u = s[i + k];
                    d[i + k] = static_cast<WCHAR>(u + (static_cast<WCHAR>(u - first) < 26 ? shift : 0));
                }
                i += 8;
                continue;
            }
        }
        // The next eight units (or the rest) through the table.
        const DWORD end = i + 8 < n ? i + 8 : n;
        while (i < end) {
            const WCHAR u = s[i];
            if (pairs && is_high(u) && i + 1 < n && is_low(s[i + 1])) {
                // Case mappings keep a code point in its plane, so the pair stays a pair.
                const DWORD c = delta_map_pair(table, u, s[i + 1]);
                d[i] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
                d[i + 1] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
                i += 2;
                continue;
            }
            if (arithmetic && u < 0x80) {
                d[i] = static_cast<WCHAR>(u + (static_cast<WCHAR>(u - first) < 26 ? shift : 0));
            } else {
                d[i] = delta_map(table, u);
            }
            ++i;
        }
    }
}

void halfwidth(const BYTE* kana, const WCHAR* s, DWORD n, mapping_output& o) {
    const BYTE* half = char_mapping_table(char_mapping::halfwidth);
    for (DWORD i = 0; i < n; ++i) {
        const WCHAR u = kana ? delta_map(kana, s[i]) : s[i];
        const DWORD k = static_cast<DWORD>(u - VOICED_FIRST);
        const BYTE mark = k < sizeof VOICED_MARKS ? VOICED_MARKS[k] : 0;
        if (mark) {
            o.put(delta_map(half, static_cast<WCHAR>(u - mark)));
            o.put(mark == 2 ? HALFWIDTH_SEMI_VOICED : HALFWIDTH_VOICED);
        } else {
            o.put(delta_map(half, u));
        }
    }
}

// The full-width unit of a half-width katakana followed by a voiced mark, or 0 when the two do
// not compose.
WCHAR composed(const BYTE* full, WCHAR u, WCHAR mark) {
    const bool hahifuheho = u >= 0xFF8A && u <= 0xFF8E;
    if (mark == HALFWIDTH_SEMI_VOICED) return hahifuheho ? static_cast<WCHAR>(delta_map(full, u) + 2) : 0;
    if (mark != HALFWIDTH_VOICED) return 0;
    if ((u >= 0xFF76 && u <= 0xFF84) || hahifuheho || u == 0x30FD) return static_cast<WCHAR>(delta_map(full, u) + 1);
    switch (u) {
    case 0x30F0: return 0x30F8;
    case 0x30F1: return 0x30F9;
    case 0xFF66: return 0x30FA;
    case 0xFF73: return 0x30F4;
    case 0xFF9C: return 0x30F7;
    default: return 0;
    }
}

void fullwidth(const BYTE* kana, const WCHAR* s, DWORD n, mapping_output& o) {
    const BYTE* full = char_mapping_table(char_mapping::fullwidth);
    const bool pairs = delta_maps_supplementary(full);
    auto emit = [&](DWORD c) {
        if (kana && c <= 0xFFFF) c = delta_map(kana, static_cast<WCHAR>(c));
        o.put_code_point(c);
    };
    for (DWORD i = 0; i < n; ++i) {
        if (i + 1 < n) {
            if (WCHAR c = composed(full, s[i], s[i + 1])) {
                emit(c);
                ++i;
                continue;
            }
        }
        if (pairs && is_high(s[i]) && i + 1 < n && is_low(s[i + 1])) {
            emit(delta_map_pair(full, s[i], s[i + 1]));
            ++i;
        } else {
            emit(delta_map(full, s[i]));
        }
    }
}

bool is_nonspacing(const sort_sections& t, WCHAR u) {
    return char_type(t, u, 1) == C2_OTHERNEUTRAL && (char_type(t, u, 2) & (C3_NONSPACING | C3_DIACRITIC));
}

void removal(DWORD flags, const WCHAR* s, DWORD n, mapping_output& o) {
    const sort_sections t = sort_table();
    for (DWORD i = 0; i < n; ++i) {
        const WCHAR u = s[i];
        if ((flags & NORM_IGNORESYMBOLS) && ((char_type(t, u, 0) & C1_PUNCT) || (char_type(t, u, 2) & C3_SYMBOL)))
            continue;
        if (!(flags & NORM_IGNORENONSPACE)) {
            o.put(u);
            continue;
        }
        WCHAR parts[32];
        const DWORD length = normalization_decomposition(u, parts, sizeof parts / sizeof parts[0]);
        if (length < 2) {
            if (!is_nonspacing(t, u)) o.put(u);
            continue;
        }
        DWORD kept = 0;
        for (DWORD k = 0; k < length; ++k)
            if (!is_nonspacing(t, parts[k])) parts[kept++] = parts[k];
        if (kept == length) {
            o.put(u);
            continue;
        }
        for (DWORD k = 0; k < kept; ++k) o.put(parts[k]);
    }
}

// The main mapping of R (the flags without the case flags, byte reversal and linguistic casing).
void main_mapping(DWORD flags, DWORD r, const WCHAR* s, DWORD n, mapping_output& o) {
    const DWORD kana_flags = r & (LCMAP_HIRAGANA | LCMAP_KATAKANA);
    const BYTE* kana = kana_flags == LCMAP_HIRAGANA   ? char_mapping_table(char_mapping::hiragana)
                       : kana_flags == LCMAP_KATAKANA ? char_mapping_table(char_mapping::katakana)
                                                      : nullptr;
    if (r & LCMAP_HALFWIDTH) return halfwidth(kana, s, n, o);
    if (r & LCMAP_FULLWIDTH) return fullwidth(kana, s, n, o);
    if (kana) return table_map(kana, s, n, o);
    if (r == LCMAP_SIMPLIFIED_CHINESE) return table_map(char_mapping_table(char_mapping::simplified), s, n, o);
    if (r == LCMAP_TRADITIONAL_CHINESE) return table_map(char_mapping_table(char_mapping::traditional), s, n, o);
    if (r) return removal(flags, s, n, o);
    // Byte reversal of a copy (a case table alone maps straight from the source).
    const DWORD fit = n < o.capacity ? n : o.capacity;
    if (fit && o.out != s) copy_collation_bytes(o.out, s, static_cast<SIZE_T>(fit) * sizeof(WCHAR));
    o.length = n;
}

}  // namespace

int map_string(const BYTE* sort, DWORD flags, const WCHAR* s, DWORD n, WCHAR* d, DWORD capacity) {
    const BYTE* case_table = nullptr;
    ascii_case ascii = ascii_case::other;
    if (flags & CASE_FLAGS) {
        const DWORD set = (flags & LCMAP_LINGUISTIC_CASING) ? read_u32(sort + sort_field::CASING_SET) : 0;
        const casing_tables tables = casing_set(sort_table(), set);
        const bool upper = flags & LCMAP_UPPERCASE;
        case_table = upper ? tables.upper : tables.lower;
        if (set == 0) ascii = cached_ascii_case(case_table, upper ? 0 : 1);
    }
    const DWORD r = flags & ~(CASE_FLAGS | LCMAP_BYTEREV | LCMAP_LINGUISTIC_CASING);
    mapping_output o{d, capacity};
    if (case_table && r == 0) {
        // The case table is the whole mapping: straight from the source, no copy first.
        o.length = n;
        DWORD fit = n < capacity ? n : capacity;
        if (fit && fit < n && is_high(s[fit - 1]) && is_low(s[fit])) --fit;  // a pair is written whole or not at all
        if (fit) case_map(case_table, ascii, s, fit, d);
    } else {
        main_mapping(flags, r, s, n, o);
        // Afterwards, in place on what was written.
        if (case_table && capacity) case_map(case_table, ascii, d, o.length < capacity ? o.length : capacity, d);
    }
    const DWORD written = o.length < capacity ? o.length : capacity;
    if (flags & LCMAP_BYTEREV)
        for (DWORD i = 0; i < written; ++i) d[i] = static_cast<WCHAR>(d[i] << 8 | d[i] >> 8);
    if (capacity && capacity < o.length) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(o.length);
}

}  // namespace velmora::nls
