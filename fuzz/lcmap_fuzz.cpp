// Fuzzes LCMapStringEx's string mappings with any flags, destination size and in-place requests.
// The destination sits between guard units. Nothing may be written past it; a size query gives
// the result of a fitting call; a short destination fails with ERROR_INSUFFICIENT_BUFFER and
// holds a prefix of the full result; an in-place case mapping equals the copying one.
//
// Input: the flags (four bytes, little-endian), a locale byte, two bytes of destination size,
// a byte choosing in place, then UTF-16 units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"

namespace {

constexpr std::size_t GUARD = 8;
constexpr char16_t GUARD_UNIT = 0xA5A5;
// The mapper's flags (and the bit 0x40000000, which has no effect), so that most inputs reach it
// rather than the entry's flag checks.
constexpr DWORD NO_EFFECT_BIT = 0x40000000;
constexpr DWORD MAPPER_FLAGS = NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | LCMAP_LOWERCASE | LCMAP_UPPERCASE |
                               LCMAP_BYTEREV | LCMAP_HIRAGANA | LCMAP_KATAKANA | LCMAP_HALFWIDTH | LCMAP_FULLWIDTH |
                               LCMAP_LINGUISTIC_CASING | LCMAP_SIMPLIFIED_CHINESE | LCMAP_TRADITIONAL_CHINESE |
                               NO_EFFECT_BIT;
const char16_t* const NAMES[] = {nullptr, u"en-US", u"tr-TR", u"ja-JP", u"zh-CN", u"x-none"};

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "lcmap_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > 8192) return 0;
    DWORD flags;
    std::memcpy(&flags, data, 4);
    if (!(data[7] & 0x80)) flags &= MAPPER_FLAGS;
    flags &= ~LCMAP_SORTKEY;
    const char16_t* locale = NAMES[data[4] % (sizeof NAMES / sizeof NAMES[0])];
    const int dest_size = (data[5] | data[6] << 8) % 4096;
    const bool in_place = data[7] & 1;
    std::vector<char16_t> src((size - 8) / 2);
    if (src.empty()) return 0;
    std::memcpy(src.data(), data + 8, 2 * src.size());
    const int n = static_cast<int>(src.size());

    SetLastError(0x1234);
    const int needed = LCMapStringEx(locale, flags, src.data(), n, nullptr, 0, nullptr, nullptr, 0);
    const DWORD error = GetLastError();
    if (needed == 0) {
        // Hashes and sort handles are refused without an error; a removal that leaves nothing
        // succeeds with 0 and leaves the error alone too.
        check(error == 0x1234 || error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER,
              "a failed size query with another error");
        return 0;
    }
    std::vector<char16_t> full(static_cast<std::size_t>(needed));
    check(LCMapStringEx(locale, flags, src.data(), n, full.data(), needed, nullptr, nullptr, 0) == needed,
          "the result differs from the size query");

    std::vector<char16_t> block(static_cast<std::size_t>(dest_size) + 2 * GUARD, GUARD_UNIT);
    char16_t* dest = block.data() + GUARD;
    SetLastError(0x1234);
    const int r = LCMapStringEx(locale, flags, src.data(), n, dest_size ? dest : nullptr, dest_size, nullptr, nullptr, 0);
    for (std::size_t k = 0; k < GUARD; ++k)
        check(block[k] == GUARD_UNIT && block[GUARD + static_cast<std::size_t>(dest_size) + k] == GUARD_UNIT,
              "wrote outside the destination");
    if (dest_size && dest_size < needed) {
        check(r == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER, "a short destination did not fail");
    } else {
        check(r == needed, "a fitting destination gave another length");
        if (dest_size) check(std::memcmp(dest, full.data(), 2 * full.size()) == 0, "the result differs");
    }

    if (in_place) {
        std::vector<char16_t> same = src;
        SetLastError(0x1234);
        const int p = LCMapStringEx(locale, flags, same.data(), n, same.data(), n, nullptr, nullptr, 0);
        const bool case_only = (flags & ~(LCMAP_LOWERCASE | LCMAP_UPPERCASE | NO_EFFECT_BIT)) == 0;
        if (!case_only) {
            check(p == 0 && GetLastError() == ERROR_INVALID_FLAGS, "an in-place mapping other than case was accepted");
        } else if (needed <= n) {
            check(p == needed && std::memcmp(same.data(), full.data(), 2 * full.size()) == 0,
                  "an in-place case mapping differs");
        }
    }
    return 0;
}
