// The string mapper behind LCMapStringEx: case, kana, width and Chinese tables, removal of marks
// and symbols, and byte reversal.
#pragma once

#include "nls/nls.h"

namespace velmora::nls {

// Maps `n` units of `source` under `flags` (already checked by the entry) into `destination`
// (`capacity` units; 0 measures). `sort` is the locale's sort when a case flag is set. The result
// is the number of units produced, or 0 with ERROR_INSUFFICIENT_BUFFER when they did not all fit
// (those that fit are written).
int map_string(const BYTE* sort, DWORD flags, const WCHAR* source, DWORD n, WCHAR* destination, DWORD capacity);

}  // namespace velmora::nls
