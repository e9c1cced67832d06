// Native-named path helpers: the device-name test of the NT conversion, the
// full path name with an NT status, and the growable buffer.
#include <cstring>

#include "base/status.h"
#include "base/wide_length.h"
#include "frame/status.h"
#include "path/path.h"
#include "path/path_internal.h"

using namespace velmora;
using namespace velmora::path;

VELMORA_API ULONG NTAPI ZorvindRtlIsDosDeviceNameU(PCWSTR path) {
    if (path == nullptr) return 0;
    const path_type type = classify(path);
    if (type == path_type::unc_absolute) return 0;
    const SIZE_T length = base::bounded_wide_length(path, SIZE_T(-1));
    if (type == path_type::local_device) {
        return equal_ignoring_case(path, length, u"\\\\.\\CON") ? 0x80006 : 0;
    }
    SIZE_T start = type == path_type::drive_absolute || type == path_type::drive_relative ? 2 : 0;
    for (SIZE_T i = start; i < length; ++i) {
        if (is_separator(path[i])) start = i + 1;
    }
    SIZE_T end = start;
    while (end < length && path[end] != u'.' && path[end] != u':') ++end;
    while (end > start && path[end - 1] == u' ') --end;
    const WCHAR* base = path + start;
    ULONG bytes = 0;
    switch (end - start) {
    case 3:
        if (equal_ignoring_case(base, 3, u"AUX") || equal_ignoring_case(base, 3, u"CON") ||
            equal_ignoring_case(base, 3, u"NUL") || equal_ignoring_case(base, 3, u"PRN")) {
            bytes = 6;
        }
        break;
    case 4:
        if (base[3] >= u'1' && base[3] <= u'9' &&
            (equal_ignoring_case(base, 3, u"COM") || equal_ignoring_case(base, 3, u"LPT"))) {
            bytes = 8;
        }
        break;
    case 6:
        if (equal_ignoring_case(base, 6, u"CONIN$")) bytes = 12;
        break;
    case 7:
        if (equal_ignoring_case(base, 7, u"CONOUT$")) bytes = 14;
        break;
    default:
        break;
    }
    if (bytes == 0) return 0;
    return static_cast<ULONG>((start * sizeof(WCHAR)) << 16) + bytes;
}

VELMORA_API NTSTATUS NTAPI ZorvindRtlGetFullPathNameUEx(PCWSTR name, ULONG size_bytes, PWSTR buffer,
                                                       PWSTR* file_part, ULONG* needed_bytes) {
    if (needed_bytes != nullptr) *needed_bytes = 0;
    if (file_part != nullptr) *file_part = nullptr;
    DWORD error;
    const DWORD answer = path::full_path_name(name, size_bytes / sizeof(WCHAR), buffer, file_part, &error);
    if (answer != 0) {
        if (needed_bytes != nullptr) *needed_bytes = answer * sizeof(WCHAR);
        return STATUS_SUCCESS;
    }
    switch (error) {
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_FILENAME_EXCED_RANGE: return STATUS_NAME_TOO_LONG;
    case ERROR_NOT_ENOUGH_MEMORY: return STATUS_NO_MEMORY;
    case ERROR_NOT_SUPPORTED: return STATUS_NOT_SUPPORTED;
    default: return STATUS_OBJECT_NAME_INVALID;
    }
}

VELMORA_API NTSTATUS NTAPI ZorvindRtlpEnsureBufferSize(ULONG flags, PRTL_BUFFER buffer, SIZE_T size) {
    // Flag 1: the old contents need not survive the growth.
    constexpr ULONG NO_COPY = 1;
    if (flags > NO_COPY || buffer == nullptr) return STATUS_INVALID_PARAMETER;
    if (buffer->Size >= size) return STATUS_SUCCESS;
    if (buffer->Buffer == buffer->StaticBuffer && buffer->StaticBuffer != nullptr && buffer->StaticSize >= size) {
        buffer->Size = size;
        return STATUS_SUCCESS;
    }
    if (flags == 0 && buffer->Buffer == nullptr && buffer->Size != 0) return STATUS_INVALID_PARAMETER;
    PVOID heap = NtCurrentPeb()->ProcessHeap;
    auto* grown = static_cast<UCHAR*>(RtlAllocateHeap(heap, 0, size));
    if (grown == nullptr) return STATUS_NO_MEMORY;
    if (flags == 0 && buffer->Buffer != nullptr) std::memcpy(grown, buffer->Buffer, buffer->Size);
    if (buffer->Buffer != nullptr && buffer->Buffer != buffer->StaticBuffer) RtlFreeHeap(heap, 0, buffer->Buffer);
    buffer->Buffer = grown;
    buffer->Size = size;
    return STATUS_SUCCESS;
}
