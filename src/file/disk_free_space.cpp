// Free space of a drive, from the host, in bytes and in the fixed cluster
// geometry every volume reports: 8 sectors of 512 bytes.
#include "file/file.h"
#include "file/file_internal.h"
#include "file/volume_names.h"
#include "frame/ansi.h"
#include "host/services.h"

using namespace velmora;
using namespace velmora::file;

namespace {


// A cluster count for the 32-bit outputs: counts past 32 bits read as 0xFFFFFFFF.
DWORD clusters_32(std::uint64_t bytes) {
    const std::uint64_t clusters = bytes >> CLUSTER_SHIFT;
    return clusters > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(clusters);
}

}  // namespace

VELMORA_API BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                                            PULARGE_INTEGER total_free) {
    WCHAR full[PATH_UNITS];
    DWORD length = GetFullPathNameW(directory != nullptr ? directory : u"\\", PATH_UNITS, full, nullptr);
    if (length == 0) return frame::fail_with(ERROR_PATH_NOT_FOUND);
    if (length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    trim_trailing_backslashes(full, length);
    host::disk_free_space_block block{reinterpret_cast<std::uint64_t>(full), 0, 0, 0};
    if (!frame::host_error(host::call(host::SERVICE_DISK_FREE_SPACE, host::DISK_FREE_SPACE_QUERY, &block))) {
        return FALSE;
    }
    if (free_to_caller != nullptr) free_to_caller->QuadPart = block.free_to_caller;
    if (total != nullptr) total->QuadPart = block.total;
    if (total_free != nullptr) total_free->QuadPart = block.total_free;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                                            PULARGE_INTEGER total_free) {
    const WCHAR* wide = nullptr;
    if (directory != nullptr) {
        const UNICODE_STRING* converted = frame::ansi_to_thread_string(directory);
        if (converted == nullptr) return FALSE;
        wide = converted->Buffer;
    }
    return GetDiskFreeSpaceExW(wide, free_to_caller, total, total_free);
}

VELMORA_API BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                                          LPDWORD free_clusters, LPDWORD total_clusters) {
    ULARGE_INTEGER free_to_caller, total;
    if (!GetDiskFreeSpaceExW(root, &free_to_caller, &total, nullptr)) return FALSE;
    if (sectors_per_cluster != nullptr) *sectors_per_cluster = SECTORS_PER_CLUSTER;
    if (bytes_per_sector != nullptr) *bytes_per_sector = BYTES_PER_SECTOR;
    if (free_clusters != nullptr) *free_clusters = clusters_32(free_to_caller.QuadPart);
    if (total_clusters != nullptr) *total_clusters = clusters_32(total.QuadPart);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                                          LPDWORD free_clusters, LPDWORD total_clusters) {
    frame::heap_wide_string wide;
    if (root != nullptr && !wide.convert(root)) return FALSE;
    return GetDiskFreeSpaceW(wide.get(), sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters);
}
