// The runtime's registry functions over the stand-in's key store:
// RegOpenKeyExW, RegCreateKeyExW, RegQueryValueExW, RegSetValueExW, RegCloseKey.
// They return Win32 error codes and leave the last error alone.
#include <string_view>

#include "base/errors.h"
#include "base/runtime.h"
#include "platform/native/key_store.h"

namespace velmora::advapi32 {

namespace {

// The registry calls here check their arguments, turn strings into views and pass the work to
// platform::keys, returning its code as a LONG. Opening and creating both go through open_key, and
// differ in the flags they hand it. After this helper a null string and an empty one look the
// same, so a function that must tell them apart tests the pointer first.
std::u16string_view view(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Named so that RegCreateKeyExW can answer a known but unsupported option differently from an
// unknown bit.
constexpr DWORD REG_OPTION_CREATE_LINK = 0x2;
constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x4;
constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;

}  // namespace

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & ~REG_OPTION_OPEN_LINK) return ERROR_INVALID_PARAMETER;
    // A null subkey keeps a predefined key as it is; an empty one opens a handle of its own.
    if (platform::keys::is_predefined(key) && subkey == nullptr) {
        *result = key;
        return ERROR_SUCCESS;
    }
    return static_cast<LONG>(platform::keys::open_key(key, view(subkey), access, false, false, {}, result, nullptr));
}

LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, HKEY* result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!subkey) return ERROR_BADKEY;
    if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    // Symbolic links and backup semantics are not kept by this store.
    if (options & (REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE)) return ERROR_NOT_SUPPORTED;
    // Security changes are refused: keys carry no descriptor of their own.
    if (security && security->lpSecurityDescriptor) return ERROR_NOT_SUPPORTED;
    bool created = false;
    DWORD r = platform::keys::open_key(key, view(subkey), access, true, (options & REG_OPTION_VOLATILE) != 0,
                                       view(cls), result, &created);
    if (r == ERROR_SUCCESS && disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return static_cast<LONG>(r);
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    // A buffer needs a size to bound it, but a null buffer may come with or without one.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    return static_cast<LONG>(platform::keys::query_value(key, view(name), type, data, size));
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    // A null pointer is accepted only with size 0, which stores an empty value.
    if (!data && size != 0) return ERROR_NOACCESS;
    return static_cast<LONG>(platform::keys::set_value(key, view(name), type, data, size));
}

LONG WINAPI RegCloseKey(HKEY key) { return static_cast<LONG>(platform::keys::close_key(key)); }

}  // namespace velmora::advapi32
