// The native key calls over the key store: NtQueryKey (full information),
// NtEnumerateKey (node information), NtEnumerateValueKey (value full
// information), NtDeleteKey, NtDeleteValueKey.
//
// Each record is its fixed part and the texts and data after it. A buffer too
// small for the fixed part gets STATUS_BUFFER_TOO_SMALL and nothing; one too
// small for the rest gets the fixed part and STATUS_BUFFER_OVERFLOW; either way
// *result_length says how much the whole record needs.
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/key_records.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/native/key_store.h"

namespace velmora::platform::keys {
namespace {

NTSTATUS status_of(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return STATUS_SUCCESS;
    case ERROR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    case ERROR_KEY_DELETED: return STATUS_KEY_DELETED;
    case ERROR_FILE_NOT_FOUND: return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_NO_MORE_ITEMS: return STATUS_NO_MORE_ENTRIES;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_CHILD_MUST_BE_VOLATILE: return STATUS_CHILD_MUST_BE_VOLATILE;
    case ERROR_KEY_HAS_CHILDREN: return STATUS_CANNOT_DELETE;
    case ERROR_REGISTRY_IO_FAILED: return STATUS_REGISTRY_IO_FAILED;
    case ERROR_NOT_ENOUGH_MEMORY: return STATUS_NO_MEMORY;
    default: return STATUS_UNSUCCESSFUL;
    }
}

// Writes the record `bytes` (fixed part first) by the split above.
NTSTATUS deliver(const std::vector<std::uint8_t>& bytes, ULONG fixed, PVOID information, ULONG length,
                 PULONG result_length) {
    if (result_length) *result_length = static_cast<ULONG>(bytes.size());
    if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
    if (length < bytes.size()) {
        std::memcpy(information, bytes.data(), fixed);
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(information, bytes.data(), bytes.size());
    return STATUS_SUCCESS;
}

void append(std::vector<std::uint8_t>* bytes, const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
}

ULONG bytes_of(const std::u16string& s) { return static_cast<ULONG>(2 * s.size()); }

}  // namespace
}  // namespace velmora::platform::keys

using namespace velmora::platform::keys;

NTDLL_API NTSTATUS NTAPI NtQueryKey(HANDLE key, ULONG info_class, PVOID information, ULONG length,
                                    PULONG result_length) {
    if (info_class != KEY_FULL_INFORMATION_CLASS) return STATUS_INVALID_INFO_CLASS;
    key_info info;
    DWORD r = query_info(static_cast<HKEY>(key), &info);
    if (r != ERROR_SUCCESS) return status_of(r);
    KEY_FULL_INFORMATION fixed{};
    fixed.LastWriteTime.QuadPart = static_cast<LONGLONG>(info.last_write);
    fixed.ClassOffset = info.class_name.empty() ? 0xFFFFFFFFu : KEY_FULL_INFORMATION_FIXED;
    fixed.ClassLength = bytes_of(info.class_name);
    fixed.SubKeys = info.subkeys;
    fixed.MaxNameLen = info.max_subkey_name;
    fixed.MaxClassLen = info.max_class;
    fixed.Values = info.values;
    fixed.MaxValueNameLen = info.max_value_name;
    fixed.MaxValueDataLen = info.max_value_data;
    std::vector<std::uint8_t> bytes;
    append(&bytes, &fixed, KEY_FULL_INFORMATION_FIXED);
    append(&bytes, info.class_name.data(), fixed.ClassLength);
    return deliver(bytes, KEY_FULL_INFORMATION_FIXED, information, length, result_length);
}

NTDLL_API NTSTATUS NTAPI NtEnumerateKey(HANDLE key, ULONG index, ULONG info_class, PVOID information, ULONG length,
                                        PULONG result_length) {
    if (info_class != KEY_NODE_INFORMATION_CLASS) return STATUS_INVALID_INFO_CLASS;
    std::u16string name, class_name;
    std::uint64_t last_write = 0;
    DWORD r = enum_key(static_cast<HKEY>(key), index, &name, &class_name, &last_write);
    if (r != ERROR_SUCCESS) return status_of(r);
    KEY_NODE_INFORMATION fixed{};
    fixed.LastWriteTime.QuadPart = static_cast<LONGLONG>(last_write);
    fixed.NameLength = bytes_of(name);
    fixed.ClassLength = bytes_of(class_name);
    fixed.ClassOffset = class_name.empty() ? 0xFFFFFFFFu : KEY_NODE_INFORMATION_FIXED + fixed.NameLength;
    std::vector<std::uint8_t> bytes;
    append(&bytes, &fixed, KEY_NODE_INFORMATION_FIXED);
    append(&bytes, name.data(), fixed.NameLength);
    append(&bytes, class_name.data(), fixed.ClassLength);
    return deliver(bytes, KEY_NODE_INFORMATION_FIXED, information, length, result_length);
}

NTDLL_API NTSTATUS NTAPI NtEnumerateValueKey(HANDLE key, ULONG index, ULONG info_class, PVOID information,
                                             ULONG length, PULONG result_length) {
    if (info_class != KEY_VALUE_FULL_INFORMATION_CLASS) return STATUS_INVALID_INFO_CLASS;
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    DWORD r = enum_value(static_cast<HKEY>(key), index, &name, &type, &data);
    if (r != ERROR_SUCCESS) return status_of(r);
    KEY_VALUE_FULL_INFORMATION fixed{};
    fixed.Type = type;
    fixed.NameLength = bytes_of(name);
    // Data starts on an 8-byte boundary after the name, as on the platform.
    ULONG data_offset = (KEY_VALUE_FULL_INFORMATION_FIXED + fixed.NameLength + 7) & ~7u;
    fixed.DataOffset = data_offset;
    fixed.DataLength = static_cast<ULONG>(data.size());
    std::vector<std::uint8_t> bytes;
    append(&bytes, &fixed, KEY_VALUE_FULL_INFORMATION_FIXED);
    append(&bytes, name.data(), fixed.NameLength);
    bytes.resize(data_offset, 0);
    append(&bytes, data.data(), data.size());
    return deliver(bytes, KEY_VALUE_FULL_INFORMATION_FIXED, information, length, result_length);
}

NTDLL_API NTSTATUS NTAPI NtDeleteKey(HANDLE key) {
    return status_of(delete_key(static_cast<HKEY>(key)));
}

NTDLL_API NTSTATUS NTAPI NtDeleteValueKey(HANDLE key, PUNICODE_STRING name) {
    std::u16string_view text;
    if (name && name->Buffer) text = std::u16string_view(name->Buffer, name->Length / 2);
    return status_of(delete_value(static_cast<HKEY>(key), text));
}
