// RtlCompareUnicodeStrings and RtlUpcaseUnicodeChar: ordinal comparison,
// optionally after simple upper-casing, and that upper-casing alone, so that the
// two never disagree.
#include <unicode/uchar.h>

#include "base/native.h"

// Unit by unit, as the native layer folds: surrogates map to themselves.
NTDLL_API WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c) {
    const UChar32 u = u_toupper(c);
    return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

NTDLL_API LONG NTAPI RtlCompareUnicodeStrings(PCWSTR s1, SIZE_T length1, PCWSTR s2, SIZE_T length2,
                                              BOOLEAN case_insensitive) {
    const SIZE_T n = length1 < length2 ? length1 : length2;
    for (SIZE_T i = 0; i < n; ++i) {
        WCHAR a = s1[i];
        WCHAR b = s2[i];
        if (a != b && case_insensitive) {
            a = RtlUpcaseUnicodeChar(a);
            b = RtlUpcaseUnicodeChar(b);
        }
        if (a != b) return static_cast<LONG>(a) - static_cast<LONG>(b);
    }
    if (length1 == length2) return 0;
    return length1 < length2 ? -1 : 1;
}
