// Readers of the character property block: character types, scripts and digit folding.
#pragma once

#include "base/types.h"

namespace velmora::nls {

// CT_CTYPE1, CT_CTYPE2 or CT_CTYPE3 (type 0, 1 or 2) of a unit; 0 for any other type.
WORD string_type_of(WCHAR unit, DWORD type);

// Script number of a code point (0 Zzzz for anything beyond the table), the number of scripts,
// a script's four-letter code (four units, no terminator) and the number at output rank i.
DWORD script_of(DWORD code_point);
DWORD script_count();
const BYTE* script_code(DWORD script);
DWORD script_at_rank(DWORD rank);
inline constexpr DWORD SCRIPT_UNKNOWN = 0;
inline constexpr DWORD SCRIPT_COMMON = 1;
inline constexpr DWORD SCRIPT_INHERITED = 2;

// The digit folding table: a three-level delta table with the supplementary level.
const BYTE* digit_folding_table();

}  // namespace velmora::nls
