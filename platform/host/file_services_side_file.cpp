// The host's SERVICE_SIDE_FILE: the copy engine's side files.
//
// A side file is made without a name (O_TMPFILE) in the destination's
// directory, so a copy cut short at any point, even by a kill, leaves nothing
// there and the destination as it was. Placing it links it under a side name
// and renames that over the destination: the rename is the one step that
// replaces a file whole. A free destination name takes the link directly.
//
// Where the file system has no unnamed files, the side file has its side name
// from the start and goes at its last close unless placed. Side names are "~vc",
// the process id in decimal, "-", a counter, ".tmp". A kill between link and
// rename (or, on such file systems, at any point) leaves one behind; making a
// side file removes those of the directory whose process is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "host/gateway.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

using velmora::host::side_file_create_block;
using velmora::host::side_file_place_block;

constinit std::atomic<std::uint32_t> side_counter{0};
constinit std::atomic<bool> named_side_files{false};  // tests: act as a file system without unnamed files

void reset_side_files() { named_side_files.store(false, std::memory_order_relaxed); }

std::string side_name() {
    char name[48];
    std::snprintf(name, sizeof name, "~vc%ld-%u.tmp", static_cast<long>(getpid()),
                  side_counter.fetch_add(1, std::memory_order_relaxed));
    return name;
}

// The process that made a side file of this name, or 0 when the name is no side name.
pid_t maker_of(const char* name) {
    if (std::strncmp(name, "~vc", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
    long pid = 0;
    unsigned counter = 0;
    int end = 0;
    if (std::sscanf(name, "~vc%ld-%u.tmp%n", &pid, &counter, &end) != 2 || name[end] != 0) return 0;
    return static_cast<pid_t>(pid);
}

bool maker_is_gone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the side files of processes that are gone from the directory.
void remove_stale_side_files(int directory_fd) {
    const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const pid_t pid = maker_of(entry->d_name);
        if (pid == 0 || !maker_is_gone(pid)) continue;
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlinkat(fd, entry->d_name, 0) == 0 && st.st_nlink <= 1) forget_record(st);
    }
    closedir(listing);
}

// A path field, cut at its terminator.
std::u16string path_of(const WCHAR (&field)[260]) {
    size_t length = 0;
    while (length < 260 && field[length] != 0) ++length;
    return std::u16string(field, length);
}

// Creates a file named by a fresh side name in the directory; the name goes to *name.
int create_named(int directory_fd, std::string* name) {
    for (;;) {
        *name = side_name();
        const int fd = openat(directory_fd, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

DWORD create_side_file(void* block) {
    side_file_create_block request;
    std::memcpy(&request, block, sizeof request);
    const std::u16string path = path_of(request.path);
    resolved_path r = resolve(path.c_str());
    if (r.error != 0 && r.error != ERROR_FILE_NOT_FOUND) return r.error;
    if (r.directory_fd < 0) return ERROR_PATH_NOT_FOUND;
    if (r.name.empty() || r.trailing_separator) return ERROR_INVALID_NAME;
    remove_stale_side_files(r.directory_fd);

    std::string name;
    int fd = -1;
    if (named_side_files.load(std::memory_order_relaxed)) {
        errno = EOPNOTSUPP;
    } else {
        fd = openat(r.directory_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    }
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = create_named(r.directory_fd, &name);
    if (fd < 0) return error_of_errno(errno);
    stamp_new_file(fd, FILE_ATTRIBUTE_ARCHIVE);

    HANDLE handle = nullptr;
    if (DWORD error = publish_file(fd, path.c_str(), GENERIC_WRITE_ACCESS, FILE_SHARE_READ, r.directory_fd, name,
                                   &handle)) {
        if (!name.empty()) unlinkat(r.directory_fd, name.c_str(), 0);
        return error;
    }
    request.handle = reinterpret_cast<ULONG_PTR>(handle);
    std::memcpy(block, &request, sizeof request.handle);
    return ERROR_SUCCESS;
}

// Links the unnamed file open as `fd` under `name` in the directory.
int link_unnamed(int fd, int directory_fd, const char* name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, directory_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return linkat(fd, "", directory_fd, name, AT_EMPTY_PATH);  // no /proc: needs the right to it
}

// Gives the side file `file` the name `to`; a Win32 error or 0.
DWORD rename_side_file(file_object* file, const resolved_path& to, bool replace) {
    if (file->delete_on_close.load(std::memory_order_acquire) && file->parent_fd >= 0) {
        // Named from the start: renamed, and kept at its last close.
        const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
        if (renameat2(file->parent_fd, file->name.c_str(), to.directory_fd, to.name.c_str(), flags) != 0) {
            return errno == EEXIST ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
        }
        file->delete_on_close.store(false, std::memory_order_release);
        return ERROR_SUCCESS;
    }
    // A free name takes the link directly; only a replaced file needs the side name.
    if (link_unnamed(file->fd, to.directory_fd, to.name.c_str()) == 0) return ERROR_SUCCESS;
    if (errno != EEXIST) return error_of_errno(errno);
    if (!replace) return ERROR_ALREADY_EXISTS;
    std::string side;
    for (;;) {
        side = side_name();
        if (link_unnamed(file->fd, to.directory_fd, side.c_str()) == 0) break;
        if (errno != EEXIST) return error_of_errno(errno);
    }
    if (renameat(to.directory_fd, side.c_str(), to.directory_fd, to.name.c_str()) != 0) {
        const int saved = errno;
        unlinkat(to.directory_fd, side.c_str(), 0);
        return error_of_errno(saved);
    }
    return ERROR_SUCCESS;
}

DWORD place_side_file(const void* block) {
    side_file_place_block request;
    std::memcpy(&request, block, sizeof request);
    file_reference ref;
    if (file_of_host_handle(request.handle, &ref.file) != ERROR_SUCCESS) return ERROR_INVALID_HANDLE;
    const std::u16string path = path_of(request.path);
    resolved_path to = resolve(path.c_str());
    if (to.error != 0 && to.error != ERROR_FILE_NOT_FOUND) return to.error;
    if (to.directory_fd < 0) return ERROR_PATH_NOT_FOUND;
    if (to.name.empty() || to.trailing_separator) return ERROR_INVALID_NAME;
    const bool exists = to.exists && to.error == 0;
    if (exists) {
        if (to.st.st_dev == ref.file->device && to.st.st_ino == ref.file->inode) return ERROR_SUCCESS;
        if (request.replace == 0) return ERROR_ALREADY_EXISTS;
        // What a replacing move refuses.
        if (S_ISDIR(to.st.st_mode) || (dos_attributes(to) & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
        if (check_delete_sharing(to.st) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
    }
    if (DWORD error = rename_side_file(ref.file, to, request.replace != 0)) return error;
    if (exists && to.st.st_nlink <= 1) forget_record(to.st);
    return ERROR_SUCCESS;
}

DWORD serve_side_file(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    if (operation == velmora::host::SIDE_FILE_CREATE) return create_side_file(block);
    if (operation == velmora::host::SIDE_FILE_PLACE) return place_side_file(block);
    return ERROR_INVALID_FUNCTION;
}

VELMORA_SETUP(SETUP_SERVICES) void register_side_file_service() {
    register_service(velmora::host::SERVICE_SIDE_FILE, serve_side_file);
    register_reset_hook(reset_side_files);
}

}  // namespace
}  // namespace velmora::platform::host

VELMORA_CONTROL_API void velmora_control_use_unnamed_side_files(bool enabled) {
    velmora::platform::host::named_side_files.store(!enabled, std::memory_order_relaxed);
}
