// The computer's names: NetBIOS, DNS host and domain from the registry, each
// with its built-in fallback, and the fully qualified name built from the two
// DNS parts.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "registry/registry.h"
#include "system/system.h"

using namespace velmora;

namespace {

constexpr DWORD FULL_NAME_UNITS = 255;
constexpr DWORD ENVIRONMENT_UNITS = 16;
constexpr const WCHAR* COMPUTER_NAME_KEY = u"System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
constexpr const WCHAR* TCPIP_KEY = u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const WCHAR* BUILT_IN_NAME = u"ZORVIND";

struct name_value {
    const WCHAR* key;
    const WCHAR* value;
};

name_value value_of(DWORD kind) {
    switch (kind % 4) {
    case ComputerNameNetBIOS: return {COMPUTER_NAME_KEY, u"ComputerName"};
    case ComputerNameDnsHostname: return {TCPIP_KEY, u"Hostname"};
    default: return {TCPIP_KEY, u"Domain"};
    }
}

bool is_domain(DWORD kind) { return kind % 4 == ComputerNameDnsDomain; }

// The size rule every kind shares: a name of `length` units goes into the buffer with its
// terminator when the buffer holds it, else the size needed (with the terminator) and 234.
BOOL answer_name(const WCHAR* name, DWORD length, LPWSTR buffer, LPDWORD size) {
    if (buffer == nullptr || length >= *size) {
        *size = length + 1;
        return frame::fail_with(ERROR_MORE_DATA);
    }
    for (DWORD i = 0; i < length; ++i) buffer[i] = name[i];
    buffer[length] = 0;
    *size = length;
    return TRUE;
}

// Missing keys and values, and bad handles, give the built-in name instead.
bool falls_back(LONG error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_HANDLE;
}

BOOL fallback_name(DWORD kind, LPWSTR buffer, LPDWORD size) {
    if (is_domain(kind)) return answer_name(u"", 0, buffer, size);
    WCHAR name[ENVIRONMENT_UNITS];
    DWORD length;
    {
        // A missing variable is no failure of this call.
        frame::last_error_keeper keeper;
        length = kernel32::GetEnvironmentVariableW(u"COMPUTERNAME", name, ENVIRONMENT_UNITS);
    }
    if (length >= 1 && length <= ENVIRONMENT_UNITS - 1) return answer_name(name, length, buffer, size);
    DWORD built_in = 0;
    while (BUILT_IN_NAME[built_in] != 0) ++built_in;
    return answer_name(BUILT_IN_NAME, built_in, buffer, size);
}

// Reads the whole value into `data`; its byte count in *bytes. A value that grows
// between the size query and the read is asked again.
LONG read_value(HKEY key, const WCHAR* name, DWORD* type, base::heap_block* data, DWORD* bytes) {
    for (;;) {
        *bytes = 0;
        LONG error = advapi32::RegQueryValueExW(key, name, nullptr, type, nullptr, bytes);
        if (error != ERROR_SUCCESS) return error;
        // One unit more than asked so an odd count still ends on a whole unit.
        if (data->allocate(*bytes + sizeof(WCHAR)) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD got = *bytes;
        error = advapi32::RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data->data), &got);
        if (error == ERROR_MORE_DATA) continue;
        *bytes = got;
        return error;
    }
}

// The name stored under the kind's value. A value that is not a string gives the
// built-in name; one stored without its terminator is the same name.
BOOL registry_name(DWORD kind, LPWSTR buffer, LPDWORD size) {
    const name_value where = value_of(kind);
    HKEY key = nullptr;
    LONG error = advapi32::RegOpenKeyExW(HKEY_LOCAL_MACHINE, where.key, 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) {
        if (falls_back(error)) return fallback_name(kind, buffer, size);
        return frame::fail_with(static_cast<DWORD>(error));
    }
    base::heap_block data;
    DWORD type = 0, bytes = 0;
    error = read_value(key, where.value, &type, &data, &bytes);
    advapi32::RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        if (falls_back(error)) return fallback_name(kind, buffer, size);
        return frame::fail_with(static_cast<DWORD>(error));
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return fallback_name(kind, buffer, size);
    const auto* name = static_cast<const WCHAR*>(data.data);
    DWORD length = bytes / sizeof(WCHAR);
    if (length != 0 && name[length - 1] == 0) --length;
    return answer_name(name, length, buffer, size);
}

// Host name, '.', domain; the '.' goes when the domain is empty.
BOOL full_name(DWORD kind, LPWSTR buffer, LPDWORD size) {
    WCHAR name[FULL_NAME_UNITS];
    DWORD host = FULL_NAME_UNITS;
    const DWORD base_kind = kind - 2;  // 1 or 5, then 2 or 6
    if (!GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(base_kind), name, &host)) return FALSE;
    // The domain's room ends where the whole name's terminator still fits.
    DWORD domain = FULL_NAME_UNITS - 1 - host;
    name[host] = u'.';
    if (!GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(base_kind + 1), name + host + 1, &domain)) return FALSE;
    const DWORD length = domain == 0 ? host : host + 1 + domain;
    return answer_name(name, length, buffer, size);
}

}  // namespace

VELMORA_API BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT kind, LPWSTR buffer, LPDWORD size) {
    const auto k = static_cast<DWORD>(kind);
    if (size == nullptr || k > ComputerNamePhysicalDnsFullyQualified) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (k == ComputerNameDnsFullyQualified || k == ComputerNamePhysicalDnsFullyQualified) return full_name(k, buffer, size);
    return registry_name(k, buffer, size);
}

VELMORA_API BOOL WINAPI GetComputerNameExA(COMPUTER_NAME_FORMAT kind, LPSTR buffer, LPDWORD size) {
    if (size == nullptr || (buffer == nullptr && *size != 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    DWORD units = 0;
    if (!GetComputerNameExW(kind, nullptr, &units) && frame::last_error() != ERROR_MORE_DATA) return FALSE;
    base::heap_block block;
    WCHAR* wide = block.allocate_units<WCHAR>(units);
    if (wide == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    if (!GetComputerNameExW(kind, wide, &units)) return FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return FALSE;
    if (*size < static_cast<DWORD>(bytes)) {
        *size = static_cast<DWORD>(bytes);
        return frame::fail_with(ERROR_MORE_DATA);
    }
    WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, bytes, nullptr, nullptr);
    *size = static_cast<DWORD>(bytes) - 1;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (GetComputerNameExW(ComputerNameNetBIOS, buffer, size)) return TRUE;
    if (frame::last_error() == ERROR_MORE_DATA) frame::set_last_error(ERROR_BUFFER_OVERFLOW);
    return FALSE;
}
