// Fuzzes IdnToAscii, IdnToUnicode and IdnToNameprepUnicode with any flags and destination size.
// The destination sits between guard units. Nothing may be written past it; a size query gives
// what a fitting call writes; a short destination fails with ERROR_INSUFFICIENT_BUFFER; and the
// name that ToUnicode makes of a successful ToAscii converts back to the same ASCII.
//
// Input: a flags byte, two bytes of destination size, then UTF-16 units (the name).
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
using IdnFn = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "idn_fuzz: %s\n", what);
    std::abort();
}

// One conversion: the size query, then the given destination size between guards; the full
// result when it succeeded.
bool convert(IdnFn fn, DWORD flags, const std::vector<char16_t>& name, int dest_size, std::vector<char16_t>* out) {
    SetLastError(0x1234);
    const int needed = fn(flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (needed <= 0) {
        // A name that maps to nothing (nameprep deletes U+00AD) succeeds with length 0.
        check(needed == 0, "a negative length");
        return false;
    }
    std::vector<char16_t> block(static_cast<std::size_t>(dest_size) + 2 * GUARD, GUARD_UNIT);
    char16_t* dest = block.data() + GUARD;
    SetLastError(0x1234);
    const int r = fn(flags, name.data(), static_cast<int>(name.size()), dest_size ? dest : nullptr, dest_size);
    for (std::size_t k = 0; k < GUARD; ++k)
        check(block[k] == GUARD_UNIT && block[GUARD + static_cast<std::size_t>(dest_size) + k] == GUARD_UNIT,
              "wrote outside the destination");
    if (dest_size && dest_size < needed)
        check(r == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER, "a short destination did not fail");
    else
        check(r == needed, "the result differs from the size query");
    out->assign(static_cast<std::size_t>(needed), 0);
    check(fn(flags, name.data(), static_cast<int>(name.size()), out->data(), needed) == needed, "an exact fit failed");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5 || size > 2048) return 0;
    const DWORD flags = data[0] & 0x1F;  // the four defined bits and one beyond
    const int dest_size = (data[1] | data[2] << 8) % 1024;
    std::vector<char16_t> name((size - 3) / 2);
    std::memcpy(name.data(), data + 3, 2 * name.size());

    std::vector<char16_t> ascii, unicode, back;
    convert(IdnToNameprepUnicode, flags, name, dest_size, &unicode);
    convert(IdnToUnicode, flags, name, dest_size, &unicode);
    if (!convert(IdnToAscii, flags, name, dest_size, &ascii)) return 0;
    for (char16_t u : ascii) check(u < 0x80 || (flags & IDN_EMAIL_ADDRESS), "ToAscii gave non-ASCII");
    if (flags & (IDN_RAW_PUNYCODE | IDN_EMAIL_ADDRESS)) return 0;  // raw labels need not round-trip
    check(convert(IdnToUnicode, flags, ascii, dest_size, &unicode), "ToUnicode of a ToAscii result failed");
    check(convert(IdnToAscii, flags, unicode, dest_size, &back) && back == ascii,
          "ToAscii of ToUnicode of a ToAscii result differs");
    return 0;
}
