// UTF-8 to and from UTF-16 for CP_UTF8. Runs of ASCII are widened or narrowed
// a vector at a time (SSE2 always, AVX2 when the processor and the system
// support it); everything else goes through a scalar decoder that follows the
// Unicode table of well-formed byte sequences.
#include "nls/code_page/code_page_utf8.h"

#include "nls/code_page/utf8_scalar.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace velmora::nls {
namespace {

// ---- ASCII runs ----------------------------------------------------------------------------

SIZE_T widen_sse2(const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T room) {
    SIZE_T i = 0;
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16 && room - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (mask != 0) return i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
        i += 16;
    }
    return i;
}

__attribute__((target("avx2"))) SIZE_T widen_avx2(const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T room) {
    SIZE_T i = 0;
    while (n - i >= 32 && room - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (mask != 0) return i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
        i += 32;
    }
    return i + widen_sse2(s + i, n - i, d + i, room - i);
}

SIZE_T narrow_sse2(const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T room) {
    SIZE_T i = 0;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16 && room - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i non_ascii = _mm_or_si128(_mm_and_si128(a, high), _mm_and_si128(b, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(non_ascii, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
        i += 16;
    }
    return i;
}

__attribute__((target("avx2"))) SIZE_T narrow_avx2(const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T room) {
    SIZE_T i = 0;
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    while (n - i >= 32 && room - i >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16));
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        // packus works per 128-bit lane; the permute puts the four quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), packed);
        i += 32;
    }
    return i + narrow_sse2(s + i, n - i, d + i, room - i);
}

// ---- Non-ASCII groups (AVX2 machines, which all have SSSE3's byte shuffle) ------------

// Runs of three-byte forms with a lead byte from E1 to EF other than ED (no range
// checks beyond the continuation bytes needed), five characters per 15 bytes,
// while 16 bytes can be read before `limit`. Returns the bytes consumed (three
// per unit written).
__attribute__((target("avx2"))) SIZE_T three_byte_run(const BYTE* s, SIZE_T limit, WCHAR* d) {
    const __m128i shape = _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, 0);
    const __m128i want = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                                       -128, -128, 0);
    const __m128i e0 = _mm_setr_epi8(-32, 1, 1, -32, 1, 1, -32, 1, 1, -32, 1, 1, -32, 1, 1, 1);
    const __m128i ed = _mm_setr_epi8(-19, 1, 1, -19, 1, 1, -19, 1, 1, -19, 1, 1, -19, 1, 1, 1);
    const __m128i leads = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1);
    const __m128i mids = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lasts = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    SIZE_T i = 0;
    while (limit - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, shape), want)) != 0xFFFF) break;
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, ed))) != 0) break;
        const __m128i lead = _mm_and_si128(_mm_shuffle_epi8(v, leads), _mm_set1_epi16(0x0F));
        const __m128i mid = _mm_and_si128(_mm_shuffle_epi8(v, mids), _mm_set1_epi16(0x3F));
        const __m128i last = _mm_and_si128(_mm_shuffle_epi8(v, lasts), _mm_set1_epi16(0x3F));
        const __m128i units = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(lead, 12), _mm_slli_epi16(mid, 6)), last);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), units);
        d[4] = static_cast<WCHAR>(_mm_extract_epi16(units, 4));
        d += 5;
        i += 15;
    }
    return i;
}

// The shuffles that pack four 32-bit lanes holding 1, 2 or 3 bytes each, by
// index a | b << 4: bit k of a is set when lane k holds 2 bytes or more, of b
// when it holds 3.
constexpr std::array<std::array<BYTE, 16>, 256> make_group_shuffles() {
    std::array<std::array<BYTE, 16>, 256> table{};
    for (int index = 0; index < 256; ++index) {
        int at = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int length = 1 + ((index >> lane) & 1) + ((index >> (4 + lane)) & 1);
            for (int k = 0; k < length; ++k) table[index][at++] = static_cast<BYTE>(4 * lane + k);
        }
        for (; at < 16; ++at) table[index][at] = 0x80;
    }
    return table;
}

constexpr std::array<std::array<BYTE, 16>, 256> GROUP_SHUFFLES = make_group_shuffles();

// Eight units (zero-extended in the 32-bit lanes, none a surrogate) to UTF-8:
// each 128-bit half packs its four units' bytes at its start; *low and *high
// receive how many bytes each half holds (4 plus the bits of its index).
__attribute__((target("avx2"), always_inline)) inline __m256i groups_of_four(__m256i x, unsigned* low,
                                                                             unsigned* high) {
    const __m256i ge80 = _mm256_cmpgt_epi32(x, _mm256_set1_epi32(0x7F));
    const __m256i ge800 = _mm256_cmpgt_epi32(x, _mm256_set1_epi32(0x7FF));
    const __m256i low6 = _mm256_or_si256(_mm256_and_si256(x, _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80));
    const __m256i mid6 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 6), _mm256_set1_epi32(0x3F)),
                                         _mm256_set1_epi32(0x80));
    const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(x, 6), _mm256_set1_epi32(0xC0)),
                                        _mm256_slli_epi32(low6, 8));
    const __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_set1_epi32(0xE0)), _mm256_slli_epi32(mid6, 8)),
        _mm256_slli_epi32(low6, 16));
    const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(x, two, ge80), three, ge800);
    const unsigned a = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ge80)));
    const unsigned b = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ge800)));
    const unsigned index_low = (a & 0xF) | (b & 0xF) << 4, index_high = (a >> 4) | (b >> 4) << 4;
    *low = 4 + static_cast<unsigned>(std::popcount(index_low));
    *high = 4 + static_cast<unsigned>(std::popcount(index_high));
    const __m256i masks = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(GROUP_SHUFFLES[index_low].data()))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(GROUP_SHUFFLES[index_high].data())), 1);
    return _mm256_shuffle_epi8(lanes, masks);
}

// Sixteen units at a time while 32 lie before `limit` and the sixteen hold no
// surrogate. Returns the units consumed; *written receives the bytes. Each group
// of four stores 16 bytes and keeps 4 to 12 of them: the next store covers the
// rest, and after the last one the 16 or more units left write at least 16 bytes.
__attribute__((target("avx2"))) SIZE_T groups_to_utf8(const WCHAR* s, SIZE_T limit, BYTE* d, SIZE_T* written) {
    SIZE_T i = 0, o = 0;
    while (limit - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i surrogate =
            _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                               _mm256_set1_epi16(static_cast<short>(0xD800)));
        if (_mm256_movemask_epi8(surrogate) != 0) break;
        unsigned l0, l1, l2, l3;
        const __m256i first = groups_of_four(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), &l0, &l1);
        const __m256i second = groups_of_four(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), &l2, &l3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(first));
        o += l0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(first, 1));
        o += l1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(second));
        o += l2;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(second, 1));
        o += l3;
        i += 16;
        // Sixteen ASCII units ahead go faster as ASCII blocks.
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(next, _mm256_set1_epi16(static_cast<short>(0xFF80)))) break;
    }
    *written = o;
    return i;
}

// The shuffles that pack the units of eight 16-bit lanes kept by mask m to the front.
constexpr std::array<std::array<BYTE, 16>, 256> make_pack_shuffles() {
    std::array<std::array<BYTE, 16>, 256> table{};
    for (int m = 0; m < 256; ++m) {
        int at = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (((m >> lane) & 1) == 0) continue;
            table[m][at++] = static_cast<BYTE>(2 * lane);
            table[m][at++] = static_cast<BYTE>(2 * lane + 1);
        }
        for (; at < 16; ++at) table[m][at] = 0x80;
    }
    return table;
}

constexpr std::array<std::array<BYTE, 16>, 256> PACK_SHUFFLES = make_pack_shuffles();

// The fast zone of UTF-8 to UTF-16 on AVX2 machines, 32 bytes per round while
// 64 or more lie before `end` (the caller guarantees room for `end - i` units):
// an ASCII block is widened; any other block of characters of one, two and
// three bytes is decoded at once. For each byte the unit it would give as the
// lead of its class is computed (a low and a high byte), and the units of the
// lead bytes are packed eight lanes at a time. Each of the four stores writes
// eight units and keeps those it packed; the 32 or more bytes left give at
// least ten units more, which overwrite the rest. Stops before a block holding
// anything else (a four-byte form, a byte that begins no well-formed
// character, a continuation byte out of place, a second byte out of range
// after E0 or ED), which the caller decodes singly, and before a block of
// three-byte forms alone, which the caller's runs of them take faster.
__attribute__((target("avx2"))) void blocks_to_utf16(const BYTE* s, SIZE_T& pi, SIZE_T end, WCHAR* d, SIZE_T& po) {
    SIZE_T i = pi, o = po;
    while (end - i >= 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const std::uint32_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v0));
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v0)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v0, 1)));
            i += 32, o += 32;
            continue;
        }
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 2));
        // As signed bytes: 80..BF are -128..-65, C2..DF -62..-33, E0..EF -32..-17.
        const __m256i cont = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v0);
        const __m256i two =
            _mm256_and_si256(_mm256_cmpgt_epi8(v0, _mm256_set1_epi8(-63)), _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), v0));
        const __m256i three =
            _mm256_and_si256(_mm256_cmpgt_epi8(v0, _mm256_set1_epi8(-33)), _mm256_cmpgt_epi8(_mm256_set1_epi8(-16), v0));
        const std::uint32_t c = static_cast<std::uint32_t>(_mm256_movemask_epi8(cont));
        const std::uint32_t l2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(two));
        const std::uint32_t l3 = static_cast<std::uint32_t>(_mm256_movemask_epi8(three));
        // Every byte of 0x80 and more has a class, and the continuation bytes are
        // exactly those the lead bytes call for.
        if ((c | l2 | l3) != high || (l2 << 1 | l3 << 1 | l3 << 2) != c) break;
        // A block of three-byte forms alone goes faster as a run of them.
        if (high == 0xFFFFFFFFu && l2 == 0) break;
        // No overlong three-byte form (E0 80..9F) and no surrogate (ED A0..BF).
        const __m256i second = _mm256_and_si256(v1, _mm256_set1_epi8(-32));
        const __m256i range = _mm256_or_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8(-32)),
                             _mm256_cmpeq_epi8(second, _mm256_set1_epi8(-128))),
            _mm256_and_si256(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8(-19)),
                             _mm256_cmpeq_epi8(second, _mm256_set1_epi8(-96))));
        if (!_mm256_testz_si256(range, range)) break;
        // A character cut by the block's end is left for the next round.
        unsigned consumed = 32;
        if (l3 >> 30 & 1) consumed = 30;
        else if ((l2 | l3) >> 31 & 1) consumed = 31;
        const std::uint32_t keep = ~c & (0xFFFFFFFFu >> (32 - consumed));

        // The 16-bit shifts move bits across bytes only where the masks clear them.
        const __m256i six = _mm256_set1_epi8(0x3F), top = _mm256_set1_epi8(-64);
        const __m256i low2 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v0, 6), top), _mm256_and_si256(v1, six));
        const __m256i low3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v1, 6), top), _mm256_and_si256(v2, six));
        const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(v0, 2), _mm256_set1_epi8(0x07));
        const __m256i high3 = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v0, 4), _mm256_set1_epi8(-16)),
                                              _mm256_and_si256(_mm256_srli_epi16(v1, 2), _mm256_set1_epi8(0x0F)));
        const __m256i low = _mm256_blendv_epi8(_mm256_blendv_epi8(v0, low2, two), low3, three);
        const __m256i hi = _mm256_blendv_epi8(_mm256_and_si256(two, high2), high3, three);
        // Lanes hold positions 0-7 and 16-23 (a), 8-15 and 24-31 (b).
        const __m256i a = _mm256_unpacklo_epi8(low, hi), b = _mm256_unpackhi_epi8(low, hi);
        const unsigned k0 = keep & 0xFF, k1 = keep >> 8 & 0xFF, k2 = keep >> 16 & 0xFF, k3 = keep >> 24;
        auto table = [](unsigned k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(PACK_SHUFFLES[k].data()));
        };
        const __m256i pa = _mm256_shuffle_epi8(a, _mm256_inserti128_si256(_mm256_castsi128_si256(table(k0)), table(k2), 1));
        const __m256i pb = _mm256_shuffle_epi8(b, _mm256_inserti128_si256(_mm256_castsi128_si256(table(k1)), table(k3), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(pa));
        o += static_cast<unsigned>(std::popcount(k0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(pb));
        o += static_cast<unsigned>(std::popcount(k1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(pa, 1));
        o += static_cast<unsigned>(std::popcount(k2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(pb, 1));
        o += static_cast<unsigned>(std::popcount(k3));
        i += consumed;
    }
    pi = i, po = o;
}

// One bit per 16-bit lane of x that is not zero, in bits 0-15.
__attribute__((target("avx2,bmi2"))) inline unsigned nonzero_units(__m256i x) {
    const unsigned zero = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, _mm256_setzero_si256())));
    return _pext_u32(~zero, 0x55555555u);  // one bit of each lane's two
}

// groups_to_utf8 for processors with AVX-512's byte compression: each unit's
// three possible bytes are worked out in 16-bit lanes, spread to a 32-bit lane
// per unit and the bytes in use squeezed together in one step. The 64-byte
// store keeps 16 to 48 bytes; the 48 or more units left overwrite the rest.
__attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi2"))) SIZE_T groups_to_utf8_compress(
    const WCHAR* s, SIZE_T limit, BYTE* d, SIZE_T* written) {
    SIZE_T i = 0, o = 0;
    // Word 2k of SPREAD takes unit k's first two bytes, word 2k + 1 its third.
    alignas(64) static constexpr std::array<std::uint16_t, 32> SPREAD = [] {
        std::array<std::uint16_t, 32> t{};
        for (int k = 0; k < 16; ++k) t[2 * k] = static_cast<std::uint16_t>(k), t[2 * k + 1] = static_cast<std::uint16_t>(32 + k);
        return t;
    }();
    const __m512i order = _mm512_load_si512(SPREAD.data());
    const __m256i six = _mm256_set1_epi16(0x3F), mark = _mm256_set1_epi16(0x80);
    while (limit - i >= 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i surrogate =
            _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                               _mm256_set1_epi16(static_cast<short>(0xD800)));
        if (!_mm256_testz_si256(surrogate, surrogate)) break;
        // One bit per unit, made in a general register and never read out of a mask register:
        // GCC 12 spilled a 16-bit mask with kmovw and read it back 32 bits wide for the count
        // below, taking two stale stack bytes into `o` (in the ThreadSanitizer build, whose
        // calls force spills). tests/codegen/mask_spills.py looks for that in the built code.
        const unsigned ge80 = nonzero_units(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))));
        const unsigned ge800 = nonzero_units(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))));
        const __m256i low6 = _mm256_or_si256(_mm256_and_si256(v, six), mark);
        const __m256i mid6 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 6), six), mark);
        const __m256i first = _mm256_mask_mov_epi16(
            _mm256_mask_mov_epi16(v, static_cast<__mmask16>(ge80),
                                  _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0))),
            static_cast<__mmask16>(ge800), _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0)));
        const __m256i second = _mm256_mask_mov_epi16(low6, static_cast<__mmask16>(ge800), mid6);
        const __m256i pairs = _mm256_or_si256(first, _mm256_slli_epi16(second, 8));
        const __m512i lanes =
            _mm512_permutex2var_epi16(_mm512_castsi256_si512(pairs), order, _mm512_castsi256_si512(low6));
        const std::uint64_t keep = 0x1111111111111111u | _pdep_u64(ge80, 0x2222222222222222u) |
                                   _pdep_u64(ge800, 0x4444444444444444u);
        _mm512_storeu_si512(d + o, _mm512_maskz_compress_epi8(keep, lanes));
        o += 16 + static_cast<unsigned>(std::popcount(ge80)) + static_cast<unsigned>(std::popcount(ge800));
        i += 16;
        // Sixteen ASCII units ahead go faster as ASCII blocks.
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(next, _mm256_set1_epi16(static_cast<short>(0xFF80)))) break;
    }
    *written = o;
    return i;
}

// 0: not yet known, 1: SSE2, 2: AVX2, 3: AVX2 and AVX-512 with byte compression. Racing first calls store the same value.
constinit std::atomic<int> vector_level{0};

int detect_vector_level() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 1;
    const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!osxsave || !avx) return 1;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return 1;  // the system saves the vector registers
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 1;
    if (((b >> 5) & 1) == 0) return 1;
    // BMI2, AVX-512 F, BW and VL with the byte compression, and the system saving its registers.
    const bool avx512 = (b >> 8 & 1) && (b >> 16 & 1) && (b >> 30 & 1) && (b >> 31 & 1) && (c >> 6 & 1) &&
                        (xcr0_low & 0xE6) == 0xE6;
    return avx512 ? 3 : 2;
}

int level() {
    int l = vector_level.load(std::memory_order_relaxed);
    if (l == 0) {
        l = detect_vector_level();
        vector_level.store(l, std::memory_order_relaxed);
    }
    return l;
}

// ---- UTF-8 to UTF-16 -----------------------------------------------------------------------

using utf8::decode;
using utf8::decoded;
using utf8::is_continuation;
using utf8::REPLACEMENT;

// The ASCII run at s[i]: copied to d[o] a vector block at a time by `copy`,
// then unit by unit for a tail too short for a block (without `Write` only
// counted). False when the destination fills up before the run ends.
template <bool Write, typename Source, typename Target, typename BlockCopy>
bool take_ascii_run(const Source* s, SIZE_T n, SIZE_T& i, Target* d, SIZE_T cap, SIZE_T& o, BlockCopy copy) {
    SIZE_T run;
    if constexpr (Write) {
        run = copy(s + i, n - i, d + o, cap - o);
    } else {
        run = ascii_prefix(s + i, n - i);
    }
    i += run;
    o += run;
    while (i < n && s[i] < 0x80) {
        if constexpr (Write) {
            if (o == cap) return false;
            d[o] = static_cast<Target>(s[i]);
        }
        ++i, ++o;
    }
    return true;
}

// The fast zone of UTF-8 to UTF-16: runs while at least 64 bytes lie before
// `end`, where the caller guarantees room for `end - i` more units (no UTF-8
// byte gives more than one unit). An ASCII block is widened whole; a block that
// starts with ASCII is widened whole too and only its ASCII prefix kept: the
// units after that prefix are rewritten by what follows, since the 49 or more
// bytes left give at least 16 more units. Without `Write` it only counts.
template <bool Write>
void fast_to_utf16(const BYTE* s, SIZE_T& pi, SIZE_T end, SIZE_T n, WCHAR* d, SIZE_T& po, bool& bad,
                   widen_fn widen, bool groups) {
    SIZE_T i = pi, o = po, resume = 0;
    const __m128i zero = _mm_setzero_si128();
    while (end - i >= 64) {
        if (Write && groups && i >= resume) {
            // What stops the blocks is decoded singly, up to 32 bytes on.
            blocks_to_utf16(s, i, end, d, o);
            resume = i + 32;
            if (end - i < 64) break;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
        if constexpr (Write) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 8), _mm_unpackhi_epi8(v, zero));
        }
        if (mask == 0) {
            i += 16, o += 16;
            if constexpr (Write) {
                const SIZE_T run = widen(s + i, end - i, d + o, end - i);
                i += run, o += run;
            }
            continue;
        }
        const unsigned prefix = static_cast<unsigned>(std::countr_zero(mask));
        i += prefix, o += prefix;
        do {
            const BYTE b = s[i];
            // A run of three-byte forms (as in CJK text) goes five characters at a time.
            if (Write && groups && b >= 0xE1 && end - i >= 16 && s[i + 3] >= 0xE1 && s[i + 6] >= 0xE1) {
                const SIZE_T run = three_byte_run(s + i, end - i, d + o);
                if (run != 0) {
                    i += run, o += run / 3;
                    continue;
                }
            }
            if (b >= 0xE1 && b <= 0xEF && b != 0xED && is_continuation(s[i + 1]) && is_continuation(s[i + 2])) {
                if constexpr (Write)
                    d[o] = static_cast<WCHAR>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
                i += 3, ++o;
            } else if (b >= 0xC2 && b < 0xE0 && is_continuation(s[i + 1])) {
                if constexpr (Write) d[o] = static_cast<WCHAR>((b & 0x1F) << 6 | (s[i + 1] & 0x3F));
                i += 2, ++o;
            } else {
                const decoded c = decode(s + i, n - i);
                bad |= c.bad;
                if (c.value < 0x10000) {
                    if constexpr (Write) d[o] = static_cast<WCHAR>(c.value);
                    ++o;
                } else {
                    if constexpr (Write) {
                        utf8::encode_utf16(c.value, d + o);
                    }
                    o += 2;
                }
                i += c.length;
            }
        } while (end - i >= 4 && s[i] >= 0x80);
    }
    pi = i, po = o;
}

template <bool Write>
utf8_result to_utf16(const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T cap, widen_fn widen, bool groups) {
    SIZE_T i = 0, o = 0;
    bool bad = false;
    // Fast zones cover what surely fits, each as far as the room left allows; the
    // loop below takes the rest, checking room.
    for (;;) {
        const SIZE_T before = i;
        const SIZE_T room = Write ? cap - o : n;
        fast_to_utf16<Write>(s, i, i + (n - i < room ? n - i : room), n, d, o, bad, widen, groups);
        if (i == before) break;
    }
    while (i < n) {
        const BYTE b = s[i];
        if (b < 0x80) {
            if (!take_ascii_run<Write>(s, n, i, d, cap, o, widen)) return {STATUS_BUFFER_TOO_SMALL, o};
            continue;
        }
        // The common three-byte form (U+1000..U+CFFF, U+E000..U+FFFF) without the general checks.
        if (b >= 0xE1 && b != 0xED && b <= 0xEF && n - i >= 3 && is_continuation(s[i + 1]) &&
            is_continuation(s[i + 2])) {
            if constexpr (Write) {
                if (o == cap) return {STATUS_BUFFER_TOO_SMALL, o};
                d[o] = static_cast<WCHAR>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            }
            i += 3, ++o;
            continue;
        }
        const decoded c = decode(s + i, n - i);
        bad |= c.bad;
        const SIZE_T units = c.value >= 0x10000 ? 2 : 1;
        if constexpr (Write) {
            if (cap - o < units) return {STATUS_BUFFER_TOO_SMALL, o};
            if (units == 1) {
                d[o] = static_cast<WCHAR>(c.value);
            } else {
                utf8::encode_utf16(c.value, d + o);
            }
        }
        i += c.length;
        o += units;
    }
    return {bad ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS, o};
}

// ---- UTF-16 to UTF-8 -----------------------------------------------------------------------

// The fast zone of UTF-16 to UTF-8: runs while at least 16 units lie before
// `end`, where the caller guarantees room for 3 bytes per unit up to `end`. A
// block is narrowed whole and only its ASCII prefix kept; every unit after it
// gives at least one byte, so the rest is rewritten by what follows. Without
// `Write` it only counts.
// `groups` is the vector level: 2 packs mixed units with AVX2, 3 with AVX-512.
template <bool Write>
void fast_to_utf8(const WCHAR* s, SIZE_T& pi, SIZE_T end, SIZE_T n, BYTE* d, SIZE_T& po, bool& bad,
                  narrow_fn narrow, int groups) {
    SIZE_T i = pi, o = po;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        if constexpr (Write) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(a, b));
        // One bit per unit: set for units of 0x80 and more.
        const unsigned ascii = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                              _mm_cmpeq_epi16(_mm_and_si128(b, high), zero))));
        const unsigned other = ~ascii & 0xFFFF;
        if (other == 0) {
            i += 16, o += 16;
            if constexpr (Write) {
                const SIZE_T run = narrow(s + i, end - i, d + o, end - i);
                i += run, o += run;
            }
            continue;
        }
        const unsigned prefix = static_cast<unsigned>(std::countr_zero(other));
        i += prefix, o += prefix;
        if (Write && groups >= 2 && end - i >= 32) {
            // Mixed text: sixteen units at a time, of any length, while no surrogate comes.
            SIZE_T bytes = 0;
            const SIZE_T run = groups == 3 ? groups_to_utf8_compress(s + i, end - i, d + o, &bytes)
                                           : groups_to_utf8(s + i, end - i, d + o, &bytes);
            i += run, o += bytes;
            if (run != 0) continue;
        }
        do {
            const char32_t u = s[i];
            if (u < 0x800) {
                if constexpr (Write) utf8::encode2(u, d + o);
                ++i, o += 2;
            } else if (u < 0xD800 || u > 0xDFFF) {
                if constexpr (Write) utf8::encode3(u, d + o);
                ++i, o += 3;
            } else if (u < 0xDC00 && end - i >= 2 && utf8::is_low_surrogate(s[i + 1])) {
                if constexpr (Write) utf8::encode4(utf8::pair_value(u, s[i + 1]), d + o);
                i += 2, o += 4;
            } else if (u < 0xDC00 && end - i < 2) {
                break;  // a high surrogate at the zone's end: the checked loop pairs it
            } else {
                if constexpr (Write) utf8::encode3(REPLACEMENT, d + o);
                bad = true;
                ++i, o += 3;
            }
        } while (i < end && s[i] >= 0x80);
    }
    pi = i, po = o;
}

template <bool Write>
utf8_result to_utf8(const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T cap, narrow_fn narrow, int groups) {
    SIZE_T i = 0, o = 0;
    bool bad = false;
    for (;;) {
        const SIZE_T before = i;
        const SIZE_T room = Write ? (cap - o) / 3 : n;
        fast_to_utf8<Write>(s, i, i + (n - i < room ? n - i : room), n, d, o, bad, narrow, groups);
        if (i == before) break;
    }
    while (i < n) {
        char32_t u = s[i];
        if (u < 0x80) {
            if (!take_ascii_run<Write>(s, n, i, d, cap, o, narrow)) return {STATUS_BUFFER_TOO_SMALL, o};
            continue;
        }
        const utf8::decoded c = utf8::decode_utf16(s + i, n - i);
        bad |= c.bad;
        const unsigned length = utf8::encoded_length(c.value);
        if constexpr (Write) {
            if (cap - o < length) return {STATUS_BUFFER_TOO_SMALL, o};
            utf8::encode(c.value, d + o);
        }
        i += c.length;
        o += length;
    }
    return {bad ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS, o};
}

}  // namespace

int vector_level_in_use() { return level(); }

int cap_vector_level(int cap) {
    const int before = level();
    const int supported = detect_vector_level();
    vector_level.store(cap < supported ? cap : supported, std::memory_order_relaxed);
    return before;
}

ascii_vector_ops ascii_ops() {
    if (level() >= 2) return {widen_avx2, narrow_avx2};
    return {widen_sse2, narrow_sse2};
}

SIZE_T ascii_prefix(const BYTE* s, SIZE_T n) {
    SIZE_T i = 0;
    while (n - i >= 16) {
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
        if (mask != 0) return i + static_cast<SIZE_T>(std::countr_zero(mask));
        i += 16;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

SIZE_T ascii_prefix(const WCHAR* s, SIZE_T n) {
    SIZE_T i = 0;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 8) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), high);
        const unsigned not_ascii = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) & 0xFFFF;
        if (not_ascii != 0) return i + static_cast<SIZE_T>(std::countr_zero(not_ascii)) / 2;
        i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

utf8_result utf8_to_utf16(const BYTE* src, SIZE_T length, WCHAR* dst, SIZE_T capacity) {
    if (dst == nullptr) return to_utf16<false>(src, length, nullptr, 0, nullptr, false);
    return to_utf16<true>(src, length, dst, capacity, ascii_ops().widen, level() >= 2);
}

utf8_result utf16_to_utf8(const WCHAR* src, SIZE_T length, BYTE* dst, SIZE_T capacity) {
    if (dst == nullptr) return to_utf8<false>(src, length, nullptr, 0, nullptr, 0);
    return to_utf8<true>(src, length, dst, capacity, ascii_ops().narrow, level());
}

}  // namespace velmora::nls
