// The process's current directory: GetCurrentDirectoryW/A and SetCurrentDirectoryW.
#include <cstring>

#include "frame/ansi.h"
#include "frame/buffer.h"
#include "frame/status.h"
#include "path/path.h"
#include "path/path_internal.h"

using namespace velmora;
using namespace velmora::path;

// Reads and replaces the current directory string held in the process parameters, with
// process_lock held while that string is touched. Setting resolves the name through
// GetFullPathNameW, requires an existing directory on a drive, and overwrites the stored string in
// place with a closing backslash. Reading drops that backslash again except at a drive root, and
// the ANSI getter converts what the wide one returns.
VELMORA_API DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    if (!frame::check_buffer(buffer, size)) return 0;
    process_lock lock;
    if (!lock.entered) return frame::fail_with(ERROR_PATH_NOT_FOUND);
    const UNICODE_STRING& cd = lock.current_directory();
    if (!current_directory_usable(cd)) return frame::fail_with(ERROR_PATH_NOT_FOUND);
    DWORD length = cd.Length / sizeof(WCHAR);
    // "C:\" keeps its backslash, "C:\dir\" loses it.
    if (length >= 4 && cd.Buffer[length - 1] == u'\\') --length;
    // Too small a buffer returns the size to allocate, terminator included, while success returns
    // the length without it: for "C:\dir" a size of 6 gives 7, and a size of 7 gives 6.
    if (buffer == nullptr || size <= length) return length + 1;
    if (length == 0) {
        buffer[0] = 0;
        return frame::fail_with(ERROR_PATH_NOT_FOUND);
    }
    std::memcpy(buffer, cd.Buffer, length * sizeof(WCHAR));
    buffer[length] = 0;
    return length;
}

VELMORA_API DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    if (buffer != nullptr && reinterpret_cast<ULONG_PTR>(buffer) <= 0xFFFF && size != 0) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    WCHAR wide[frame::WIDE_RESULT_UNITS];
    const DWORD n = GetCurrentDirectoryW(frame::WIDE_RESULT_UNITS, wide);
    return frame::ansi_result(n, frame::WIDE_RESULT_UNITS, wide, buffer, size);
}

VELMORA_API BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    WCHAR full[PATH_BUFFER_UNITS];
    DWORD length = convert_name(path, full);
    if (length == 0) return FALSE;

    DWORD attributes;
    if (!frame::host_attribute(host::path_attributes(full), &attributes)) return FALSE;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return frame::fail_with(ERROR_DIRECTORY);
    // Only drive paths: UNC current directories are not supported.
    if (length < 3 || !is_letter(full[0]) || full[1] != u':' || full[2] != u'\\') {
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    if (full[length - 1] != u'\\') {
        if (length == PATH_BUFFER_UNITS - 1) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
        full[length++] = u'\\';
        full[length] = 0;
    }

    process_lock lock;
    if (!lock.entered) return frame::fail_with(ERROR_ACCESS_DENIED);
    CURDIR& record = lock.peb->ProcessParameters->CurrentDirectory;
    UNICODE_STRING& cd = record.DosPath;
    const SIZE_T bytes = length * sizeof(WCHAR);
    if (!current_directory_usable(cd) || record.Handle != nullptr || cd.MaximumLength < bytes + sizeof(WCHAR)) {
        return frame::fail_with(ERROR_ACCESS_DENIED);
    }
    std::memcpy(cd.Buffer, full, bytes + sizeof(WCHAR));
    cd.Length = static_cast<USHORT>(bytes);
    return TRUE;
}
