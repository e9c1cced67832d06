// The host's drive types (PATH_QUERY_DRIVE_TYPE) and free space
// (SERVICE_DISK_FREE_SPACE), from the file system under each drive's root:
//  - type: tmpfs and ramfs are RAM disks; NFS, SMB, 9p, sshfs and Ceph remote;
//    ISO 9660 and UDF CD-ROMs; a block device that says it is removable is
//    removable; anything else is fixed; an unmapped or missing root has none;
//  - space: statvfs of the path's directory.
// The control API can fix either per letter, for tests of the library's limits.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/drives.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constexpr DWORD DRIVE_NO_ROOT = 1;
constexpr DWORD DRIVE_REMOVABLE = 2;
constexpr DWORD DRIVE_FIXED = 3;
constexpr DWORD DRIVE_REMOTE = 4;
constexpr DWORD DRIVE_CDROM = 5;
constexpr DWORD DRIVE_RAMDISK = 6;

// File system magic numbers of statfs(2).
constexpr long TMPFS_MAGIC = 0x01021994;
constexpr long RAMFS_MAGIC = 0x858458F6;
constexpr long NFS_MAGIC = 0x6969;
constexpr long SMB_MAGIC = 0x517B;
constexpr long CIFS_MAGIC = 0xFF534D42;
constexpr long SMB2_MAGIC = 0xFE534D42;
constexpr long V9FS_MAGIC = 0x01021997;
constexpr long CEPH_MAGIC = 0x00C36400;
constexpr long FUSE_MAGIC = 0x65735546;
constexpr long ISOFS_MAGIC = 0x9660;
constexpr long UDF_MAGIC = 0x15013346;

struct drive_override {
    bool has_type = false;
    DWORD type = 0;
    bool has_space = false;
    std::uint64_t free_to_caller = 0, total = 0, total_free = 0;
};

constinit std::mutex overrides_lock;
constinit std::array<drive_override, 26> overrides{};

int letter_index(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    return letter >= u'A' && letter <= u'Z' ? letter - u'A' : -1;
}

// The file system type that /proc/self/mountinfo gives the mount of device `device`.
std::string mount_type(dev_t device) {
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        return type;
    }
    return {};
}

// Whether the block device holding `device` (or the disk it is a partition of) is removable.
bool removable_block_device(dev_t device) {
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char* file : {"/removable", "/../removable"}) {
        std::ifstream flag(base + file);
        int value = 0;
        if (flag >> value) return value == 1;
    }
    return false;
}

DWORD type_of_root(const std::string& root) {
    struct statfs fs;
    struct stat st;
    if (root.empty() || statfs(root.c_str(), &fs) != 0 || stat(root.c_str(), &st) != 0) return DRIVE_NO_ROOT;
    switch (static_cast<long>(fs.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC: return DRIVE_RAMDISK;
    case NFS_MAGIC:
    case SMB_MAGIC:
    case CIFS_MAGIC:
    case SMB2_MAGIC:
    case V9FS_MAGIC:
    case CEPH_MAGIC: return DRIVE_REMOTE;
    case FUSE_MAGIC:
        if (mount_type(st.st_dev) == "fuse.sshfs") return DRIVE_REMOTE;
        return DRIVE_FIXED;
    case ISOFS_MAGIC:
    case UDF_MAGIC: return DRIVE_CDROM;
    default: return removable_block_device(st.st_dev) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
}

DWORD drive_type(const char16_t* root) {
    if (root == nullptr) return DRIVE_NO_ROOT;
    const int index = letter_index(root[0]);
    if (index < 0 || root[1] != u':' || root[2] != u'\\' || root[3] != 0) return DRIVE_NO_ROOT;
    {
        std::lock_guard guard(overrides_lock);
        if (overrides[index].has_type) return overrides[index].type;
    }
    return type_of_root(drive_root(static_cast<char>('A' + index)));
}

DWORD disk_free_space(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != velmora::host::DISK_FREE_SPACE_QUERY || block == nullptr) return ERROR_INVALID_PARAMETER;
    velmora::host::disk_free_space_block request;
    std::memcpy(&request, block, sizeof request);
    const auto* path = reinterpret_cast<const char16_t*>(request.path);
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    resolved_path resolved = resolve_to_read(path);
    // The path names a directory: a missing last component is a missing path too.
    if (resolved.error == ERROR_FILE_NOT_FOUND || (resolved.error == 0 && !resolved.exists)) return ERROR_PATH_NOT_FOUND;
    if (resolved.error != 0) return resolved.error;
    const int index = letter_index(path[0]);
    bool fixed = false;
    if (index >= 0) {
        std::lock_guard guard(overrides_lock);
        if (overrides[index].has_space) {
            request.free_to_caller = overrides[index].free_to_caller;
            request.total = overrides[index].total;
            request.total_free = overrides[index].total_free;
            fixed = true;
        }
    }
    if (!fixed) {
        struct statvfs fs;
        if (statvfs(resolved.linux_path().c_str(), &fs) != 0) return ERROR_NOT_READY;
        request.free_to_caller = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        request.total = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
        request.total_free = static_cast<std::uint64_t>(fs.f_bfree) * fs.f_frsize;
    }
    std::memcpy(block, &request, sizeof request);
    return ERROR_SUCCESS;
}

void clear_overrides() {
    std::lock_guard guard(overrides_lock);
    overrides.fill({});
}

VELMORA_SETUP(SETUP_SERVICES) void register_drive_space() {
    register_service(velmora::host::SERVICE_DISK_FREE_SPACE, disk_free_space);
    register_reset_hook(clear_overrides);
}

}  // namespace

DWORD query_drive_type(const char16_t* root) { return drive_type(root); }

}  // namespace velmora::platform::host

VELMORA_CONTROL_API bool velmora_control_set_drive_type(char letter, std::int32_t type) {
    using namespace velmora::platform::host;
    const int index = letter_index(static_cast<char16_t>(letter));
    if (index < 0) return false;
    std::lock_guard guard(overrides_lock);
    overrides[index].has_type = type >= 0;
    overrides[index].type = type >= 0 ? static_cast<DWORD>(type) : 0;
    return true;
}

VELMORA_CONTROL_API bool velmora_control_set_drive_space(char letter, bool fixed, std::uint64_t free_to_caller,
                                                         std::uint64_t total, std::uint64_t total_free) {
    using namespace velmora::platform::host;
    const int index = letter_index(static_cast<char16_t>(letter));
    if (index < 0) return false;
    std::lock_guard guard(overrides_lock);
    overrides[index].has_space = fixed;
    overrides[index].free_to_caller = free_to_caller;
    overrides[index].total = total;
    overrides[index].total_free = total_free;
    return true;
}
