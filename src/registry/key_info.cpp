// Key information: RegQueryInfoKeyW, RegQueryInfoKeyA.
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

struct info_outputs {
    LPDWORD subkeys, max_subkey, max_class, values, max_value_name, max_value;
    LPFILETIME last_write;
};

// Stores the counts and lengths in whichever outputs are given.
void store_counts(const KEY_FULL_INFORMATION& info, const info_outputs& out) {
    if (out.subkeys != nullptr) *out.subkeys = info.SubKeys;
    if (out.max_subkey != nullptr) *out.max_subkey = info.MaxNameLen / 2;
    if (out.max_class != nullptr) *out.max_class = info.MaxClassLen / 2;
    if (out.values != nullptr) *out.values = info.Values;
    if (out.max_value_name != nullptr) *out.max_value_name = info.MaxValueNameLen / 2;
    if (out.max_value != nullptr) *out.max_value = info.MaxValueDataLen;
    if (out.last_write != nullptr) {
        out.last_write->dwLowDateTime = static_cast<DWORD>(info.LastWriteTime.QuadPart);
        out.last_write->dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(info.LastWriteTime.QuadPart) >> 32);
    }
}

const WCHAR* class_text(const native_record& record) {
    const auto* info = record.as<KEY_FULL_INFORMATION>();
    return reinterpret_cast<const WCHAR*>(record.data + info->ClassOffset);
}

// The class step of each form: fills the class outputs from `record` (the
// stack read), reading the full record where it needs the text.
using class_step = NTSTATUS (*)(HKEY key, native_record* record, void* key_class, LPDWORD class_size);

NTSTATUS wide_class(HKEY key, native_record* record, void* key_class, LPDWORD class_size) {
    const ULONG units = record->as<KEY_FULL_INFORMATION>()->ClassLength / 2;
    if (key_class == nullptr || class_size == nullptr || *class_size == 0) {
        if (class_size != nullptr) *class_size = units;
        return STATUS_SUCCESS;
    }
    NTSTATUS status = query_full_information(key, record, true);
    if (!NT_SUCCESS(status)) return status;
    const DWORD room = *class_size;
    *class_size = units;
    if (units >= room) return STATUS_BUFFER_TOO_SMALL;
    auto* target = static_cast<WCHAR*>(key_class);
    const WCHAR* text = class_text(*record);
    for (ULONG i = 0; i < units; ++i) target[i] = text[i];
    target[units] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS ansi_class(HKEY key, native_record* record, void* key_class, LPDWORD class_size) {
    if (class_size == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = query_full_information(key, record, true);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = record->as<KEY_FULL_INFORMATION>()->ClassLength;
    const WCHAR* text = class_text(*record);
    if (key_class == nullptr || *class_size == 0) {
        ULONG ansi = 0;
        RtlUnicodeToMultiByteSize(&ansi, text, bytes);
        *class_size = ansi;
        return STATUS_SUCCESS;
    }
    auto* target = static_cast<char*>(key_class);
    ULONG written = 0;
    RtlUnicodeToMultiByteN(target, *class_size, &written, text, bytes);
    if (written >= *class_size) {
        written = *class_size - 1;
        target[written] = 0;
        *class_size = written;
        return STATUS_BUFFER_OVERFLOW;
    }
    target[written] = 0;
    *class_size = written;
    return STATUS_SUCCESS;
}

LONG query_info(HKEY key, void* key_class, LPDWORD class_size, LPDWORD security_size, const info_outputs& out,
                class_step step) {
    if (security_size != nullptr) return ERROR_NOT_SUPPORTED;
    if (key_class != nullptr && class_size == nullptr) return ERROR_INVALID_PARAMETER;
    native_record record;
    NTSTATUS status = query_full_information(key, &record, false);
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return error_of(status);
    const KEY_FULL_INFORMATION fixed = *record.as<KEY_FULL_INFORMATION>();
    status = step(key, &record, key_class, class_size);
    store_counts(fixed, out);
    return error_of(status);
}

}  // namespace

extern "C" LONG WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD,
                                        LPDWORD subkeys, LPDWORD max_subkey, LPDWORD max_class, LPDWORD values,
                                        LPDWORD max_value_name, LPDWORD max_value, LPDWORD security_size,
                                        LPFILETIME last_write) {
    return query_info(key, key_class, class_size, security_size,
                      {subkeys, max_subkey, max_class, values, max_value_name, max_value, last_write}, wide_class);
}

extern "C" LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD,
                                        LPDWORD subkeys, LPDWORD max_subkey, LPDWORD max_class, LPDWORD values,
                                        LPDWORD max_value_name, LPDWORD max_value, LPDWORD security_size,
                                        LPFILETIME last_write) {
    return query_info(key, key_class, class_size, security_size,
                      {subkeys, max_subkey, max_class, values, max_value_name, max_value, last_write}, ansi_class);
}
