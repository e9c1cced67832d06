// Opening and creating keys: RegOpenKeyExA, RegCreateKeyExA, RegCreateKeyW/A,
// RegOpenCurrentUser, OpenGlobalizationUserSettingsKey.
#include "base/runtime.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr ULONG_PTR GLOBALIZATION_TAG = 0x60000000;
constexpr ULONG_PTR GLOBALIZATION_HANDLE_LIMIT = 0x1FFFFFFF;

NTSTATUS globalization_status(LONG error) {
    switch (error) {
    case ERROR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    default: return STATUS_UNSUCCESSFUL;
    }
}

}  // namespace

extern "C" LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, HKEY* result) {
    if (is_empty(subkey)) return advapi32::RegOpenKeyExW(key, nullptr, options, access, result);
    if (reinterpret_cast<ULONG_PTR>(key) == 0x80000000 && subkey[0] == '\\') ++subkey;
    ansi_name name;
    if (DWORD error = name.convert(subkey)) return static_cast<LONG>(error);
    return advapi32::RegOpenKeyExW(key, name.get(), options, access, result);
}

extern "C" LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options,
                                       REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY* result,
                                       LPDWORD disposition) {
    if (result == nullptr) return ERROR_BADKEY;
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    ansi_name name, cls;
    if (DWORD error = name.convert(subkey)) return static_cast<LONG>(error);
    if (DWORD error = cls.convert(key_class)) return static_cast<LONG>(error);
    return advapi32::RegCreateKeyExW(key, name.get(), 0, cls.get(), options, access, security, result, disposition);
}

extern "C" LONG WINAPI RegCreateKeyW(HKEY key, LPCWSTR subkey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    return advapi32::RegCreateKeyExW(key, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0x2000000, nullptr, result,
                                     nullptr);
}

extern "C" LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR subkey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    return RegCreateKeyExA(key, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0x2000000, nullptr, result, nullptr);
}

extern "C" LONG WINAPI RegOpenCurrentUser(REGSAM access, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    return advapi32::RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, access, result);
}

extern "C" LONG WINAPI OpenGlobalizationUserSettingsKey(REGSAM access, DWORD, ULONGLONG* result) {
    if (result == nullptr) return STATUS_INVALID_PARAMETER;
    HKEY key = nullptr;
    LONG error = advapi32::RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, access, &key);
    if (error != ERROR_SUCCESS) return globalization_status(error);
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value < 1 || value > GLOBALIZATION_HANDLE_LIMIT) {
        advapi32::RegCloseKey(key);
        return STATUS_INVALID_HANDLE;
    }
    *result = value | GLOBALIZATION_TAG;
    return STATUS_SUCCESS;
}
