// Directories: CreateDirectoryW/A and RemoveDirectoryW.
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    if (path == nullptr || path[0] == 0) return frame::fail_with(ERROR_PATH_NOT_FOUND);
    // Security changes to files are refused: a descriptor cannot be applied.
    if (security != nullptr && security->lpSecurityDescriptor != nullptr) return frame::fail_with(ERROR_NOT_SUPPORTED);
    WCHAR full[PATH_UNITS];
    DWORD length = convert_name(path, full);
    if (length == 0) return FALSE;
    trim_trailing_backslashes(full, length);
    return host_path_call(host::SERVICE_CREATE_DIRECTORY, host::NAME_OPERATION, full);
}

VELMORA_API BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    const UNICODE_STRING* wide = frame::ansi_to_thread_string(path);
    if (wide == nullptr) return FALSE;
    return CreateDirectoryW(wide->Buffer, security);
}

VELMORA_API BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
    WCHAR full[PATH_UNITS];
    DWORD length = convert_name(path, full);
    if (length == 0) return FALSE;
    length = trim_trailing_backslashes(full, length);
    WCHAR current[PATH_UNITS];
    DWORD current_length = GetCurrentDirectoryW(PATH_UNITS, current);
    if (current_length >= 1 && current_length <= PATH_UNITS - 1) {
        current_length = trim_trailing_backslashes(current, current_length);
        if (RtlCompareUnicodeStrings(full, length, current, current_length, TRUE) == 0) {
            return frame::fail_with(ERROR_CURRENT_DIRECTORY);
        }
    }
    return host_path_call(host::SERVICE_REMOVE_DIRECTORY, host::NAME_OPERATION, full);
}
