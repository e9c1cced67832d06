// CharLowerW, CharLowerBuffW and CharPrevW.
#include "base/wide_length.h"
#include "nls/nls.h"
#include "nls/mapping/string_mapping.h"

using namespace velmora::nls;

VELMORA_API LPWSTR WINAPI CharLowerW(LPWSTR string_or_unit) {
    const auto value = reinterpret_cast<ULONG_PTR>(string_or_unit);
    if (value > 0xFFFF) {  // a string, lowercased in place without its terminator
        const int n = static_cast<int>(velmora::base::wide_length(string_or_unit));
        if (n) LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, string_or_unit, n, string_or_unit, n);
        return string_or_unit;
    }
    WCHAR unit = static_cast<WCHAR>(value);
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, &unit, 1, &unit, 1);
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(unit));
}

VELMORA_API DWORD WINAPI CharLowerBuffW(LPWSTR string, DWORD length) {
    if (!string) return 0;
    const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, string, static_cast<int>(length), string,
                               static_cast<int>(length));
    return static_cast<DWORD>(n);
}

VELMORA_API LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR current) {
    return const_cast<LPWSTR>(start < current ? current - 1 : current);
}
