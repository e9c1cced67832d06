// Fuzzes CompareStringEx, LCMapStringEx sort keys and FindNLSStringEx with any flags, lengths
// and locale names. Strings and names sit in blocks of their exact size (with the NUL that a
// negative length reads up to) and keys between guard bytes, so any access past them is
// caught. Under the flags that both comparison and sort keys accept, comparison must give the
// order of the byte-wise comparison of the keys (where no level of a key reached its
// capacity, see whole_key); it must be antisymmetric and reflexive; a key
// must come out the same size as its size query, fail one byte short without writing past the
// destination, and come out swapped in pairs with LCMAP_BYTEREV; a match must lie inside the
// source.
//
// Input: the flags (four bytes, little-endian); a locale byte (below 0x80: one of the names
// below; else a name of (byte & 0xF) units taken from the input); a byte of length forms for
// the two strings (four bits each); a byte choosing a find flag to add (low three bits); a
// byte splitting the units between the two strings; then UTF-16 units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace {

using velmora::nls::COMPARE_STRING_FLAGS;

constexpr std::size_t GUARD = 16;
constexpr std::uint8_t GUARD_BYTE = 0xA5;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "collation_fuzz: %s\n", what);
    std::abort();
}
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Locale names, several spellings of some, names that are no locale, and sorts of every kind:
// contractions, kana, reversed diacritics, Hangul, Thai, alternate sorts.
const char16_t* const NAMES[] = {
    nullptr,       u"",          u"en-US",        u"EN_us",           u"ja-JP",       u"zh-CN",
    u"zh-TW",      u"ko-KR",     u"th-TH",        u"tr-TR",           u"cs-CZ",       u"fr-CA",
    u"sv-SE",      u"hu-HU",     u"vi-VN",        u"de-DE_phoneb",    u"es-ES_tradnl", u"de-DE-u-co-phonebk",
    u"zh-TW_radstr", u"ja-JP_radstr", u"sr-Latn-RS", u"!x-sys-default-locale", u"x-none", u"en-US ",
    u"da-DK",      u"lt-LT",     u"sk-SK",        u"hr-HR",           u"ar-SA",       u"he-IL",
};
constexpr std::size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

// A copy of units in a block of its exact size and a NUL.
std::unique_ptr<char16_t[]> exact_copy(const char16_t* units, std::size_t n) {
    std::unique_ptr<char16_t[]> block(new char16_t[n + 1]);
    if (n) std::memcpy(block.get(), units, 2 * n);
    block[n] = 0;
    return block;
}

// The length argument of a form: negative ones read up to the NUL; those of 0x10000000 and
// more are refused before anything is read; the others stay inside the block.
int length_of(unsigned form, std::size_t n) {
    const int units = static_cast<int>(n);
    switch (form % 10) {
    case 0: return -1;
    case 1: return units;
    case 2: return units + 1;  // the NUL too
    case 3: return units / 2;
    case 4: return 0;
    case 5: return -2;
    case 6: return INT32_MIN;
    case 7: return 0x10000000 + (form >> 3 & 1);
    case 8: return 0x7FFFFFFF;
    default: return units ? units - 1 : 0;
    }
}

// The units a valid length covers: a negative one up to the NUL.
int measured(int length, const char16_t* s) {
    if (length >= 0) return length;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// A sort key between guards: the size query, the exact destination, one a byte short, and the
// same with LCMAP_BYTEREV. Empty when the request fails.
std::vector<BYTE> check_key(const char16_t* locale, DWORD flags, const char16_t* s, int length) {
    flags = (flags | LCMAP_SORTKEY) & ~LCMAP_BYTEREV;
    SetLastError(0x1234);
    const int size = LCMapStringEx(locale, flags, s, length, nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) {
        const DWORD e = GetLastError();
        // Sort handles and hashes are refused without an error.
        const bool silent = (flags & (LCMAP_SORTHANDLE | LCMAP_HASH)) != 0;
        check(size == 0 && (e == ERROR_INVALID_PARAMETER || (silent ? e == 0x1234 : e == ERROR_INSUFFICIENT_BUFFER)),
              "sort key: a failed size query without its error");
        return {};
    }
    check(size >= 5, "sort key: shorter than its terminators");
    const auto n = static_cast<std::size_t>(size);
    std::vector<BYTE> block(n + 2 * GUARD, GUARD_BYTE);
    BYTE* key = block.data() + GUARD;
    auto guards_intact = [&](std::size_t written) {
        for (std::size_t k = 0; k < GUARD; ++k)
            if (block[k] != GUARD_BYTE || block[GUARD + written + k] != GUARD_BYTE) return false;
        return true;
    };
    check(LCMapStringEx(locale, flags, s, length, reinterpret_cast<LPWSTR>(key), size, nullptr, nullptr, 0) == size,
          "sort key: written size differs from the size query");
    check(guards_intact(n), "sort key: wrote past the destination");
    check(key[n - 1] == 0, "sort key: does not end in 00");
    std::vector<BYTE> result(key, key + n);

    std::fill(block.begin(), block.end(), GUARD_BYTE);
    check(LCMapStringEx(locale, flags | LCMAP_BYTEREV, s, length, reinterpret_cast<LPWSTR>(key), size, nullptr,
                        nullptr, 0) == size,
          "sort key: LCMAP_BYTEREV changes the size");
    for (std::size_t i = 0; i < n; ++i)
        check(key[i] == result[(i ^ 1) < n ? i ^ 1 : i], "sort key: LCMAP_BYTEREV is no swap in pairs");

    std::fill(block.begin(), block.end(), GUARD_BYTE);
    SetLastError(0x1234);
    check(LCMapStringEx(locale, flags, s, length, reinterpret_cast<LPWSTR>(key), size - 1, nullptr, nullptr, 0) == 0 &&
              GetLastError() == ERROR_INSUFFICIENT_BUFFER,
          "sort key: a destination one byte short did not fail");
    check(guards_intact(n - 1), "sort key: a short destination was written past");
    for (std::size_t i = 0; i + 1 < n; ++i)
        check(key[i] == GUARD_BYTE || key[i] == result[i], "sort key: a short destination got other bytes");
    return result;
}

// The key of s[0, n) when no level of it reached its capacity, else empty. Each level holds a
// few bytes a unit of its string, and a unit whose expansion chain is longer (ar-SA's U+FDFA
// gives 18 weights) loses the rest in a short string: its key then need not order as the
// comparison, which drops the level 0 bytes it has compared as it goes. Ignorable NULs
// appended raise the capacities and add no weight, so a key that they leave alone is whole.
std::vector<BYTE> whole_key(const char16_t* locale, DWORD flags, const char16_t* s, int n) {
    std::vector<char16_t> padded(s, s + n);
    padded.resize(static_cast<std::size_t>(n) * 8 + 64, u'\0');
    std::vector<BYTE> key = n ? check_key(locale, flags, s, n) : check_key(locale, flags, padded.data(), 1);
    if (key != check_key(locale, flags, padded.data(), static_cast<int>(padded.size()))) return {};
    return key;
}

int key_order(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (const int d = std::memcmp(a.data(), b.data(), n)) return d < 0 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return a.size() == b.size() ? CSTR_EQUAL : a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int compare(const char16_t* locale, DWORD flags, const char16_t* a, int na, const char16_t* b, int nb) {
    SetLastError(0x1234);
    const int r = CompareStringEx(locale, flags, a, na, b, nb, nullptr, nullptr, 0);
    if (r == 0) {
        const DWORD e = GetLastError();
        check(e == ERROR_INVALID_PARAMETER || e == ERROR_INVALID_FLAGS, "comparison failed without its error");
    } else {
        check(r >= CSTR_LESS_THAN && r <= CSTR_GREATER_THAN, "comparison result out of range");
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > 8192) return 0;
    DWORD flags;
    std::memcpy(&flags, data, 4);
    const std::uint8_t locale_byte = data[4], forms = data[5], find_choice = data[6], split = data[7];
    data += 8;
    size -= 8;

    std::unique_ptr<char16_t[]> own_name;
    const char16_t* locale;
    if (locale_byte < 0x80) {
        locale = NAMES[locale_byte % NAME_COUNT];
    } else {
        const std::size_t n = locale_byte & 0xF;
        if (size < 2 * n) return 0;
        std::vector<char16_t> name(n);
        if (n) std::memcpy(name.data(), data, 2 * n);
        own_name = exact_copy(name.data(), n);
        locale = own_name.get();
        data += 2 * n;
        size -= 2 * n;
    }
    const std::size_t count = size / 2;
    std::vector<char16_t> units(count);
    if (count) std::memcpy(units.data(), data, 2 * count);
    const std::size_t first = count ? split % (count + 1) : 0;
    const auto a = exact_copy(units.data(), first);
    const auto b = exact_copy(units.data() + first, count - first);
    const int la = length_of(forms & 0xF, first), lb = length_of(forms >> 4, count - first);

    // Comparison: any flags and lengths; antisymmetric and reflexive where it succeeds.
    const int r = compare(locale, flags, a.get(), la, b.get(), lb);
    const int reversed = compare(locale, flags, b.get(), lb, a.get(), la);
    check((r == 0) == (reversed == 0), "comparison fails one way only");
    if (r) {
        check(reversed == 4 - r, "comparison is not antisymmetric");
        check(compare(locale, flags, a.get(), la, a.get(), la) == CSTR_EQUAL, "a string differs from itself");
    }

    // Sort keys of the same units: comparison gives their order under the flags both accept
    // (what LCMapStringEx takes beside LCMAP_SORTKEY and the bit it ignores).
    check_key(locale, flags, a.get(), la);
    check_key(locale, flags, b.get(), lb);
    if (r && !(flags & ~COMPARE_STRING_FLAGS)) {
        // The keys of the lengths the comparison used (a negative one stops before the NUL).
        const std::vector<BYTE> ka = whole_key(locale, flags, a.get(), measured(la, a.get()));
        const std::vector<BYTE> kb = whole_key(locale, flags, b.get(), measured(lb, b.get()));
        if (!ka.empty() && !kb.empty()) check(key_order(ka, kb) == r, "comparison differs from the sort keys' order");
    }

    // Search: any flags, with one of the find flags added or none.
    static const DWORD finds[] = {0, FIND_FROMSTART, FIND_FROMEND, FIND_STARTSWITH, FIND_ENDSWITH};
    const DWORD find_flags = flags | finds[find_choice % 5];
    int found = -7;
    SetLastError(0x1234);
    const int at = FindNLSStringEx(locale, find_flags, a.get(), la, b.get(), lb, &found, nullptr, nullptr, 0);
    if (at == -1) {
        const DWORD e = GetLastError();
        check(e == 0 || e == ERROR_INVALID_PARAMETER || e == ERROR_INVALID_FLAGS, "search failed without its error");
    } else {
        const int na = measured(la, a.get());
        check(at >= 0 && at <= na && found >= 0 && at + found <= na, "match outside the source");
        // A match need not compare equal to the value: each level holds at most a few bytes a
        // unit of its own string, so a unit that expands into more weights than that (U+3333
        // into four) keeps all of them in a longer string only.
    }
    return 0;
}
