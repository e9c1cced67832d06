// WideCharToMultiByte: UTF-8, and the 1252 and 950 tables with their fast and checked paths.
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/code_page_table.h"
#include "nls/code_page_utf8.h"
#include "nls/nls.h"

namespace velmora::nls {
namespace {

SIZE_T wide_length(const WCHAR* s) {
    SIZE_T n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// 1252 without a default character, flags or used-default flag: one table byte
// per unit, 16 units per round. A short destination still receives its first
// `cap` bytes before the call fails with 122.
int fast_sbcs(const code_page_table& t, const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T cap) {
    if (cap == 0) return static_cast<int>(n);
    const SIZE_T m = n < cap ? n : cap;
    const BYTE* wide = t.wide_bytes;
    // A block of units below 0x100 without the ones the table changes is only narrowed.
    const latin_ranges r = t.code_page == 1252 ? latin_ranges_1252() : find_latin_ranges(t);
    const bool any = r.wide_low <= r.wide_high;
    const __m128i low = _mm_set1_epi8(static_cast<char>(r.wide_low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(r.wide_high - r.wide_low));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    SIZE_T i = 0;
    for (; m - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) == 0xFFFF) {
            const __m128i bytes = _mm_packus_epi16(a, b);
            const __m128i t8 = _mm_sub_epi8(bytes, low);
            if (!any || _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t8, span), t8)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
                continue;
            }
        }
        for (int k = 0; k < 16; ++k) d[i + k] = wide[s[i + k]];
    }
    for (; i < m; ++i) d[i] = wide[s[i]];
    if (cap < n) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(n);
}

// 950 without a default character, flags or used-default flag: one or two bytes
// per unit, lead byte first; stops with 122 when the next character does not fit.
int fast_dbcs(const code_page_table& t, const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T cap) {
    const WORD* wide = t.wide_words;
    SIZE_T i = 0, o = 0;
    if (cap == 0) {
        while (i < n) {
            const SIZE_T run = ascii_prefix(s + i, n - i);
            i += run;
            o += run;
            if (i == n) break;
            o += wide[s[i++]] >= 0x100 ? 2 : 1;
        }
        return static_cast<int>(o);
    }
    // While the room left holds two bytes for every unit left, nothing needs checking.
    // An ASCII block is narrowed whole and its ASCII prefix kept: every unit after
    // the prefix writes at least one byte, so the rest is rewritten.
    const narrow_fn narrow = ascii_ops().narrow;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16 && cap - o >= 2 * (n - i)) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(a, b));
        const unsigned ascii = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                              _mm_cmpeq_epi16(_mm_and_si128(b, high), zero))));
        const unsigned prefix = static_cast<unsigned>(std::countr_zero(~ascii | 0x10000));
        i += prefix, o += prefix;
        if (prefix == 16) {
            const SIZE_T run = narrow(s + i, n - i, d + o, n - i);  // the rest of a long ASCII run
            i += run, o += run;
            continue;
        }
        do {
            const WORD c = wide[s[i++]];
            if (c < 0x100) {
                d[o++] = static_cast<BYTE>(c);
            } else {
                const WORD lead_first = static_cast<WORD>(c >> 8 | c << 8);
                std::memcpy(d + o, &lead_first, sizeof lead_first);
                o += 2;
            }
        } while (i < n && s[i] >= 0x80);
    }
    while (i < n) {
        const WORD c = wide[s[i++]];
        if (c < 0x100) {
            if (o == cap) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
            d[o++] = static_cast<BYTE>(c);
        } else {
            if (cap - o < 2) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
            d[o++] = static_cast<BYTE>(c >> 8);
            d[o++] = static_cast<BYTE>(c);
        }
    }
    return static_cast<int>(o);
}

// Everything else: best fit kept unless WC_NO_BEST_FIT_CHARS; a unit that does
// not convert back to itself gets the replacement character and sets the
// used-default flag.
int checked(const code_page_table& t, DWORD flags, const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T cap,
            LPCSTR default_char, LPBOOL used_default_char) {
    WORD replacement = t.default_char;
    unsigned replacement_length = replacement >= 0x100 ? 2 : 1;
    if (default_char != nullptr) {
        const BYTE first = static_cast<BYTE>(default_char[0]);
        if (t.is_dbcs() && default_char[1] != 0) {
            replacement = static_cast<WORD>(first << 8 | static_cast<BYTE>(default_char[1]));
            replacement_length = 2;
        } else {
            replacement = first;
            replacement_length = 1;
        }
    }
    if (used_default_char != nullptr) *used_default_char = FALSE;
    const bool no_best_fit = (flags & WC_NO_BEST_FIT_CHARS) != 0;

    SIZE_T o = 0;
    for (SIZE_T i = 0; i < n; ++i) {
        const WCHAR u = s[i];
        WORD c = t.char_of(u);
        unsigned length = c >= 0x100 ? 2 : 1;
        if ((no_best_fit || c == t.default_char) && t.unit_of(c) != u) {
            c = replacement;
            length = replacement_length;
            if (used_default_char != nullptr) *used_default_char = TRUE;
        }
        if (cap == 0) {
            o += length;
            continue;
        }
        if (cap - o < length) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
        if (length == 2) d[o++] = static_cast<BYTE>(c >> 8);
        d[o++] = static_cast<BYTE>(c);
    }
    return static_cast<int>(o);
}

}  // namespace
}  // namespace velmora::nls

using namespace velmora;

VELMORA_API int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                                           LPSTR destination, int destination_length, LPCSTR default_char,
                                           LPBOOL used_default_char) {
    if (!nls::check_conversion_arguments(code_page, source, source_length, destination, destination_length))
        return 0;
    if (code_page == CP_UTF8 && (default_char != nullptr || used_default_char != nullptr))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    const SIZE_T n = source_length == -1 ? nls::wide_length(source) + 1 : static_cast<SIZE_T>(source_length);
    BYTE* d = reinterpret_cast<BYTE*>(destination);
    const SIZE_T cap = static_cast<SIZE_T>(destination_length);

    if (code_page == CP_UTF8) {
        if (flags & ~WC_ERR_INVALID_CHARS) return frame::fail_with(ERROR_INVALID_FLAGS);
        const nls::utf8_result r = nls::utf16_to_utf8(source, n, cap == 0 ? nullptr : d, cap);
        if (r.status == STATUS_SOME_NOT_MAPPED && (flags & WC_ERR_INVALID_CHARS))
            return frame::fail_with(ERROR_NO_UNICODE_TRANSLATION);
        if (!NT_SUCCESS(r.status)) return frame::fail_status(r.status);
        return static_cast<int>(r.count);
    }

    if (flags & ~WC_NO_BEST_FIT_CHARS) return frame::fail_with(ERROR_INVALID_FLAGS);
    const nls::code_page_table t = code_page == 1252 ? nls::table_1252() : nls::table_950();
    if (default_char == nullptr && flags == 0 && used_default_char == nullptr)
        return t.is_dbcs() ? nls::fast_dbcs(t, source, n, d, cap) : nls::fast_sbcs(t, source, n, d, cap);
    return nls::checked(t, flags, source, n, d, cap, default_char, used_default_char);
}
