// The registry value query entry: one value of a key below a root, read from the key store
// that the runtime's registry functions share. It answers a Win32 error code; the control
// API's forced results reach it by the entry's address.
#include <string_view>

#include "base/errors.h"
#include "host/gateway.h"
#include "platform/host/host_internal.h"
#include "platform/native/key_store.h"

namespace velmora::platform::host {
namespace {

// Roots come as handle values, sign-extended or not: the store knows the 32-bit ones.
HKEY store_root(HKEY root) {
    auto v = reinterpret_cast<std::uintptr_t>(root);
    if ((v >> 32) == 0xFFFFFFFF) v &= 0xFFFFFFFF;
    return reinterpret_cast<HKEY>(v);
}

LONG WINAPI locale_registry_query(HKEY root, LPCWSTR key, LPCWSTR value, DWORD* type, void* data, DWORD* size) {
    DWORD forced;
    if (take_forced_entry_result(velmora::host::ENTRY_LOCALE_REGISTRY_QUERY, &forced)) return static_cast<LONG>(forced);
    if (key == nullptr || type == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    HKEY opened = nullptr;
    DWORD r = keys::open_key(store_root(root), std::u16string_view(key), keys::QUERY_VALUE, false, false, &opened,
                             nullptr);
    if (r != ERROR_SUCCESS) return static_cast<LONG>(r);
    r = keys::query_value(opened, value ? std::u16string_view(value) : std::u16string_view(), type,
                          static_cast<BYTE*>(data), size);
    keys::close_key(opened);
    return static_cast<LONG>(r);
}

VELMORA_SETUP(SETUP_SERVICES) void register_locale_registry_query() {
    velmora::host::LocaleRegistryQueryFn entry = locale_registry_query;
    register_entry(velmora::host::ENTRY_LOCALE_REGISTRY_QUERY, reinterpret_cast<void*>(entry));
}

}  // namespace
}  // namespace velmora::platform::host
