// Subkey enumeration: RegEnumKeyExW, RegEnumKeyExA, RegEnumKeyW.
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

NTSTATUS enumerate_node(HKEY key, DWORD index, native_record* record) {
    return read_record(record, true, [key, index](BYTE* buffer, ULONG length, ULONG* needed) {
        return NtEnumerateKey(key, index, KEY_NODE_INFORMATION_CLASS, buffer, length, needed);
    });
}

const WCHAR* node_class(const native_record& record) {
    return reinterpret_cast<const WCHAR*>(record.data + record.as<KEY_NODE_INFORMATION>()->ClassOffset);
}

void copy_terminated(WCHAR* target, const WCHAR* source, ULONG units) {
    for (ULONG i = 0; i < units; ++i) target[i] = source[i];
    target[units] = 0;
}

void store_time(const KEY_NODE_INFORMATION& node, LPFILETIME last_write) {
    if (last_write == nullptr) return;
    const auto time = static_cast<ULONGLONG>(node.LastWriteTime.QuadPart);
    last_write->dwLowDateTime = static_cast<DWORD>(time);
    last_write->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

ULONG ansi_length(const WCHAR* text, ULONG bytes) {
    ULONG size = 0;
    if (bytes != 0) RtlUnicodeToMultiByteSize(&size, text, bytes);
    return size;
}

void convert_terminated(char* target, ULONG size, const WCHAR* text, ULONG bytes) {
    ULONG written = 0;
    if (bytes != 0) RtlUnicodeToMultiByteN(target, size, &written, text, bytes);
    target[written] = 0;
}

// What both forms begin with: the checks, the node at `index`, and the last write
// time, stored whether or not the name fits.
LONG enumerate_checked(HKEY key, DWORD index, const void* name, LPDWORD name_size, LPDWORD reserved,
                       LPFILETIME last_write, native_record* record) {
    if (reserved != nullptr || name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
    NTSTATUS status = enumerate_node(key, index, record);
    if (!NT_SUCCESS(status)) return error_of(status);
    store_time(*record->as<KEY_NODE_INFORMATION>(), last_write);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPWSTR key_class, LPDWORD class_size, LPFILETIME last_write) {
    native_record record;
    if (LONG r = enumerate_checked(key, index, name, name_size, reserved, last_write, &record)) return r;
    const KEY_NODE_INFORMATION& node = *record.as<KEY_NODE_INFORMATION>();
    const ULONG name_units = node.NameLength / 2, class_units = node.ClassLength / 2;
    if (name_units >= *name_size) return ERROR_MORE_DATA;
    if (key_class != nullptr && class_size != nullptr && class_units >= *class_size) return ERROR_MORE_DATA;
    *name_size = name_units;
    copy_terminated(name, node.Name, name_units);
    if (class_size != nullptr) {
        *class_size = class_units;
        if (key_class != nullptr) copy_terminated(key_class, node_class(record), class_units);
    }
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPSTR key_class, LPDWORD class_size, LPFILETIME last_write) {
    native_record record;
    if (LONG r = enumerate_checked(key, index, name, name_size, reserved, last_write, &record)) return r;
    const KEY_NODE_INFORMATION& node = *record.as<KEY_NODE_INFORMATION>();
    const ULONG name_bytes = ansi_length(node.Name, node.NameLength);
    const ULONG class_bytes = ansi_length(node_class(record), node.ClassLength);
    if (name_bytes >= *name_size) return ERROR_MORE_DATA;
    if (key_class != nullptr && class_size != nullptr && class_bytes >= *class_size) return ERROR_MORE_DATA;
    convert_terminated(name, *name_size, node.Name, node.NameLength);
    *name_size = name_bytes;
    if (class_size != nullptr) {
        if (key_class != nullptr) convert_terminated(key_class, *class_size, node_class(record), node.ClassLength);
        *class_size = class_bytes;
    }
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD size) {
    return RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
}
