// The gateway's registry value query (entry 0x7FF000051364): one value of a key
// below a predefined root, read from the one key store, as the runtime's
// RegQueryValueExW would answer it. The control API's forced results reach it by
// the entry's address.
#include "base/errors.h"
#include "base/runtime.h"
#include "host/gateway.h"
#include "platform/host/host_internal.h"
#include "platform/native/key_store.h"

namespace velmora::platform::host {
namespace {

LONG WINAPI locale_registry_query(HKEY root, LPCWSTR key, LPCWSTR value, DWORD* type, void* data, DWORD* size) {
    DWORD forced;
    if (take_forced_entry_result(velmora::host::ENTRY_LOCALE_REGISTRY_QUERY, &forced)) return static_cast<LONG>(forced);
    if (key == nullptr || type == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    HKEY opened = nullptr;
    LONG r = advapi32::RegOpenKeyExW(root, key, 0, keys::QUERY_VALUE, &opened);
    if (r != ERROR_SUCCESS) return r;
    r = advapi32::RegQueryValueExW(opened, value, nullptr, type, static_cast<BYTE*>(data), size);
    advapi32::RegCloseKey(opened);
    return r;
}

VELMORA_SETUP(SETUP_SERVICES) void register_locale_registry() {
    register_entry(velmora::host::ENTRY_LOCALE_REGISTRY_QUERY, reinterpret_cast<void*>(&locale_registry_query));
}

}  // namespace
}  // namespace velmora::platform::host
