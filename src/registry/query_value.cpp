// Reading values: RegQueryValueExA, RegQueryValueW.
#include "base/runtime.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

// Reads the whole value into `block`, growing it while the runtime answers 234
// with a larger length. `length` is the length first reported, and the final one.
LONG read_whole(HKEY key, const WCHAR* name, base::heap_block* block, DWORD* length) {
    for (;;) {
        if (block->allocate(*length) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD read = *length;
        LONG r = advapi32::RegQueryValueExW(key, name, nullptr, nullptr, block->as<BYTE>(), &read);
        if (r == ERROR_MORE_DATA && read > *length) {
            *length = read;
            continue;
        }
        if (r == ERROR_SUCCESS) *length = read;
        return r;
    }
}

}  // namespace

extern "C" LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                                        LPDWORD size) {
    if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    frame::last_error_keeper keep;
    const DWORD capacity = data != nullptr ? *size : 0;
    if (data == nullptr && size != nullptr) *size = 0;
    if (type != nullptr) *type = REG_NONE;
    ansi_name wide_name;
    if (DWORD error = wide_name.convert(name)) return static_cast<LONG>(error);

    DWORD value_type = REG_NONE, length = 0;
    LONG r = advapi32::RegQueryValueExW(key, wide_name.get(), nullptr, &value_type, nullptr, &length);
    if (r != ERROR_SUCCESS) return r;
    base::heap_block value;
    const bool wanted = (data != nullptr && length != 0) ||
                        (data == nullptr && size != nullptr && is_string_type(value_type) && length != 0);
    if (wanted) {
        r = read_whole(key, wide_name.get(), &value, &length);
        if (r != ERROR_SUCCESS) return r;
    }
    DWORD reported = length;
    if (is_string_type(value_type)) {
        const auto* text = value.as<WCHAR>();
        const int units = static_cast<int>(length / 2);
        reported = (length < 2 || text == nullptr)
                       ? 0
                       : static_cast<DWORD>(WideCharToMultiByte(REGISTRY_CODE_PAGE, 0, text, units, nullptr, 0,
                                                                nullptr, nullptr));
        if (data != nullptr && capacity >= reported && reported != 0) {
            WideCharToMultiByte(REGISTRY_CODE_PAGE, 0, text, units, reinterpret_cast<char*>(data),
                                static_cast<int>(reported), nullptr, nullptr);
            if (reported < capacity && data[reported - 1] != 0) data[reported] = 0;
        }
    } else if (data != nullptr && length >= 1 && length <= capacity) {
        const BYTE* bytes = value.as<BYTE>();
        for (DWORD i = 0; i < length; ++i) data[i] = bytes[i];
    }
    if (type != nullptr) *type = value_type;
    if (size != nullptr) *size = reported;
    return data != nullptr && capacity < reported ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegQueryValueW(HKEY key, LPCWSTR subkey, LPWSTR data, PLONG size) {
    HKEY opened = nullptr;
    if (!is_empty(subkey)) {
        LONG r = advapi32::RegOpenKeyExW(key, subkey, 0, KEY_READ, &opened);
        if (r != ERROR_SUCCESS) return r;
    }
    LONG r = advapi32::RegQueryValueExW(opened != nullptr ? opened : key, nullptr, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(data), reinterpret_cast<LPDWORD>(size));
    if (opened != nullptr) advapi32::RegCloseKey(opened);
    if (r != ERROR_FILE_NOT_FOUND) return r;
    if (data != nullptr) data[0] = 0;
    if (size != nullptr) *size = sizeof(WCHAR);
    return ERROR_SUCCESS;
}
