// File times by handle: GetFileTime and SetFileTime.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access,
                                    LPFILETIME last_write) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!host_file_information(file, &info)) return FALSE;
    if (creation != nullptr) *creation = info.ftCreationTime;
    if (last_access != nullptr) *last_access = info.ftLastAccessTime;
    if (last_write != nullptr) *last_write = info.ftLastWriteTime;
    return TRUE;
}

VELMORA_API BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access,
                                    const FILETIME* last_write) {
    return frame::host_error(host_set_times(file, creation, last_access, last_write)) ? TRUE : FALSE;
}
