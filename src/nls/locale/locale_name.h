// The locale name comparison of the name index: a-z fold to A-Z and '_' to '-',
// nothing else. Header-only and freestanding, so the generator sorts and
// checks the index with exactly the comparison the readers use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::nls {

constexpr char16_t fold_locale_unit(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    return c == u'_' ? u'-' : c;
}

// Compares a NUL-terminated query with a counted table name: <0, 0 or >0.
// The comparison stops at the first differing unit or at the query's end.
constexpr int compare_locale_name(const char16_t* query, const char16_t* name, std::size_t name_length) {
    for (std::size_t i = 0;; ++i) {
        char16_t q = fold_locale_unit(query[i]);
        if (i == name_length) return q == 0 ? 0 : 1;
        char16_t t = fold_locale_unit(name[i]);
        if (q != t) return q < t ? -1 : 1;
        if (q == 0) return 0;  // a NUL inside the table name never occurs; treat as equal end
    }
}

// Binary search over `count` sorted entries; name_of(i, &length) gives entry i's
// name. Returns the index, or -1 when no entry matches.
template <typename NameOf>
constexpr std::int32_t search_locale_name(const char16_t* query, std::uint32_t count, NameOf name_of) {
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(count) - 1;
    while (lo <= hi) {
        std::int32_t mid = (lo + hi) / 2;
        std::size_t length = 0;
        const char16_t* name = name_of(static_cast<std::uint32_t>(mid), &length);
        int c = compare_locale_name(query, name, length);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

}  // namespace velmora::nls
