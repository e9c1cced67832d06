// RtlCompareUnicodeStrings: ordinal comparison, optionally after simple upper-casing.
#include <unicode/uchar.h>

#include "base/native.h"

namespace {

WCHAR upper(WCHAR c) {
    const UChar32 u = u_toupper(c);
    return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

}  // namespace

NTDLL_API LONG NTAPI RtlCompareUnicodeStrings(PCWSTR s1, SIZE_T length1, PCWSTR s2, SIZE_T length2,
                                              BOOLEAN case_insensitive) {
    const SIZE_T n = length1 < length2 ? length1 : length2;
    for (SIZE_T i = 0; i < n; ++i) {
        WCHAR a = s1[i];
        WCHAR b = s2[i];
        if (a != b && case_insensitive) {
            // Unit by unit, as the native layer folds: surrogates map to themselves.
            a = upper(a);
            b = upper(b);
        }
        if (a != b) return static_cast<LONG>(a) - static_cast<LONG>(b);
    }
    if (length1 == length2) return 0;
    return length1 < length2 ? -1 : 1;
}
