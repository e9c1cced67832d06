// The DOS path rules that the library's path family and the stand-in's native
// layer both apply: the form of a name by its first units, and the DOS device
// test of the NT conversion. Dependency-free, so both builds include it.
#pragma once

#include "base/types.h"

namespace velmora::path {

// Longest full path in units, terminator excluded.
inline constexpr DWORD MAX_FULL_PATH = 32766;

enum class path_type {
    unc_absolute = 1,
    drive_absolute = 2,
    drive_relative = 3,
    rooted = 4,
    relative = 5,
    local_device = 6,
    root_local_device = 7,
};

constexpr bool is_separator(WCHAR c) { return c == u'\\' || c == u'/'; }
constexpr bool is_letter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
constexpr WCHAR ascii_upper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

// Classifies a terminated path by its first units; '/' counts as '\'.
inline path_type classify(const WCHAR* p) {
    if (is_separator(p[0])) {
        if (!is_separator(p[1])) return path_type::rooted;
        if (p[2] == u'.' || p[2] == u'?') {
            if (is_separator(p[3])) return path_type::local_device;
            if (p[3] == 0) return path_type::root_local_device;
        }
        return path_type::unc_absolute;
    }
    if (p[0] != 0 && p[1] == u':') return is_separator(p[2]) ? path_type::drive_absolute : path_type::drive_relative;
    return path_type::relative;
}

// The DOS device that ends the terminated `path` of `length` units: (byte
// offset of its name << 16) + the name's length in bytes, or 0 when there is
// none. "\\.\CON" is one device; UNC and other "\\.\" names hold none.
// `equal(text, text_length, name, name_length)` compares without case, as the
// caller's layer compares names.
template <typename Equal>
ULONG dos_device_name(const WCHAR* path, SIZE_T length, Equal equal) {
    const path_type type = classify(path);
    if (type == path_type::unc_absolute) return 0;
    if (type == path_type::local_device) return equal(path, length, u"\\\\.\\CON", 7) ? 0x80006 : 0;
    SIZE_T start = type == path_type::drive_absolute || type == path_type::drive_relative ? 2 : 0;
    for (SIZE_T i = start; i < length; ++i) {
        if (is_separator(path[i])) start = i + 1;
    }
    SIZE_T end = start;
    while (end < length && path[end] != u'.' && path[end] != u':') ++end;
    while (end > start && path[end - 1] == u' ') --end;
    const WCHAR* base = path + start;
    ULONG bytes = 0;
    switch (end - start) {
    case 3:
        if (equal(base, 3, u"AUX", 3) || equal(base, 3, u"CON", 3) || equal(base, 3, u"NUL", 3) ||
            equal(base, 3, u"PRN", 3)) {
            bytes = 6;
        }
        break;
    case 4:
        if (base[3] >= u'1' && base[3] <= u'9' && (equal(base, 3, u"COM", 3) || equal(base, 3, u"LPT", 3))) {
            bytes = 8;
        }
        break;
    case 6:
        if (equal(base, 6, u"CONIN$", 6)) bytes = 12;
        break;
    case 7:
        if (equal(base, 7, u"CONOUT$", 7)) bytes = 14;
        break;
    default:
        break;
    }
    if (bytes == 0) return 0;
    return static_cast<ULONG>((start * sizeof(WCHAR)) << 16) + bytes;
}

}  // namespace velmora::path
