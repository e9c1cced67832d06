// Value enumeration: RegEnumValueW, RegEnumValueA.
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

NTSTATUS enumerate_value(HKEY key, DWORD index, native_record* record) {
    return read_record(record, true, [key, index](BYTE* buffer, ULONG length, ULONG* needed) {
        return NtEnumerateValueKey(key, index, KEY_VALUE_FULL_INFORMATION_CLASS, buffer, length, needed);
    });
}

const BYTE* value_data(const native_record& record) {
    return record.data + record.as<KEY_VALUE_FULL_INFORMATION>()->DataOffset;
}

// What both forms begin with: the checks and the value at `index`.
LONG enumerate_checked(HKEY key, DWORD index, const void* name, LPDWORD name_size, LPDWORD reserved, BYTE* data,
                       LPDWORD data_size, native_record* record) {
    if (name == nullptr || name_size == nullptr || reserved != nullptr || (data != nullptr && data_size == nullptr))
        return ERROR_INVALID_PARAMETER;
    NTSTATUS status = enumerate_value(key, index, record);
    return NT_SUCCESS(status) ? ERROR_SUCCESS : error_of(status);
}

}  // namespace

extern "C" LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPDWORD type, BYTE* data, LPDWORD data_size) {
    native_record record;
    if (LONG r = enumerate_checked(key, index, name, name_size, reserved, data, data_size, &record)) return r;
    const KEY_VALUE_FULL_INFORMATION& value = *record.as<KEY_VALUE_FULL_INFORMATION>();
    LONG r = ERROR_SUCCESS;
    const ULONG units = value.NameLength / 2;
    if (units < *name_size) {
        for (ULONG i = 0; i < units; ++i) name[i] = value.Name[i];
        name[units] = 0;
        *name_size = units;
        if (data != nullptr) {
            const ULONG length = value.DataLength;
            if (length > *data_size) {
                r = ERROR_MORE_DATA;
            } else {
                const BYTE* bytes = value_data(record);
                for (ULONG i = 0; i < length; ++i) data[i] = bytes[i];
                const bool unterminated = length >= 2 && (bytes[length - 2] != 0 || bytes[length - 1] != 0);
                if (is_string_type(value.Type) && unterminated && *data_size - length >= 2) {
                    data[length] = 0;
                    data[length + 1] = 0;
                }
            }
        }
    } else {
        r = ERROR_MORE_DATA;
    }
    if (type != nullptr) *type = value.Type;
    if (data_size != nullptr) *data_size = value.DataLength;
    return r;
}

extern "C" LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                     LPDWORD type, BYTE* data, LPDWORD data_size) {
    native_record record;
    if (LONG r = enumerate_checked(key, index, name, name_size, reserved, data, data_size, &record)) return r;
    const KEY_VALUE_FULL_INFORMATION& value = *record.as<KEY_VALUE_FULL_INFORMATION>();
    const BYTE* bytes = value_data(record);
    const auto* text = reinterpret_cast<const WCHAR*>(bytes);
    LONG r = ERROR_SUCCESS;
    ULONG reported = value.DataLength;
    if (is_string_type(value.Type)) {
        ULONG ansi = 0;
        if (value.DataLength >= 2) RtlUnicodeToMultiByteSize(&ansi, text, value.DataLength & ~1u);
        reported = ansi;
        if (data != nullptr && ansi != 0) {
            if (ansi > *data_size) {
                r = ERROR_MORE_DATA;
            } else {
                ULONG written = 0;
                RtlUnicodeToMultiByteN(reinterpret_cast<char*>(data), *data_size, &written, text,
                                       value.DataLength & ~1u);
                if (ansi < *data_size && data[ansi - 1] != 0) data[ansi] = 0;
            }
        }
    } else if (data != nullptr) {
        if (value.DataLength > *data_size) {
            r = ERROR_MORE_DATA;
        } else {
            for (ULONG i = 0; i < value.DataLength; ++i) data[i] = bytes[i];
        }
    }
    if (value.NameLength < 2) {
        if (*name_size < 1) {
            r = ERROR_MORE_DATA;
        } else {
            name[0] = 0;
            *name_size = 0;
        }
    } else {
        ULONG ansi = 0;
        RtlUnicodeToMultiByteSize(&ansi, value.Name, value.NameLength);
        ULONG written = 0;
        if (ansi < *name_size) {
            RtlUnicodeToMultiByteN(name, *name_size, &written, value.Name, value.NameLength);
            name[written] = 0;
            *name_size = ansi;
        } else {
            if (*name_size >= 1) {
                RtlUnicodeToMultiByteN(name, *name_size - 1, &written, value.Name, value.NameLength);
                name[written] = 0;
            }
            r = ERROR_MORE_DATA;
        }
    }
    if (type != nullptr) *type = value.Type;
    if (data_size != nullptr) *data_size = reported;
    return r;
}
