// Fuzzes MultiByteToWideChar for 950, 1252 and UTF-8, with and without
// MB_ERR_INVALID_CHARS, and WideCharToMultiByte of each result and of the
// input read as UTF-16. Sources sit in blocks of their exact size and
// destinations between guard units, so any access past them is caught; each
// size query must equal the converted length, a destination one short must
// fail with ERROR_INSUFFICIENT_BUFFER without writing past it, and lengths stay
// within what each code page can produce.
//
// Input: one byte choosing the code page (low two bits), the flags (bit 2), a
// NUL-terminated source length of -1 (bit 3) and the vector level (bits 4-5:
// SSE2, AVX2, AVX-512, as far as the processor goes); the rest is the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/code_page/code_page_utf8.h"
#include "nls/nls.h"

namespace {

constexpr std::size_t GUARD = 16;
constexpr std::uint8_t GUARD_BYTE = 0xA5;
constexpr char16_t GUARD_UNIT = 0xA5A5;

[[noreturn]] void fail(const char* what, UINT cp) {
    std::fprintf(stderr, "code_page_fuzz: code page %u: %s\n", cp, what);
    std::abort();
}
void check(bool ok, const char* what, UINT cp) {
    if (!ok) fail(what, cp);
}

// A destination of `size` elements between guards filled with `guard`.
template <typename T>
struct Guarded {
    std::vector<T> block;
    T guard;
    Guarded(std::size_t size, T g) : block(size + 2 * GUARD, g), guard(g) {}
    T* data() { return block.data() + GUARD; }
    bool guards_intact(std::size_t size) const {
        for (std::size_t k = 0; k < GUARD; ++k)
            if (block[k] != guard || block[GUARD + size + k] != guard) return false;
        return true;
    }
};

// The most bytes one UTF-16 unit gives.
int max_bytes_per_unit(UINT cp) { return cp == CP_UTF8 ? 3 : cp == 950 ? 2 : 1; }

// WideCharToMultiByte of `units`: the size query, an exact destination and one a byte short.
std::vector<char> check_to_bytes(UINT cp, DWORD flags, const char16_t* units, int count, bool with_default) {
    const char* default_char = with_default ? "?" : nullptr;
    BOOL used = 2;
    BOOL* used_ptr = with_default ? &used : nullptr;
    SetLastError(0x1234);
    const int size = WideCharToMultiByte(cp, flags, units, count, nullptr, 0, default_char, used_ptr);
    if (size == 0) {
        check(cp == CP_UTF8 && (flags & WC_ERR_INVALID_CHARS) && GetLastError() == ERROR_NO_UNICODE_TRANSLATION,
              "to bytes: size query failed", cp);
        return {};
    }
    check(size <= max_bytes_per_unit(cp) * count, "to bytes: size over the limit", cp);
    check(cp != 1252 || size == count, "to bytes: 1252 size is not one byte per unit", cp);

    Guarded<char> exact(static_cast<std::size_t>(size), static_cast<char>(GUARD_BYTE));
    const int n = WideCharToMultiByte(cp, flags, units, count, exact.data(), size, default_char, used_ptr);
    check(n == size, "to bytes: converted length differs from the size query", cp);
    check(exact.guards_intact(static_cast<std::size_t>(size)), "to bytes: wrote past the destination", cp);
    check(!with_default || used == TRUE || used == FALSE, "to bytes: used-default flag not set", cp);

    Guarded<char> small(static_cast<std::size_t>(size - 1), static_cast<char>(GUARD_BYTE));
    SetLastError(0x1234);
    check(WideCharToMultiByte(cp, flags, units, count, size > 1 ? small.data() : nullptr, size - 1, default_char,
                              used_ptr) == (size == 1 ? size : 0),
          "to bytes: a short destination did not fail", cp);
    check(size == 1 || GetLastError() == ERROR_INSUFFICIENT_BUFFER, "to bytes: short destination error", cp);
    check(small.guards_intact(static_cast<std::size_t>(size - 1)), "to bytes: wrote past a short destination", cp);
    return std::vector<char>(exact.data(), exact.data() + size);
}

// MultiByteToWideChar of `bytes`; returns the units, or nothing when the strict form refuses them.
std::vector<char16_t> check_to_units(UINT cp, DWORD flags, const char* bytes, int length, bool minus_one) {
    const int count = minus_one ? -1 : length;
    SetLastError(0x1234);
    const int size = MultiByteToWideChar(cp, flags, bytes, count, nullptr, 0);
    if (size == 0) {
        check((flags & MB_ERR_INVALID_CHARS) && GetLastError() == ERROR_NO_UNICODE_TRANSLATION,
              "to units: size query failed", cp);
        return {};
    }
    const int source_bytes = minus_one ? static_cast<int>(std::strlen(bytes)) + 1 : length;
    check(size <= source_bytes, "to units: more units than bytes", cp);
    check(cp != 1252 || size == source_bytes, "to units: 1252 size is not one unit per byte", cp);

    Guarded<char16_t> exact(static_cast<std::size_t>(size), GUARD_UNIT);
    const int n = MultiByteToWideChar(cp, flags, bytes, count, exact.data(), size);
    check(n == size, "to units: converted length differs from the size query", cp);
    check(exact.guards_intact(static_cast<std::size_t>(size)), "to units: wrote past the destination", cp);
    std::vector<char16_t> units(exact.data(), exact.data() + size);

    Guarded<char16_t> small(static_cast<std::size_t>(size - 1), GUARD_UNIT);
    SetLastError(0x1234);
    const int short_result = MultiByteToWideChar(cp, flags, bytes, count, size > 1 ? small.data() : nullptr, size - 1);
    if (size == 1) {
        check(short_result == 1, "to units: a size query with room 0 differs", cp);
    } else {
        check(short_result == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER,
              "to units: a short destination did not fail", cp);
        // What was written is the start of the answer.
        for (int k = 0; k < size - 1; ++k)
            check(small.data()[k] == units[static_cast<std::size_t>(k)] || small.data()[k] == GUARD_UNIT,
                  "to units: a short destination got other units", cp);
    }
    check(small.guards_intact(static_cast<std::size_t>(size - 1)), "to units: wrote past a short destination", cp);
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    static const UINT pages[] = {950, 1252, CP_UTF8, 950};
    const UINT cp = pages[data[0] & 3];
    const bool strict = (data[0] & 4) != 0;
    const bool minus_one = (data[0] & 8) != 0;
    const std::size_t length = size - 1;
    velmora::nls::cap_vector_level(1 + (data[0] >> 4 & 3) % 3);

    // The source in a block of its exact size (one more for the terminator of -1).
    std::unique_ptr<char[]> source(new char[length + (minus_one ? 1 : 0)]);
    std::memcpy(source.get(), data + 1, length);
    if (minus_one) source[length] = 0;
    const int n = static_cast<int>(length);

    const std::vector<char16_t> units = check_to_units(cp, strict ? MB_ERR_INVALID_CHARS : 0, source.get(), n, minus_one);
    if (strict) {
        // The strict form accepts exactly what the plain form converts without replacement, and agrees with it.
        const std::vector<char16_t> plain = check_to_units(cp, 0, source.get(), n, minus_one);
        if (!units.empty()) check(units == plain, "strict and plain conversions differ", cp);
    }
    if (!units.empty()) {
        const int count = static_cast<int>(units.size());
        const std::vector<char> back =
            check_to_bytes(cp, cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0, units.data(), count, false);
        if (cp == CP_UTF8) {
            // UTF-8 that converted without replacement comes back byte for byte; any
            // UTF-8 converts to well-formed UTF-16.
            check(!back.empty(), "UTF-8 result is not well-formed UTF-16", cp);
            const std::size_t source_bytes = minus_one ? std::strlen(source.get()) + 1 : length;
            if (strict)
                check(back.size() == source_bytes && std::memcmp(back.data(), source.get(), source_bytes) == 0,
                      "well-formed UTF-8 does not come back unchanged", cp);
        } else {
            check_to_bytes(cp, WC_NO_BEST_FIT_CHARS, units.data(), count, true);
        }
    }

    // The input read as UTF-16 units, unpaired surrogates and all.
    const int wide_count = static_cast<int>(length / 2);
    if (wide_count > 0) {
        std::unique_ptr<char16_t[]> wide(new char16_t[static_cast<std::size_t>(wide_count)]);
        std::memcpy(wide.get(), data + 1, static_cast<std::size_t>(wide_count) * 2);
        check_to_bytes(cp, 0, wide.get(), wide_count, false);
        check_to_bytes(cp, cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide.get(), wide_count,
                       cp != CP_UTF8);
    }
    return 0;
}
