// The locale and calendar information engines and what their exports share: locale
// selection, number printing and the user override read.
#pragma once

#include <velmora/locale.h>
#include <velmora/registry.h>

#include "base/errors.h"
#include "base/types.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

// The local buffer a derived item reads its source into.
inline constexpr DWORD DERIVED_SOURCE_UNITS = 80;
// The buffer the enumerations fill for each text they pass on.
inline constexpr DWORD ENUMERATION_UNITS = 256;
inline constexpr DWORD CALENDAR_ID_LIMIT = 23;

// A locale as the information engines take it: its record and the LCID of the request.
struct selected_locale {
    const BYTE* record;
    LCID lcid;
};

// The LCID forms: a default LCID gives the default record and 0x409; another LCID is searched
// in the LCID index and a neutral record stands for its specific locale. False with 87.
bool select_locale_by_lcid(LCID lcid, selected_locale* selected);
// The name forms: the name index's record and LCID as stored, neutral records kept. False
// with 87.
bool select_locale_by_name(const WCHAR* name, selected_locale* selected);

inline bool is_specific(const BYTE* record) { return record_u16(record, field::SPECIFIC) != 0; }

// The locale information engine: (record, LCID, item with flags) into `buffer` of `length`
// units by the output conventions. Units written or needed, or 0 with the last error set.
int locale_info(const selected_locale& locale, LCTYPE item, WCHAR* buffer, int length);

// The calendar information engine, with the argument checks of GetCalendarInfoW.
int calendar_info(const BYTE* record, CALID calendar, CALTYPE item, WCHAR* buffer, int length, DWORD* value);

// Text output of the engines: with length 0 the size with the terminator; a text that does
// not fit fails with 122; else the text and its terminator are copied.
int put_text(const WCHAR* text, DWORD units, WCHAR* buffer, int length);

// Number printing: decimal with at least `min_digits` digits, or hexadecimal with exactly
// `digits` digits. Both return the units written (no terminator).
DWORD print_decimal(DWORD value, DWORD min_digits, WCHAR* out);
DWORD print_hex(DWORD value, DWORD digits, bool upper, WCHAR* out);

// A decimal override text as a number: blanks, one sign, digits, saturating at the 32-bit
// limits. False when anything follows the digits or a non-empty text has none.
bool parse_override_number(const WCHAR* text, DWORD units, LONG* number);

// The user's override of an item of the default locale, read afresh: true with the text
// (without its terminator) in `value`. The item is the low 16 bits.
inline constexpr DWORD OVERRIDE_VALUE_BYTES = 160;
bool read_user_override(DWORD item, WCHAR (&value)[OVERRIDE_VALUE_BYTES / 2], DWORD* units);
// Whether the item has an entry in the override table.
bool is_overridable(DWORD item);

// A value of `type` (REG_SZ or REG_MULTI_SZ) under HKEY_CURRENT_USER read as RegGetValueW reads
// it with the matching RRF_RT_ flag: a Win32 error, with the byte size in *bytes (in: the
// buffer's size).
LONG read_user_string(const WCHAR* key, const WCHAR* value, void* data, DWORD* bytes, DWORD type = REG_SZ);

}  // namespace velmora::nls
