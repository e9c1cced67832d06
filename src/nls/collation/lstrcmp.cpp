// The lstrcmp family and ChrCmpIW: CompareStringEx and CompareStringA results minus 2.
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

using namespace velmora::nls;

namespace {

// A null string sorts before any other; two nulls are equal.
template <typename Char, typename Compare>
int compare_or_null(const Char* a, const Char* b, Compare compare) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    return compare(a, b) - 2;
}

}  // namespace

VELMORA_API int WINAPI lstrcmpW(LPCWSTR string1, LPCWSTR string2) {
    return compare_or_null(string1, string2, [](LPCWSTR a, LPCWSTR b) {
        return CompareStringEx(nullptr, 0, a, -1, b, -1, nullptr, nullptr, 0);
    });
}

VELMORA_API int WINAPI lstrcmpiW(LPCWSTR string1, LPCWSTR string2) {
    return compare_or_null(string1, string2, [](LPCWSTR a, LPCWSTR b) {
        return CompareStringEx(nullptr, NORM_IGNORECASE, a, -1, b, -1, nullptr, nullptr, 0);
    });
}

VELMORA_API int WINAPI lstrcmpA(LPCSTR string1, LPCSTR string2) {
    return compare_or_null(string1, string2, [](LPCSTR a, LPCSTR b) {
        return CompareStringA(DEFAULT_LOCALE_LCID, LOCALE_USE_CP_ACP, a, -1, b, -1);
    });
}

VELMORA_API int WINAPI lstrcmpiA(LPCSTR string1, LPCSTR string2) {
    return compare_or_null(string1, string2, [](LPCSTR a, LPCSTR b) {
        return CompareStringA(DEFAULT_LOCALE_LCID, LOCALE_USE_CP_ACP | NORM_IGNORECASE, a, -1, b, -1);
    });
}

VELMORA_API BOOL WINAPI ChrCmpIW(WCHAR unit1, WCHAR unit2) {
    return CompareStringEx(nullptr, NORM_IGNORECASE, &unit1, 1, &unit2, 1, nullptr, nullptr, 0) - 2;
}
