// File attributes by name: GetFileAttributesW/A, GetFileAttributesExW/A,
// SetFileAttributesW/A.
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
    WCHAR full[PATH_UNITS];
    if (convert_name(name, full) == 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes;
    if (!frame::host_attribute(host::path_attributes(full), &attributes)) return INVALID_FILE_ATTRIBUTES;
    return attributes;
}

VELMORA_API DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    const UNICODE_STRING* wide = frame::ansi_to_thread_string(name);
    if (wide == nullptr) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide->Buffer);
}

VELMORA_API BOOL WINAPI GetFileAttributesExW(LPCWSTR name, DWORD level, LPVOID data) {
    if (level != 0 || data == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR full[PATH_UNITS];
    if (convert_name(name, full) == 0) return FALSE;
    // The host fills the caller's record.
    host::attribute_data_block block{reinterpret_cast<std::uint64_t>(full), reinterpret_cast<std::uint64_t>(data)};
    DWORD answer;
    return frame::host_attribute(host::call(host::SERVICE_PATH_QUERY, host::PATH_QUERY_ATTRIBUTE_DATA, &block),
                                 &answer)
               ? TRUE
               : FALSE;
}

VELMORA_API BOOL WINAPI GetFileAttributesExA(LPCSTR name, DWORD level, LPVOID data) {
    const UNICODE_STRING* wide = frame::ansi_to_thread_string(name);
    if (wide == nullptr) return FALSE;
    return GetFileAttributesExW(wide->Buffer, level, data);
}

VELMORA_API BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    WCHAR full[PATH_UNITS];
    if (convert_name(name, full) == 0) return FALSE;
    return frame::host_error(host_set_attributes(full, attributes)) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
    const UNICODE_STRING* wide = frame::ansi_to_thread_string(name);
    if (wide == nullptr) return FALSE;
    return SetFileAttributesW(wide->Buffer, attributes);
}
