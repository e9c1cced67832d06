// MultiByteToWideChar: UTF-8, and the 1252 and 950 tables.
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/code_page/code_page_table.h"
#include "nls/code_page/code_page_utf8.h"
#include "nls/nls.h"

namespace velmora::nls {
namespace {

// A single byte is invalid when it maps into the private-use area, or to the
// Unicode default char without being the code page's own default char.
bool byte_valid(const code_page_table& t, BYTE b) {
    const WCHAR u = t.multibyte[b];
    if (is_private_use(u)) return false;
    return u != t.unicode_default_char ||
           (b == t.translated_default_char && !is_private_use(t.unicode_default_char));
}

// The separate validation pass of MB_ERR_INVALID_CHARS.
bool source_valid(const code_page_table& t, const BYTE* s, SIZE_T n) {
    SIZE_T i = 0;
    while (i < n) {
        i += ascii_prefix(s + i, n - i);  // ASCII bytes map to themselves
        if (i == n) break;
        const BYTE b = s[i];
        if (t.is_lead(b)) {
            if (i + 1 == n) return false;
            const BYTE trail = s[i + 1];
            if (t.pair_unit(b, trail) == t.unicode_default_char &&
                (static_cast<WORD>(b << 8 | trail)) != t.translated_default_char)
                return false;
            i += 2;
        } else {
            if (!byte_valid(t, b)) return false;
            ++i;
        }
    }
    return true;
}

// Characters of a double-byte source: a lead byte with a byte after it counts once.
SIZE_T dbcs_count(const code_page_table& t, const BYTE* s, SIZE_T n) {
    SIZE_T i = 0, count = 0;
    while (i < n) {
        const SIZE_T run = ascii_prefix(s + i, n - i);
        i += run;
        count += run;
        if (i == n) break;
        i += t.is_lead(s[i]) && i + 1 < n ? 2 : 1;
        ++count;
    }
    return count;
}

// True when no byte of the block lies in [low, low + span].
inline bool outside(__m128i v, __m128i low, __m128i span) {
    const __m128i t = _mm_sub_epi8(v, low);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, span), t)) == 0;
}

// Single-byte table, 16 bytes per round: a block without the bytes that the
// table changes is only widened. The destination has room for every character.
void convert_sbcs(const code_page_table& t, const BYTE* s, SIZE_T n, WCHAR* d) {
    const WCHAR* mb = t.multibyte;
    const latin_ranges r = t.code_page == 1252 ? latin_ranges_1252() : find_latin_ranges(t);
    const __m128i low = _mm_set1_epi8(static_cast<char>(r.mb_low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(r.mb_high - r.mb_low));
    const bool any = r.mb_low <= r.mb_high;
    const __m128i zero = _mm_setzero_si128();
    SIZE_T i = 0;
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (!any || outside(v, low, span)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
            continue;
        }
        for (int k = 0; k < 16; ++k) d[i + k] = mb[s[i + k]];
    }
    for (; i < n; ++i) d[i] = mb[s[i]];
}

// The bytes from 0x80 up among s[0, 64), one bit each.
inline std::uint64_t high_bytes_64(const BYTE* s) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
        bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * k);
    }
    return bits;
}

// Widens the ASCII bytes s[0, count) 16 at a time; up to 15 units past them are
// overwritten, and up to 15 bytes past them read.
inline void widen_ascii(const BYTE* s, SIZE_T count, WCHAR* d) {
    const __m128i zero = _mm_setzero_si128();
    SIZE_T k = 0;
    do {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k + 8), _mm_unpackhi_epi8(v, zero));
        k += 16;
    } while (k < count);
}

// Double-byte table: converts while room remains (`cap` units; the caller made
// sure everything fits, or counts the characters afterwards) and returns the
// bytes consumed; `po` receives the units written.
SIZE_T convert_dbcs(const code_page_table& t, const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T cap, SIZE_T& po) {
    const __m128i zero = _mm_setzero_si128();
    const WORD* offsets = t.dbcs_offsets;
    const WCHAR* mb = t.multibyte;
    SIZE_T i = 0, o = 0;
    // While room for a unit per byte left remains (the usual case; it stays so,
    // since no byte gives more than one unit), nothing needs checking. The bytes
    // from 0x80 up are found from a mask of 64 source bytes at `base`, so the
    // start of the next non-ASCII byte depends on the previous one by a shift and
    // a bit scan only. An ASCII run is widened 16 bytes at a time; the up to 15
    // units past it are overwritten later, since the 32 or more bytes after the
    // mask give at least 16 units. Then pairs and single bytes go up to the next
    // ASCII byte.
    if (cap >= n && n >= 96) {
        const SIZE_T pairs_end = n - 16;
        SIZE_T base = 0;
        std::uint64_t bits = high_bytes_64(s);
        for (;;) {
            if (i - base >= 64) {
                base += 64;
                if (i - base >= 64) base = i;  // after a long run of pairs
                if (n - base < 96) break;
                bits = high_bytes_64(s + base);
            }
            const std::uint64_t ahead = bits >> (i - base);
            if (ahead == 0) {
                const SIZE_T run = base + 64 - i;
                widen_ascii(s + i, run, d + o);
                i += run, o += run;
                // Long ASCII text goes on 16 bytes at a time, without masks.
                while (n - i >= 96) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                    if (_mm_movemask_epi8(v) != 0) break;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 8), _mm_unpackhi_epi8(v, zero));
                    i += 16, o += 16;
                }
                continue;
            }
            const SIZE_T run = static_cast<SIZE_T>(std::countr_zero(ahead));
            widen_ascii(s + i, run, d + o);
            i += run, o += run;
            do {
                const BYTE b = s[i];
                const WORD offset = offsets[b];
                if (offset != 0) {
                    d[o++] = offsets[offset + s[i + 1]];
                    i += 2;
                } else {
                    d[o++] = mb[b];
                    ++i;
                }
            } while (i < pairs_end && s[i] >= 0x80);
        }
    }
    while (i < n && o < cap) {
        const BYTE b = s[i];
        if (b < 0x80) {
            if (n - i >= 16 && cap - o >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
                if (mask == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 8), _mm_unpackhi_epi8(v, zero));
                    i += 16, o += 16;
                    continue;
                }
                // The ASCII prefix of a mixed block: eight and four units at a time, then singly.
                SIZE_T prefix = static_cast<SIZE_T>(std::countr_zero(mask));
                const __m128i low = _mm_unpacklo_epi8(v, zero);
                if (prefix >= 8) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), low);
                    i += 8, o += 8, prefix -= 8;
                    const __m128i high = _mm_unpackhi_epi8(v, zero);
                    if (prefix >= 4) {
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + o), high);
                        i += 4, o += 4, prefix -= 4;
                    }
                } else if (prefix >= 4) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + o), low);
                    i += 4, o += 4, prefix -= 4;
                }
                for (; prefix != 0; --prefix) d[o++] = s[i++];
                continue;
            }
            d[o++] = b;
            ++i;
            continue;
        }
        const WORD offset = offsets[b];
        if (offset != 0 && i + 1 < n) {
            d[o++] = offsets[offset + s[i + 1]];
            i += 2;
        } else {
            d[o++] = mb[b];  // a final lone lead byte gives U+0000
            ++i;
        }
    }
    po = o;
    return i;
}

int convert_with_table(const code_page_table& t, DWORD flags, const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T cap) {
    if ((flags & MB_ERR_INVALID_CHARS) && !source_valid(t, s, n))
        return frame::fail_with(ERROR_NO_UNICODE_TRANSLATION);
    if (!t.is_dbcs()) {
        if (cap == 0) return static_cast<int>(n);
        if (cap < n) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
        convert_sbcs(t, s, n, d);
        return static_cast<int>(n);
    }
    // A destination as long as the source holds any answer: convert in one pass.
    SIZE_T written = 0;
    if (cap >= n) {
        convert_dbcs(t, s, n, d, cap, written);
        return static_cast<int>(written);
    }
    const SIZE_T count = dbcs_count(t, s, n);
    if (cap == 0) return static_cast<int>(count);
    if (cap < count) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    convert_dbcs(t, s, n, d, cap, written);
    return static_cast<int>(count);
}

}  // namespace
}  // namespace velmora::nls

using namespace velmora;

VELMORA_API int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                                           LPWSTR destination, int destination_length) {
    if (!nls::check_conversion_arguments(code_page, source, source_length, destination, destination_length))
        return 0;
    const BYTE* s = reinterpret_cast<const BYTE*>(source);
    const SIZE_T n = source_length == -1 ? std::strlen(source) + 1 : static_cast<SIZE_T>(source_length);
    const SIZE_T cap = static_cast<SIZE_T>(destination_length);
    if (!nls::check_no_overlap(s, n, destination, sizeof(WCHAR) * cap)) return 0;

    if (code_page == CP_UTF8) {
        if (flags & ~MB_ERR_INVALID_CHARS) return frame::fail_with(ERROR_INVALID_FLAGS);
        const nls::utf8_result r = nls::utf8_to_utf16(s, n, cap == 0 ? nullptr : destination, cap);
        if (r.status == STATUS_SOME_NOT_MAPPED && (flags & MB_ERR_INVALID_CHARS))
            return frame::fail_with(ERROR_NO_UNICODE_TRANSLATION);
        if (!NT_SUCCESS(r.status)) return frame::fail_status(r.status);
        return static_cast<int>(r.count);
    }

    if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) return frame::fail_with(ERROR_INVALID_FLAGS);
    const nls::code_page_table t = code_page == 1252 ? nls::table_1252() : nls::table_950();
    return nls::convert_with_table(t, flags, s, n, destination, cap);
}
