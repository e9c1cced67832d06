// String values of the current user's hive, read through the runtime's registry functions
// with the type check RegGetValueW makes for RRF_RT_REG_SZ and RRF_RT_REG_MULTI_SZ.
#include "base/runtime.h"
#include "nls/locale/locale_info.h"

namespace velmora::nls {

namespace {

// RegGetValueW's answer for a value of another type than the ones asked for.
constexpr LONG UNSUPPORTED_TYPE = 1630;

}  // namespace

LONG read_user_string(const WCHAR* key, const WCHAR* value, void* data, DWORD* bytes, DWORD expected) {
    HKEY opened = nullptr;
    LONG r = advapi32::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened);
    if (r != ERROR_SUCCESS) return r;
    DWORD type = 0;
    r = advapi32::RegQueryValueExW(opened, value, nullptr, &type, static_cast<BYTE*>(data), bytes);
    advapi32::RegCloseKey(opened);
    if (r != ERROR_SUCCESS) return r;
    return type == expected ? ERROR_SUCCESS : UNSUPPORTED_TYPE;
}

}  // namespace velmora::nls
