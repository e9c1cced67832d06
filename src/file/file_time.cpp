// File times by handle: GetFileTime and SetFileTime.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

// Reads times from the host's by-handle record and writes them through host_set_times. A null
// pointer skips that time in either direction; when setting, it becomes 0 in the host's block, so
// a FILETIME of zero also leaves the time unchanged.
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
    if (!fits_host(file)) return frame::fail_with(ERROR_INVALID_HANDLE);
    // Block: {u32 handle, u32 0, u64 creation, u64 last access, u64 last write}; 0 leaves a time alone.
    unsigned char block[32] = {};
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(file));
    std::memcpy(block, &handle, 4);
    if (creation != nullptr) std::memcpy(block + 8, creation, 8);
    if (last_access != nullptr) std::memcpy(block + 16, last_access, 8);
    if (last_write != nullptr) std::memcpy(block + 24, last_write, 8);
    return frame::host_error(host::call(SERVICE_SET_FILE_INFORMATION, SET_TIMES_BY_HANDLE, block)) ? TRUE : FALSE;
}
