// Writing values: RegSetValueExA, RegSetValueW/A, RegSetKeyValueW/A.
#include "base/runtime.h"
#include "base/wide_length.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr DWORD MAX_STRING_BYTES = 0x7FFFFFFF;

// Runs `set(key)` on `subkey` of `key` created with the set-value right, or on
// `key` itself for an empty subkey.
template <typename Create, typename Set>
LONG on_created_subkey(HKEY key, bool has_subkey, Create create, Set set) {
    if (!has_subkey) return set(key);
    HKEY created = nullptr;
    LONG r = create(&created);
    if (r != ERROR_SUCCESS) return r;
    r = set(created);
    advapi32::RegCloseKey(created);
    return r;
}

}  // namespace

extern "C" LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                      DWORD size) {
    if ((size != 0 && data == nullptr) || (is_string_type(type) && size > MAX_STRING_BYTES))
        return ERROR_INVALID_PARAMETER;
    ansi_name wide_name;
    if (DWORD error = wide_name.convert(name)) return static_cast<LONG>(error);
    frame::last_error_keeper keep;
    if (!is_string_type(type) || size == 0)
        return advapi32::RegSetValueExW(key, wide_name.get(), reserved, type, data, size);
    const auto* text = reinterpret_cast<const char*>(data);
    const int units = MultiByteToWideChar(REGISTRY_CODE_PAGE, 0, text, static_cast<int>(size), nullptr, 0);
    if (units <= 0) return static_cast<LONG>(frame::last_error());
    base::heap_block wide;
    auto* converted = wide.allocate_units<WCHAR>(static_cast<unsigned long long>(units));
    if (converted == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    const int written = MultiByteToWideChar(REGISTRY_CODE_PAGE, 0, text, static_cast<int>(size), converted, units);
    if (written <= 0) return static_cast<LONG>(frame::last_error());
    return advapi32::RegSetValueExW(key, wide_name.get(), reserved, type, wide.as<BYTE>(),
                                    static_cast<DWORD>(written) * 2);
}

extern "C" LONG WINAPI RegSetValueW(HKEY key, LPCWSTR subkey, DWORD type, LPCWSTR data, DWORD) {
    if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
    const DWORD bytes = static_cast<DWORD>(2 * (base::wide_length(data) + 1));
    return on_created_subkey(
        key, !is_empty(subkey),
        [&](HKEY* out) {
            return advapi32::RegCreateKeyExW(key, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, out, nullptr);
        },
        [&](HKEY k) { return advapi32::RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes); });
}

extern "C" LONG WINAPI RegSetValueA(HKEY key, LPCSTR subkey, DWORD type, LPCSTR data, DWORD) {
    if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
    DWORD bytes = 1;
    for (const char* p = data; *p != 0; ++p) ++bytes;
    return on_created_subkey(
        key, !is_empty(subkey),
        [&](HKEY* out) { return RegCreateKeyExA(key, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, out, nullptr); },
        [&](HKEY k) { return RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes); });
}

extern "C" LONG WINAPI RegSetKeyValueW(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD type, LPCVOID data, DWORD size) {
    return on_created_subkey(
        key, !is_empty(subkey),
        [&](HKEY* out) {
            return advapi32::RegCreateKeyExW(key, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, out, nullptr);
        },
        [&](HKEY k) { return advapi32::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size); });
}

extern "C" LONG WINAPI RegSetKeyValueA(HKEY key, LPCSTR subkey, LPCSTR name, DWORD type, LPCVOID data, DWORD size) {
    return on_created_subkey(
        key, !is_empty(subkey),
        [&](HKEY* out) { return RegCreateKeyExA(key, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, out, nullptr); },
        [&](HKEY k) { return RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size); });
}
