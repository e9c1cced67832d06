// The scalar rules of UTF-8 and UTF-16, once: a UTF-8 sequence decoded (an ill-formed one as
// its maximal subpart in the Unicode sense, which becomes U+FFFD), a scalar value encoded, and
// UTF-16 surrogates paired. Dependency-free, so that the library's converter (which the stand-in's
// native layer links too), the host and the tool's and tests' text helpers share it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::nls::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

constexpr bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the sequence a byte begins: 1 (ASCII), 2, 3 or 4; 0 for a byte that begins none.
constexpr unsigned sequence_length(std::uint8_t b) {
    return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b <= 0xF4 ? 4 : 0;
}

struct decoded {
    unsigned length;  // the units (bytes or UTF-16 units) consumed
    char32_t value;   // U+FFFD when bad
    bool bad;
};

// The sequence at s[0..n) (n >= 1, s[0] >= 0x80), by the Unicode table of well-formed byte
// sequences: no overlongs, no surrogates, nothing above U+10FFFF.
constexpr decoded decode(const std::uint8_t* s, std::size_t n) {
    const std::uint8_t b0 = s[0];
    if (b0 < 0xC2 || b0 > 0xF4) return {1, REPLACEMENT, true};
    if (b0 < 0xE0) {
        if (n < 2 || !is_continuation(s[1])) return {1, REPLACEMENT, true};
        return {2, static_cast<char32_t>((b0 & 0x1F) << 6 | (s[1] & 0x3F)), false};
    }
    // The second byte's range depends on the first.
    std::uint8_t low = 0x80, high = 0xBF;
    if (b0 == 0xE0) low = 0xA0;
    else if (b0 == 0xED) high = 0x9F;
    else if (b0 == 0xF0) low = 0x90;
    else if (b0 == 0xF4) high = 0x8F;
    if (n < 2 || s[1] < low || s[1] > high) return {1, REPLACEMENT, true};
    if (n < 3 || !is_continuation(s[2])) return {2, REPLACEMENT, true};
    if (b0 < 0xF0) return {3, static_cast<char32_t>((b0 & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)), false};
    if (n < 4 || !is_continuation(s[3])) return {3, REPLACEMENT, true};
    return {4,
            static_cast<char32_t>((b0 & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F)),
            false};
}

// The bytes of a scalar value's UTF-8 form, and the form written by its length.
constexpr unsigned encoded_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
inline void encode2(char32_t c, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(0xC0 | c >> 6);
    p[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
}
inline void encode3(char32_t c, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(0xE0 | c >> 12);
    p[1] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
    p[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
}
inline void encode4(char32_t c, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(0xF0 | c >> 18);
    p[1] = static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F));
    p[2] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
    p[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
}
// Writes the form of `c` at p; returns its length.
inline unsigned encode(char32_t c, std::uint8_t* p) {
    const unsigned length = encoded_length(c);
    switch (length) {
    case 1: p[0] = static_cast<std::uint8_t>(c); break;
    case 2: encode2(c, p); break;
    case 3: encode3(c, p); break;
    default: encode4(c, p); break;
    }
    return length;
}

constexpr bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr char32_t pair_value(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The scalar value at s[0..n) (n >= 1): a unit, or a surrogate pair; an unpaired surrogate is
// U+FFFD and bad.
constexpr decoded decode_utf16(const char16_t* s, std::size_t n) {
    const char32_t u = s[0];
    if (!is_surrogate(u)) return {1, u, false};
    if (is_high_surrogate(u) && n >= 2 && is_low_surrogate(s[1])) return {2, pair_value(u, s[1]), false};
    return {1, REPLACEMENT, true};
}

// Writes the units of `c` at d (one, or a surrogate pair); returns how many.
inline unsigned encode_utf16(char32_t c, char16_t* d) {
    if (c < 0x10000) {
        d[0] = static_cast<char16_t>(c);
        return 1;
    }
    d[0] = static_cast<char16_t>(0xD7C0 + (c >> 10));
    d[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    return 2;
}

// Whole-text conversions for hosted callers, into anything with push_back of the unit type (a
// std::string, a std::u16string). Each ill-formed piece either fails the conversion (`strict`:
// false, with `out` holding what came before) or becomes U+FFFD.
template <typename Bytes>
bool append_utf8(const char16_t* s, std::size_t n, Bytes& out, bool strict) {
    for (std::size_t i = 0; i < n;) {
        const decoded c = decode_utf16(s + i, n - i);
        if (c.bad && strict) return false;
        std::uint8_t bytes[4];
        const unsigned length = encode(c.value, bytes);
        for (unsigned k = 0; k < length; ++k) out.push_back(static_cast<typename Bytes::value_type>(bytes[k]));
        i += c.length;
    }
    return true;
}

template <typename Units>
bool append_utf16(const std::uint8_t* s, std::size_t n, Units& out, bool strict) {
    for (std::size_t i = 0; i < n;) {
        const decoded c = s[i] < 0x80 ? decoded{1, s[i], false} : decode(s + i, n - i);
        if (c.bad && strict) return false;
        char16_t units[2];
        const unsigned count = encode_utf16(c.value, units);
        for (unsigned k = 0; k < count; ++k) out.push_back(units[k]);
        i += c.length;
    }
    return true;
}

}  // namespace velmora::nls::utf8
