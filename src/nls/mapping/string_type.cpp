// GetStringTypeW, GetStringTypeExW and IsCharAlphaNumericA over the character type copy.
#include "base/errors.h"
#include "base/wide_length.h"
#include "frame/status.h"
#include "nls/mapping/char_props.h"
#include "nls/nls.h"

using namespace velmora;

// Looks up each UTF-16 unit's type word through nls::string_type_of, with the requested type
// turned into an index from 0 to 2. The Ex form ignores its locale and forwards here, while the
// ANSI test widens one byte and checks the first word.
VELMORA_API BOOL WINAPI GetStringTypeW(DWORD type, LPCWSTR source, int length, LPWORD types) {
    if (!source || !types || static_cast<const void*>(source) == static_cast<const void*>(types))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    DWORD word;
    switch (type) {
    case CT_CTYPE1: word = 0; break;
    case CT_CTYPE2: word = 1; break;
    case CT_CTYPE3: word = 2; break;
    default: return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    // A negative length: the terminator is classified too.
    const SIZE_T n = length < 0 ? base::wide_length(source) + 1 : static_cast<SIZE_T>(length);
    // A length of 0 writes nothing and still succeeds.
    for (SIZE_T i = 0; i < n; ++i) types[i] = nls::string_type_of(source[i], word);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetStringTypeExW(LCID, DWORD type, LPCWSTR source, int length, LPWORD types) {
    return GetStringTypeW(type, source, length, types);
}

VELMORA_API BOOL WINAPI IsCharAlphaNumericA(CHAR ch) {
    WCHAR unit = 0;
    // A byte that does not convert on its own counts as not alphanumeric.
    if (MultiByteToWideChar(CP_ACP, 0, &ch, 1, &unit, 1) == 0) return FALSE;
    return (nls::string_type_of(unit, 0) & (C1_ALPHA | C1_DIGIT)) != 0;
}
