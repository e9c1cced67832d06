// Deleting keys, values and trees: RegDeleteKeyW, RegDeleteKeyExW/A,
// RegDeleteValueW, RegDeleteTreeW/A.
#include "base/runtime.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr REGSAM DELETE_ACCESS = 0x10000;
constexpr REGSAM TREE_ACCESS = 0x30019;  // read and delete
constexpr DWORD TREE_NAME_LIMIT = 0x4000;

LONG delete_value_named(HKEY key, const WCHAR* name) {
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, name);
    return error_of(NtDeleteValueKey(key, &counted));
}

// Deletes every value of `key`, always the first, until there is none.
LONG delete_values(HKEY key, WCHAR* name, DWORD units) {
    for (;;) {
        DWORD size = units;
        LONG r = RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        r = delete_value_named(key, name);
        if (r != ERROR_SUCCESS) return r;
    }
}

// Deletes `key`'s subtrees, always subkey 0, then the key itself (with a subkey
// argument) or its values.
LONG delete_tree_of(HKEY key, bool delete_self) {
    native_record record;
    NTSTATUS status = query_full_information(key, &record, false);
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return error_of(status);
    const KEY_FULL_INFORMATION& info = *record.as<KEY_FULL_INFORMATION>();
    const DWORD longest = info.MaxNameLen / 2 > info.MaxValueNameLen / 2 ? info.MaxNameLen / 2 : info.MaxValueNameLen / 2;
    if (longest >= TREE_NAME_LIMIT) return ERROR_INVALID_DATA;
    base::heap_block buffer;
    auto* name = buffer.allocate_units<WCHAR>(longest + 1);
    if (name == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    for (;;) {
        DWORD size = longest + 1;
        LONG r = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) return r;
        r = RegDeleteTreeW(key, name);
        if (r != ERROR_SUCCESS) return r;
    }
    return delete_self ? RegDeleteKeyExW(key, u"", 0, 0) : delete_values(key, name, longest + 1);
}

}  // namespace

extern "C" LONG WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subkey, REGSAM view, DWORD) {
    if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
    HKEY opened = nullptr;
    LONG r = advapi32::RegOpenKeyExW(key, subkey, 0, DELETE_ACCESS | (view & KEY_WOW64_RES), &opened);
    if (r != ERROR_SUCCESS) return r;
    r = error_of(NtDeleteKey(opened));
    advapi32::RegCloseKey(opened);
    return r;
}

extern "C" LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subkey) { return RegDeleteKeyExW(key, subkey, 0, 0); }

extern "C" LONG WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subkey, REGSAM view, DWORD reserved) {
    ansi_name name;
    if (DWORD error = name.convert(subkey)) return static_cast<LONG>(error);
    if (name.get() == nullptr) return ERROR_INVALID_PARAMETER;
    return RegDeleteKeyExW(key, name.get(), view, reserved);
}

extern "C" LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR name) { return delete_value_named(key, name); }

extern "C" LONG WINAPI RegDeleteTreeW(HKEY key, LPCWSTR subkey) {
    if (is_empty(subkey)) return delete_tree_of(key, false);
    HKEY working = nullptr;
    LONG r = advapi32::RegOpenKeyExW(key, subkey, 0, TREE_ACCESS, &working);
    if (r != ERROR_SUCCESS) return r;
    r = delete_tree_of(working, true);
    advapi32::RegCloseKey(working);
    return r;
}

extern "C" LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subkey) {
    ansi_name name;
    if (DWORD error = name.convert(subkey)) return static_cast<LONG>(error);
    return RegDeleteTreeW(key, name.get());
}
