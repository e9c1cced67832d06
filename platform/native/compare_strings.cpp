// RtlCompareUnicodeStrings and RtlUpcaseUnicodeChar: ordinal comparison, optionally after
// upper-casing each unit with the library's upper-case table, and that upper-casing alone, so
// the host's case-blind names, the library's matcher and the path prefix comparisons fold alike.
#include "base/native.h"
#include "base/upcase.h"

NTDLL_API WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c) { return velmora::base::upcase(c); }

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
