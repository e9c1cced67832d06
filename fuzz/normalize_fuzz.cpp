// Fuzzes NormalizeString and FoldStringW's normalization with any form, length form and
// destination size. The source sits in a block of its exact size plus the NUL a length of -1
// reads up to, and the destination between guard units. Nothing may be written past the
// destination; a size query must give what a fitting call writes; NFC must be idempotent; on
// text without lone surrogates the result must be ICU's; a lone surrogate is reported at its index.
//
// Input: a form byte, a length-form byte, two bytes of destination size, then UTF-16 units.
#include <unicode/unorm2.h>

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

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "normalize_fuzz: %s\n", what);
    std::abort();
}

long lone_surrogate(const char16_t* s, long n) {
    for (long i = 0; i < n; ++i) {
        if (s[i] < 0xD800 || s[i] > 0xDFFF) continue;
        if (s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

const UNormalizer2* icu_form(int form) {
    UErrorCode st = U_ZERO_ERROR;
    switch (form) {
    case NormalizationC: return unorm2_getNFCInstance(&st);
    case NormalizationD: return unorm2_getNFDInstance(&st);
    case NormalizationKC: return unorm2_getNFKCInstance(&st);
    case NormalizationKD: return unorm2_getNFKDInstance(&st);
    default: return nullptr;
    }
}

DWORD fold_flags(int form) {
    switch (form) {
    case NormalizationC: return MAP_PRECOMPOSED;
    case NormalizationD: return MAP_COMPOSITE;
    case NormalizationKC: return MAP_FOLDCZONE;
    default: return MAP_FOLDCZONE | MAP_COMPOSITE;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 8192) return 0;
    const int forms[] = {NormalizationC, NormalizationD, NormalizationKC, NormalizationKD, 0, 3, 7, -1};
    const int form = forms[data[0] % 8];
    const std::uint8_t length_form = data[1];
    const int dest_size = (data[2] | data[3] << 8) % 4096;
    const std::size_t count = (size - 4) / 2;
    std::vector<char16_t> src(count + 1, 0);
    if (count) std::memcpy(src.data(), data + 4, 2 * count);
    // A NUL inside the units ends what -1 reads.
    int length;
    switch (length_form % 4) {
    case 0: length = -1; break;
    case 1: length = static_cast<int>(count); break;
    case 2: length = static_cast<int>(count / 2); break;
    default: length = -2 - (length_form >> 2); break;
    }
    long n = length;
    if (length == -1) {
        n = 0;
        while (src[static_cast<std::size_t>(n)]) ++n;
        ++n;
    }

    std::vector<char16_t> block(static_cast<std::size_t>(dest_size) + 2 * GUARD, GUARD_UNIT);
    char16_t* dest = block.data() + GUARD;
    SetLastError(0x1234);
    const int r = NormalizeString(form, src.data(), length, dest_size ? dest : nullptr, dest_size);
    const DWORD error = GetLastError();
    for (std::size_t k = 0; k < GUARD; ++k)
        check(block[k] == GUARD_UNIT && block[GUARD + static_cast<std::size_t>(dest_size) + k] == GUARD_UNIT,
              "wrote outside the destination");
    const UNormalizer2* icu = icu_form(form);
    if (!icu || length < -1) {
        check(r == 0 && error == ERROR_INVALID_PARAMETER, "a bad form or length without ERROR_INVALID_PARAMETER");
        return 0;
    }
    const long bad = lone_surrogate(src.data(), n);
    if (bad >= 0) {
        check(r == -bad && error == ERROR_NO_UNICODE_TRANSLATION, "a lone surrogate not reported at its index");
        return 0;
    }
    std::vector<UChar> expected(static_cast<std::size_t>(n) * 18 + 8);
    UErrorCode st = U_ZERO_ERROR;
    const int32_t en = unorm2_normalize(icu, src.data(), static_cast<int32_t>(n), expected.data(),
                                        static_cast<int32_t>(expected.size()), &st);
    check(U_SUCCESS(st), "ICU failed on valid text");
    if (dest_size == 0) {
        check(r == en && error == 0, "the size query differs from ICU");
    } else if (dest_size < en) {
        check(r < 0 && error == ERROR_INSUFFICIENT_BUFFER, "a short destination did not fail");
    } else {
        check(r == en && error == 0 && std::memcmp(dest, expected.data(), 2 * static_cast<std::size_t>(en)) == 0,
              "the result differs from ICU");
        if (form == NormalizationC) {
            std::vector<char16_t> again(static_cast<std::size_t>(en) * 3 + 8);
            const int r2 = NormalizeString(form, dest, en, again.data(), static_cast<int>(again.size()));
            check(r2 == en && std::memcmp(again.data(), dest, 2 * static_cast<std::size_t>(en)) == 0,
                  "NFC is not idempotent");
        }
        // FoldStringW's normalization agrees (its source length must be nonzero).
        if (n > 0) {
            std::vector<char16_t> folded(static_cast<std::size_t>(en) + 1);
            const int f = FoldStringW(fold_flags(form), src.data(), static_cast<int>(n), folded.data(), en + 1);
            check(f == en && std::memcmp(folded.data(), dest, 2 * static_cast<std::size_t>(en)) == 0,
                  "FoldStringW differs from NormalizeString");
        }
    }
    return 0;
}
