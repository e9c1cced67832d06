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
    return dos_device_name(path, base::wide_length(path),
                           [](const WCHAR* a, SIZE_T a_length, const WCHAR* b, SIZE_T b_length) {
                               return equal_ignoring_case(a, a_length, b, b_length);
                           });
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
    // The static buffer is still in use and large enough, so raising Size is all that is needed
    // and the contents stay where they are.
    if (buffer->Buffer == buffer->StaticBuffer && buffer->StaticBuffer != nullptr && buffer->StaticSize >= size) {
        buffer->Size = size;
        return STATUS_SUCCESS;
    }
    if (flags == 0 && buffer->Buffer == nullptr && buffer->Size != 0) return STATUS_INVALID_PARAMETER;
    PVOID heap = NtCurrentPeb()->ProcessHeap;
    auto* grown = static_cast<UCHAR*>(RtlAllocateHeap(heap, 0, size));
    if (grown == nullptr) return STATUS_NO_MEMORY;
    // The old Size is below the new one here, so the copy fits. The old block is freed only
    // afterwards, and the static buffer is never passed to the heap.
    if (flags == 0 && buffer->Buffer != nullptr) std::memcpy(grown, buffer->Buffer, buffer->Size);
    if (buffer->Buffer != nullptr && buffer->Buffer != buffer->StaticBuffer) RtlFreeHeap(heap, 0, buffer->Buffer);
    buffer->Buffer = grown;
    buffer->Size = size;
    return STATUS_SUCCESS;
}
