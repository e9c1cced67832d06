// The string mapper behind LCMapStringEx: case, kana, width and Chinese tables, removal of marks
// and symbols, and byte reversal.
#pragma once

#include "base/types.h"

namespace velmora::nls {

inline constexpr DWORD LCMAP_LOWERCASE = 0x100;
inline constexpr DWORD LCMAP_UPPERCASE = 0x200;
inline constexpr DWORD LCMAP_HASH = 0x40000;
inline constexpr DWORD LCMAP_HIRAGANA = 0x100000;
inline constexpr DWORD LCMAP_KATAKANA = 0x200000;
inline constexpr DWORD LCMAP_HALFWIDTH = 0x400000;
inline constexpr DWORD LCMAP_FULLWIDTH = 0x800000;
inline constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x1000000;
inline constexpr DWORD LCMAP_SIMPLIFIED_CHINESE = 0x2000000;
inline constexpr DWORD LCMAP_TRADITIONAL_CHINESE = 0x4000000;
inline constexpr DWORD LCMAP_SORTHANDLE = 0x20000000;

// Maps `n` units of `source` under `flags` (already checked by the entry) into `destination`
// (`capacity` units; 0 measures). `sort` is the locale's sort when a case flag is set. The result
// is the number of units produced, or 0 with ERROR_INSUFFICIENT_BUFFER when they did not all fit
// (those that fit are written).
int map_string(const BYTE* sort, DWORD flags, const WCHAR* source, DWORD n, WCHAR* destination, DWORD capacity);

}  // namespace velmora::nls
