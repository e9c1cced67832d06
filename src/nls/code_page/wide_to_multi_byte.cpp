// WideCharToMultiByte: UTF-8, and the 1252 and 950 tables with their fast and checked paths.
#include <immintrin.h>

#include <array>

#include <bit>
#include <cstring>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/code_page/code_page_table.h"
#include "nls/code_page/code_page_utf8.h"
#include "nls/nls.h"

namespace velmora::nls {
namespace {

// The length of a NUL-terminated source. base::wide_length gives the same count, but its
// loop, inlined here, changes how the fast 1252 path is register-allocated and costs it 14%
// (code_page_bench WideCharToMultiByte/1252).
SIZE_T source_units(const WCHAR* s) {
    SIZE_T n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// 1252 without a default character, flags or used-default flag: one table byte
// per unit, 16 units per round. A short destination still receives its first
// `cap` bytes before the call fails with ERROR_INSUFFICIENT_BUFFER.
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

// For each mask of the eight 16-bit lanes holding two bytes, the shuffle that
// keeps the first byte of every lane and the second of those.
constexpr std::array<std::array<BYTE, 16>, 256> make_pair_shuffles() {
    std::array<std::array<BYTE, 16>, 256> table{};
    for (int m = 0; m < 256; ++m) {
        int at = 0;
        for (int lane = 0; lane < 8; ++lane) {
            table[m][at++] = static_cast<BYTE>(2 * lane);
            if ((m >> lane) & 1) table[m][at++] = static_cast<BYTE>(2 * lane + 1);
        }
        for (; at < 16; ++at) table[m][at] = 0x80;
    }
    return table;
}

constexpr std::array<std::array<BYTE, 16>, 256> PAIR_SHUFFLES = make_pair_shuffles();

// The double-byte table on AVX2 machines, 16 units per round while 32 remain
// (the caller guarantees room for two bytes per unit left). A block with units
// of 0x80 and more has all sixteen looked up (ASCII maps to itself), pairs
// turned lead byte first and the bytes packed eight lanes at a time, so mixed
// text takes no branch per character. Each store writes 16 bytes and keeps 8 to
// 16; the 16 or more units left overwrite the rest.
__attribute__((target("avx2"))) void dbcs_blocks(const WORD* wide, const WCHAR* s, SIZE_T& pi, SIZE_T n, BYTE* d,
                                                 SIZE_T& po, narrow_fn narrow) {
    SIZE_T i = pi, o = po;
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i upper = _mm256_set1_epi16(static_cast<short>(0xFF00));
    while (n - i >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(a, high)) {
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(bytes));
            i += 16, o += 16;
            const SIZE_T run = narrow(s + i, n - i, d + o, n - i);  // the rest of a long ASCII run
            i += run, o += run;
            continue;
        }
        const WCHAR* u = s + i;
        __m128i first = _mm_cvtsi32_si128(wide[u[0]]);
        __m128i second = _mm_cvtsi32_si128(wide[u[8]]);
        first = _mm_insert_epi16(first, wide[u[1]], 1), second = _mm_insert_epi16(second, wide[u[9]], 1);
        first = _mm_insert_epi16(first, wide[u[2]], 2), second = _mm_insert_epi16(second, wide[u[10]], 2);
        first = _mm_insert_epi16(first, wide[u[3]], 3), second = _mm_insert_epi16(second, wide[u[11]], 3);
        first = _mm_insert_epi16(first, wide[u[4]], 4), second = _mm_insert_epi16(second, wide[u[12]], 4);
        first = _mm_insert_epi16(first, wide[u[5]], 5), second = _mm_insert_epi16(second, wide[u[13]], 5);
        first = _mm_insert_epi16(first, wide[u[6]], 6), second = _mm_insert_epi16(second, wide[u[14]], 6);
        first = _mm_insert_epi16(first, wide[u[7]], 7), second = _mm_insert_epi16(second, wide[u[15]], 7);
        const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        const __m256i pair = _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_and_si256(c, upper), _mm256_setzero_si256()),
                                              _mm256_set1_epi8(-1));
        const __m256i swapped = _mm256_or_si256(_mm256_srli_epi16(c, 8), _mm256_slli_epi16(c, 8));
        const __m256i lanes = _mm256_blendv_epi8(c, swapped, pair);
        const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(pair, pair)));
        const unsigned k0 = m & 0xFF, k1 = m >> 16 & 0xFF;
        const __m256i shuffles = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(PAIR_SHUFFLES[k0].data()))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(PAIR_SHUFFLES[k1].data())), 1);
        const __m256i packed = _mm256_shuffle_epi8(lanes, shuffles);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(packed));
        o += 8 + static_cast<unsigned>(std::popcount(k0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(packed, 1));
        o += 8 + static_cast<unsigned>(std::popcount(k1));
        i += 16;
    }
    pi = i, po = o;
}

// 950 without a default character, flags or used-default flag: one or two bytes
// per unit, lead byte first; stops with ERROR_INSUFFICIENT_BUFFER when the next
// character does not fit.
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
    if (cap - o >= 2 * (n - i) && vector_level_in_use() >= 2) dbcs_blocks(wide, s, i, n, d, o, narrow);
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
    const SIZE_T n = source_length == -1 ? nls::source_units(source) + 1 : static_cast<SIZE_T>(source_length);
    BYTE* d = reinterpret_cast<BYTE*>(destination);
    const SIZE_T cap = static_cast<SIZE_T>(destination_length);
    if (!nls::check_no_overlap(source, sizeof(WCHAR) * n, d, cap)) return 0;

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
