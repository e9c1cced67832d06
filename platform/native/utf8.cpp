// RtlUTF8ToUnicodeN and RtlUnicodeToUTF8N. Each ill-formed UTF-8 subsequence
// (a maximal subpart in the Unicode sense) and each unpaired surrogate becomes
// U+FFFD and the answer STATUS_SOME_NOT_MAPPED. A null destination asks for the
// size; output that does not fit stops before the first character that does
// not, with STATUS_BUFFER_TOO_SMALL and the bytes written so far. Runs of ASCII
// go a vector at a time: SSE2 always, AVX2 when the processor has it.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/native.h"
#include "base/status.h"

namespace velmora::platform {
namespace {

using std::size_t;

// ---- ASCII blocks: each helper converts whole blocks while input and room for
// one remain, stops before the first block with a unit of 0x80 or more, and
// returns the units converted.

size_t widen_sse2(const unsigned char* s, size_t n, char16_t* d, size_t room) {
    size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    // One byte gives one unit here, so i indexes both s and d. It never passes n or room, which
    // keeps both subtractions from wrapping below zero.
    while (n - i >= 16 && room - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // movemask collects the top bit of each byte, so a nonzero mask means a non-ASCII byte.
        // Nothing of this block is stored.
        if (_mm_movemask_epi8(v) != 0) break;
        // Interleaving with zero puts a zero byte above each input byte, so 0x41 becomes the
        // little-endian unit 0x0041.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
        i += 16;
    }
    return i;
}

__attribute__((target("avx2"))) size_t widen_avx2(const unsigned char* s, size_t n, char16_t* d, size_t room) {
    size_t i = 0;
    while (n - i >= 32 && room - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(v) != 0) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
        i += 32;
    }
    // Up to 31 units may be left, or a non-ASCII byte may sit in the second half of the last
    // block. Either way 16 more can still be ASCII, and the SSE2 helper takes them.
    return i + widen_sse2(s + i, n - i, d + i, room - i);
}

size_t narrow_sse2(const char16_t* s, size_t n, unsigned char* d, size_t room) {
    size_t i = 0;
    // An ASCII unit has no bit of 0xFF80 set: 0x007F leaves 0, while 0x0080 and 0x0100 each leave
    // a bit. The test has to come before packing, because packus clamps larger units to a byte
    // without reporting it.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16 && room - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i non_ascii = _mm_and_si128(_mm_or_si128(a, b), high);
        // Each lane that is zero in both halves compares to two 0xFF bytes, so 0xFFFF means all
        // sixteen units are ASCII.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(non_ascii, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
        i += 16;
    }
    return i;
}

__attribute__((target("avx2"))) size_t narrow_avx2(const char16_t* s, size_t n, unsigned char* d, size_t room) {
    size_t i = 0;
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    while (n - i >= 32 && room - i >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16));
        // testz answers 1 when the combined units share no bit with high, so a zero answer means
        // some unit is not ASCII.
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        // packus packs within each 128-bit lane; the permute restores the order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        i += 32;
    }
    return i + narrow_sse2(s + i, n - i, d + i, room - i);
}

// Length of the ASCII prefix, used when only counting, as there is no destination to widen into.
// Unlike the block helpers it stops at the exact byte: a mask of 0x0020 has five trailing zeros,
// so five more bytes count.
size_t ascii_run(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (n - i >= 16) {
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
        if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
        i += 16;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

size_t ascii_run(const char16_t* s, size_t n) {
    size_t i = 0;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 8) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), high);
        // movemask gives two bits per 16-bit unit, so the position of the first set bit is halved.
        // If unit 3 is the first non-ASCII one, the lowest set bit is 6, and 6 / 2 = 3.
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) & 0xFFFF;
        if (other != 0) return i + static_cast<size_t>(std::countr_zero(other)) / 2;
        i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// The processor is asked once and the answer kept. The AVX2 helpers may be called only when this
// is true, since their target attribute allows instructions that other processors do not have.
bool has_avx2() {
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

// count is in output elements: UTF-16 units from to_utf16(), bytes from to_utf8(). It is valid
// with every status, including STATUS_BUFFER_TOO_SMALL, where it covers what was written.
struct Result {
    NTSTATUS status;
    size_t count;
};

constexpr char32_t REPLACEMENT = 0xFFFD;

inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// length is the input consumed and is at least 1, so the loops always advance. bad is needed next
// to value because well-formed input may itself contain U+FFFD, which is not an error.
struct Decoded {
    unsigned length;
    char32_t value;
    bool bad;
};

// The sequence at s (n >= 1, s[0] >= 0x80): its value, or U+FFFD over its maximal subpart.
inline Decoded decode(const unsigned char* s, size_t n) {
    const unsigned char b0 = s[0];
    // 0x80 to 0xBF are continuation bytes without a lead, 0xC0 and 0xC1 could only begin overlong
    // forms, and leads above 0xF4 would go past U+10FFFF. Each is a subpart of one byte.
    if (b0 < 0xC2 || b0 > 0xF4) return {1, REPLACEMENT, true};
    if (b0 < 0xE0) {
        if (n < 2 || !continuation(s[1])) return {1, REPLACEMENT, true};
        return {2, static_cast<char32_t>((b0 & 0x1F) << 6 | (s[1] & 0x3F)), false};
    }
    unsigned char low = 0x80, high = 0xBF;  // no overlongs, surrogates or values above U+10FFFF
    if (b0 == 0xE0) low = 0xA0;
    else if (b0 == 0xED) high = 0x9F;
    else if (b0 == 0xF0) low = 0x90;
    else if (b0 == 0xF4) high = 0x8F;
    // With a second byte out of range only the lead is consumed. ED A0 80 therefore gives three
    // replacements, because A0 and 80 are then rejected one by one as leads.
    if (n < 2 || s[1] < low || s[1] > high) return {1, REPLACEMENT, true};
    // The two accepted bytes are replaced together: E2 82 41 gives one U+FFFD, and 41 is then read
    // as an ordinary character. Input that ends after E2 82 gets the same answer.
    if (n < 3 || !continuation(s[2])) return {2, REPLACEMENT, true};
    if (b0 < 0xF0) return {3, static_cast<char32_t>((b0 & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)), false};
    if (n < 4 || !continuation(s[3])) return {3, REPLACEMENT, true};
    return {4, static_cast<char32_t>((b0 & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F)),
            false};
}

// Fast zone, UTF-8 to UTF-16: while 64 or more bytes lie before `end` and the
// caller guarantees room for `end - i` units (a byte never gives more than one).
// A block is widened whole and only its ASCII prefix kept: the 49 or more bytes
// left give at least 16 units, which rewrite the rest. Without Write it counts.
template <bool Write>
void fast_to_utf16(const unsigned char* s, size_t& pi, size_t end, size_t n, char16_t* d, size_t& po, bool& bad) {
    size_t i = pi, o = po;
    const __m128i zero = _mm_setzero_si128();
    while (end - i >= 64) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
        if constexpr (Write) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 8), _mm_unpackhi_epi8(v, zero));
        }
        if (mask == 0) {
            i += 16, o += 16;
            if constexpr (Write) {
                // After one pure ASCII block the block helpers take over the run. Room is passed
                // as end - i because the caller promised one unit of room for each byte before
                // end.
                const size_t run = has_avx2() ? widen_avx2(s + i, end - i, d + o, end - i)
                                              : widen_sse2(s + i, end - i, d + o, end - i);
                i += run, o += run;
            }
            continue;
        }
        // The trailing zeros of mask count the ASCII bytes ahead of the first other byte. A mask
        // of 0x0008 keeps three units.
        const unsigned prefix = static_cast<unsigned>(std::countr_zero(mask));
        i += prefix, o += prefix;
        // s[i] is known to be non-ASCII on entry, so the test comes last. A sequence has at most 4
        // bytes and the loop goes on only with 4 or more left, so i never passes end and the reads
        // of s[i + 1] and s[i + 2] stay inside the input.
        do {
            const unsigned char b = s[i];
            // E0 and ED go to decode(), because their second byte has a narrower range. For the
            // other three-byte leads two continuation bytes are enough: E2 82 AC gives 0x2000 |
            // 0x80 | 0x2C = 0x20AC.
            if (b >= 0xE1 && b <= 0xEF && b != 0xED && continuation(s[i + 1]) && continuation(s[i + 2])) {
                if constexpr (Write)
                    d[o] = static_cast<char16_t>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
                i += 3, ++o;
            } else if (b >= 0xC2 && b < 0xE0 && continuation(s[i + 1])) {
                if constexpr (Write) d[o] = static_cast<char16_t>((b & 0x1F) << 6 | (s[i + 1] & 0x3F));
                i += 2, ++o;
            } else {
                // Four-byte sequences, E0 and ED leads and ill-formed input come here. The limit
                // passed is n, since end may only mark where the output room runs out.
                const Decoded c = decode(s + i, n - i);
                bad |= c.bad;
                if (c.value < 0x10000) {
                    if constexpr (Write) d[o] = static_cast<char16_t>(c.value);
                    ++o;
                } else {
                    if constexpr (Write) {
                        // 0xD7C0 is 0xD800 - (0x10000 >> 10), so the addition also removes the
                        // 0x10000 offset. U+1F600 gives 0xD7C0 + 0x7D = 0xD83D here and 0xDC00 |
                        // 0x200 = 0xDE00 below.
                        d[o] = static_cast<char16_t>(0xD7C0 + (c.value >> 10));
                        d[o + 1] = static_cast<char16_t>(0xDC00 | (c.value & 0x3FF));
                    }
                    o += 2;
                }
                i += c.length;
            }
        } while (end - i >= 4 && s[i] >= 0x80);
    }
    pi = i, po = o;
}

// Fast zone, UTF-16 to UTF-8: while 16 or more units lie before `end` and the
// caller guarantees 3 bytes of room per unit. A block is narrowed whole and only
// its ASCII prefix kept; each unit after it writes at least one byte.
template <bool Write>
void fast_to_utf8(const char16_t* s, size_t& pi, size_t end, unsigned char* d, size_t& po, bool& bad) {
    size_t i = pi, o = po;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        if constexpr (Write) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(a, b));
        // The halves are tested separately here, so that bit k of ascii stands for unit k. packs
        // shrinks each all-ones lane to one 0xFF byte and each zero lane to 0.
        const unsigned ascii = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                              _mm_cmpeq_epi16(_mm_and_si128(b, high), zero))));
        if (ascii == 0xFFFF) {
            i += 16, o += 16;
            if constexpr (Write) {
                const size_t run = has_avx2() ? narrow_avx2(s + i, end - i, d + o, end - i)
                                              : narrow_sse2(s + i, end - i, d + o, end - i);
                i += run, o += run;
            }
            continue;
        }
        // Inverted, the lowest set bit marks the first non-ASCII unit: ascii 0xFFF7 gives a prefix
        // of 3. Pure ASCII blocks have already left through the continue above.
        const unsigned prefix = static_cast<unsigned>(std::countr_zero(~ascii));
        i += prefix, o += prefix;
        do {
            const char32_t u = s[i];
            // ASCII cannot get here, as the prefix was skipped and the loop condition stops at it.
            // Two bytes are therefore right for everything below 0x800: U+00E9 becomes C3 A9.
            if (u < 0x800) {
                if constexpr (Write) {
                    d[o] = static_cast<unsigned char>(0xC0 | u >> 6);
                    d[o + 1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                }
                ++i, o += 2;
            } else if (u < 0xD800 || u > 0xDFFF) {
                if constexpr (Write) {
                    d[o] = static_cast<unsigned char>(0xE0 | u >> 12);
                    d[o + 1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
                    d[o + 2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                }
                ++i, o += 3;
            } else if (u < 0xDC00 && end - i >= 2 && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                if constexpr (Write) {
                    d[o] = static_cast<unsigned char>(0xF0 | c >> 18);
                    d[o + 1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
                    d[o + 2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
                    d[o + 3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                }
                i += 2, o += 4;
            } else if (u < 0xDC00 && end - i < 2) {
                break;  // a high surrogate at the zone's end: the checked loop pairs it
            } else {
                // EF BF BD is U+FFFD in UTF-8. Only the unpaired unit is consumed, so the unit
                // after it is still converted in its own right.
                if constexpr (Write) {
                    d[o] = 0xEF;
                    d[o + 1] = 0xBF;
                    d[o + 2] = 0xBD;
                }
                bad = true;
                ++i, o += 3;
            }
        } while (i < end && s[i] >= 0x80);
    }
    pi = i, po = o;
}

template <bool Write>
Result to_utf16(const unsigned char* s, size_t n, char16_t* d, size_t cap) {
    size_t i = 0, o = 0;
    bool bad = false;
    // Fast zones cover what surely fits, each as far as the room left allows.
    for (;;) {
        // A zone is sized as if each byte gave a unit, but longer sequences give fewer, so room is
        // left for another pass. With 1000 bytes of three-byte text and 400 units of room, the
        // first zone of 400 bytes uses only about 133 units. The loop ends when a pass makes no
        // progress.
        const size_t before = i;
        const size_t room = Write ? cap - o : n;
        fast_to_utf16<Write>(s, i, i + (n - i < room ? n - i : room), n, d, o, bad);
        if (i == before) break;
    }
    // The checked loop converts what the fast zones left, testing the room before each write
    // outside the block helpers.
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            size_t run;
            if constexpr (Write) {
                run = has_avx2() ? widen_avx2(s + i, n - i, d + o, cap - o) : widen_sse2(s + i, n - i, d + o, cap - o);
            } else {
                run = ascii_run(s + i, n - i);
            }
            i += run;
            o += run;
            // The block helpers stop with fewer than 16 elements of input or room, or at a block
            // with a non-ASCII byte. This loop takes the ASCII that remains one by one and notices
            // when the output is full.
            while (i < n && s[i] < 0x80) {
                if constexpr (Write) {
                    if (o == cap) return {STATUS_BUFFER_TOO_SMALL, o};
                    d[o] = s[i];
                }
                ++i, ++o;
            }
            continue;
        }
        const Decoded c = decode(s + i, n - i);
        bad |= c.bad;
        const size_t units = c.value >= 0x10000 ? 2 : 1;
        if constexpr (Write) {
            // Tested before either half is stored, so a surrogate pair is never split. This status
            // also takes precedence over an earlier ill-formed sequence.
            if (cap - o < units) return {STATUS_BUFFER_TOO_SMALL, o};
            if (units == 1) {
                d[o] = static_cast<char16_t>(c.value);
            } else {
                d[o] = static_cast<char16_t>(0xD7C0 + (c.value >> 10));
                d[o + 1] = static_cast<char16_t>(0xDC00 | (c.value & 0x3FF));
            }
        }
        i += c.length;
        o += units;
    }
    return {bad ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS, o};
}

template <bool Write>
Result to_utf8(const char16_t* s, size_t n, unsigned char* d, size_t cap) {
    size_t i = 0, o = 0;
    bool bad = false;
    for (;;) {
        const size_t before = i;
        // A unit needs at most 3 bytes, since a surrogate pair takes 4 for two units. Dividing by
        // 3 gives a zone that cannot overflow: 100 bytes of room admit 33 units.
        const size_t room = Write ? (cap - o) / 3 : n;
        fast_to_utf8<Write>(s, i, i + (n - i < room ? n - i : room), d, o, bad);
        if (i == before) break;
    }
    while (i < n) {
        char32_t u = s[i];
        if (u < 0x80) {
            size_t run;
            if constexpr (Write) {
                run = has_avx2() ? narrow_avx2(s + i, n - i, d + o, cap - o) : narrow_sse2(s + i, n - i, d + o, cap - o);
            } else {
                run = ascii_run(s + i, n - i);
            }
            i += run;
            o += run;
            while (i < n && s[i] < 0x80) {
                if constexpr (Write) {
                    if (o == cap) return {STATUS_BUFFER_TOO_SMALL, o};
                    d[o] = static_cast<unsigned char>(s[i]);
                }
                ++i, ++o;
            }
            continue;
        }
        // Three bytes is the default because it also fits U+FFFD, so the unpaired case below
        // changes only the value.
        unsigned length = 3;
        if (u < 0x800) {
            length = 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (u < 0xDC00 && n - i >= 2 && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                length = 4;
            } else {
                u = REPLACEMENT;
                bad = true;
            }
        }
        if constexpr (Write) {
            // The whole character must fit before its first byte is stored, so the output never
            // ends in a partial sequence.
            if (cap - o < length) return {STATUS_BUFFER_TOO_SMALL, o};
            unsigned char* p = d + o;
            if (length == 2) {
                p[0] = static_cast<unsigned char>(0xC0 | u >> 6);
                p[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            } else if (length == 3) {
                p[0] = static_cast<unsigned char>(0xE0 | u >> 12);
                p[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
                p[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            } else {
                p[0] = static_cast<unsigned char>(0xF0 | u >> 18);
                p[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
                p[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
                p[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            }
        }
        // Length 4 arises only from a surrogate pair, the one case that consumes two units.
        i += length == 4 ? 2 : 1;
        o += length;
    }
    return {bad ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS, o};
}

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

// With a null dst this is a size query: the input is decoded and counted, so ill-formed text is
// still reported but the buffer is never too small. A null src is refused even when src_bytes is
// 0. Otherwise an odd last byte of dst_bytes is ignored.
NTDLL_API NTSTATUS NTAPI RtlUTF8ToUnicodeN(PWSTR dst, ULONG dst_bytes, PULONG written_bytes, PCSTR src,
                                           ULONG src_bytes) {
    if (dst == nullptr && written_bytes == nullptr) return STATUS_INVALID_PARAMETER;
    if (src == nullptr) return STATUS_INVALID_PARAMETER_4;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const Result r = dst == nullptr ? to_utf16<false>(s, src_bytes, nullptr, 0)
                                    : to_utf16<true>(s, src_bytes, dst, dst_bytes / 2);
    // Converts units to bytes. It is stored for a short buffer too, where it gives the size of the
    // partial output and not the size needed.
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(2 * r.count);
    return r.status;
}

NTDLL_API NTSTATUS NTAPI RtlUnicodeToUTF8N(PSTR dst, ULONG dst_bytes, PULONG written_bytes, PCWSTR src,
                                           ULONG src_bytes) {
    if (dst == nullptr && written_bytes == nullptr) return STATUS_INVALID_PARAMETER;
    if (src == nullptr) return STATUS_INVALID_PARAMETER_4;
    auto* d = reinterpret_cast<unsigned char*>(dst);
    // src_bytes is in bytes, so half of it is the unit count and an odd last byte is not read.
    // dst_bytes needs no scaling, because the output elements are bytes.
    const Result r = dst == nullptr ? to_utf8<false>(src, src_bytes / 2, nullptr, 0)
                                    : to_utf8<true>(src, src_bytes / 2, d, dst_bytes);
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(r.count);
    return r.status;
}
