// Deleting files: DeleteFileW/A.
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI DeleteFileW(LPCWSTR name) {
    WCHAR full[PATH_UNITS];
    const DWORD length = convert_name(name, full);
    if (length == 0) return FALSE;
    // A name ending in a separator names a directory, never a file.
    if (full[length - 1] == u'\\') return frame::fail_with(ERROR_ACCESS_DENIED);
    return host_path_call(host::SERVICE_DELETE_FILE, host::NAME_OPERATION, full);
}

VELMORA_API BOOL WINAPI DeleteFileA(LPCSTR name) {
    const UNICODE_STRING* wide = frame::ansi_to_thread_string(name);
    if (wide == nullptr) return FALSE;
    return DeleteFileW(wide->Buffer);
}
