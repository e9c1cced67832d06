// GetLongPathNameW and GetShortPathNameW: names are kept as given, once the path exists.
#include <cstring>

#include "frame/buffer.h"
#include "frame/status.h"
#include "path/path.h"
#include "path/path_internal.h"

namespace velmora::path {
namespace {

DWORD existing_name(LPCWSTR path, LPWSTR buffer, DWORD size, DWORD empty_error) {
    if (path == nullptr || (buffer == nullptr && size != 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    SIZE_T length = 0;
    for (; path[length] != 0; ++length) {
        if (path[length] == u'*' || path[length] == u'?') return frame::fail_with(ERROR_INVALID_NAME);
    }
    if (length >= PATH_BUFFER_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    if (length == 0) return frame::fail_with(empty_error);

    WCHAR full[PATH_BUFFER_UNITS];
    if (convert_name(path, full) == 0) return 0;
    DWORD attributes;
    if (!frame::host_attribute(host::path_attributes(full), &attributes)) return 0;
    // The caller may pass the same buffer for both: copy_string_out moves.
    return frame::copy_string_out(buffer, size, path, static_cast<DWORD>(length));
}

}  // namespace
}  // namespace velmora::path

using namespace velmora;

VELMORA_API DWORD WINAPI GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    // The two exports differ only in the error they set for an empty path.
    return path::existing_name(path, buffer, size, ERROR_PATH_NOT_FOUND);
}

VELMORA_API DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    return path::existing_name(path, buffer, size, ERROR_BAD_PATHNAME);
}
