// RFC 3492 Punycode: the bootstring parameters of section 5 and the algorithms of section 6.
#include "platform/native/punycode.h"

#include <cstdint>

namespace velmora::platform {

namespace {

constexpr std::uint32_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700, INITIAL_BIAS = 72, INITIAL_N = 128;
constexpr std::uint32_t MAX_CODE_POINT = 0x10FFFF;

// Scales the delta down, then counts how often 35 divides it before it drops to 455 or less, so
// the next thresholds suit a number of similar length. With delta 1000, 4 points and not first:
// 500, then 625, one division gives 17 and k 36, and the result is 36 + 612 / 55 = 47.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / DAMP : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((BASE - TMIN) * TMAX) / 2) {
        delta /= BASE - TMIN;
        k += BASE;
    }
    return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

char16_t digit_char(std::uint32_t d) { return static_cast<char16_t>(d < 26 ? u'a' + d : u'0' + (d - 26)); }

// Letters of either case give 0 to 25 and digits 26 to 35; on failure *d is left unwritten.
bool digit_value(char16_t c, std::uint32_t* d) {
    if (c >= u'0' && c <= u'9') *d = c - u'0' + 26;
    else if (c >= u'a' && c <= u'z') *d = c - u'a';
    else if (c >= u'A' && c <= u'Z') *d = c - u'A';
    else return false;
    return true;
}

// Clamps k - bias to 1..26. With bias 47, k 36 gives 1, k 72 gives 25 and k 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
}

}  // namespace

bool punycode_encode(const std::u32string& input, std::u16string* out) {
    out->clear();
    for (char32_t c : input)
        if (c < 0x80) out->push_back(static_cast<char16_t>(c));
    const std::uint32_t basic = static_cast<std::uint32_t>(out->size());
    std::uint32_t handled = basic;
    // Without basic characters no delimiter is written, and the decoder then reads digits from the
    // start.
    if (basic) out->push_back(u'-');
    std::uint32_t n = INITIAL_N, delta = 0, bias = INITIAL_BIAS;
    while (handled < input.size()) {
        std::uint32_t m = MAX_CODE_POINT + 1;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        // Tested by division before the multiplication, so delta cannot wrap.
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return false;
            if (c != n) continue;
            std::uint32_t q = delta;
            // For a lone U+00FC delta is 252 - 128 = 124: thresholds 1, 1 and 26 give digits 19, 3
            // and 0, written "tda".
            for (std::uint32_t k = BASE;; k += BASE) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                out->push_back(digit_char(t + (q - t) % (BASE - t)));
                q = (q - t) / (BASE - t);
            }
            out->push_back(digit_char(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

bool punycode_decode(const std::u16string& input, std::u32string* out) {
    out->clear();
    // The last hyphen is the delimiter, so earlier ones stay literal characters.
    const auto dash = input.rfind(u'-');
    std::size_t start = 0;
    if (dash != std::u16string::npos) {
        for (std::size_t j = 0; j < dash; ++j) {
            if (input[j] >= 0x80) return false;
            out->push_back(input[j]);
        }
        start = dash + 1;
    }
    std::uint32_t n = INITIAL_N, i = 0, bias = INITIAL_BIAS;
    for (std::size_t in = start; in < input.size();) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (in >= input.size()) return false;
            std::uint32_t d;
            if (!digit_value(input[in++], &d)) return false;
            if (d > (UINT32_MAX - i) / w) return false;
            i += d * w;
            const std::uint32_t t = threshold(k, bias);
            if (d < t) break;
            if (w > UINT32_MAX / (BASE - t)) return false;
            w *= BASE - t;
        }
        const auto points = static_cast<std::uint32_t>(out->size() + 1);
        // old_i is 0 only for the first insertion, because the ++i below leaves it at least 1
        // afterwards.
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > MAX_CODE_POINT - n) return false;
        n += i / points;
        // The quotient advanced n; the remainder is the insert position, at most the current
        // length, so appending is possible.
        i %= points;
        if (n > MAX_CODE_POINT || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out->insert(out->begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

}  // namespace velmora::platform
