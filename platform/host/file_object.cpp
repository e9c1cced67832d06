// File objects: opening with dispositions and share modes, the table of open
// files by inode, byte-range locks, and what happens when the last handle goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "base/errors.h"
#include "base/status.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/section.h"

namespace velmora::platform::host {
namespace {

using inode_key = std::pair<dev_t, ino_t>;

// Every file object that has a handle, by inode; guarded by open_mutex.
std::mutex& open_mutex() {
    // Allocated once and never freed, so a handle closed late in process exit still finds a live
    // mutex. The table below is kept the same way.
    static std::mutex* m = new std::mutex;
    return *m;
}
// A multimap, because several opens of one file each have their own file object under the same
// device and inode.
std::multimap<inode_key, file_object*>& open_files() {
    static auto* table = new std::multimap<inode_key, file_object*>;
    return *table;
}

// Byte-range locks held in the process; reads and writes look for conflicts only while there are some.
constinit std::atomic<std::int64_t> held_locks{0};

// For sharing, executing counts as reading and appending counts as writing, so an open for
// FILE_EXECUTE alone still needs the others to grant FILE_SHARE_READ.
constexpr ACCESS_MASK READ_LIKE = FILE_READ_DATA | FILE_EXECUTE;
constexpr ACCESS_MASK WRITE_LIKE = FILE_WRITE_DATA | FILE_APPEND_DATA;

// Opens that neither read, write nor delete take no part in sharing: they
// neither need the others' sharing nor restrict later opens.
bool takes_share(ACCESS_MASK access) { return (access & (READ_LIKE | WRITE_LIKE | FILE_DELETE_RIGHT)) != 0; }

// Checks one direction only: whether a holder that granted `share` tolerates `access`. Every kind
// of right asked for needs its own flag, so read plus write against FILE_SHARE_READ fails on the
// write. open_file calls it twice, with the roles swapped.
bool shares_with(ACCESS_MASK access, DWORD share) {
    if ((access & READ_LIKE) && !(share & FILE_SHARE_READ)) return false;
    if ((access & WRITE_LIKE) && !(share & FILE_SHARE_WRITE)) return false;
    if ((access & FILE_DELETE_RIGHT) && !(share & FILE_SHARE_DELETE)) return false;
    return true;
}

// The cast holds only while `header` is at offset 0 of file_object.
file_object* file_from(object_header* object) { return reinterpret_cast<file_object*>(object); }

// Only the bookkeeping is cleared. The Linux locks belong to the open file description and go when
// its last descriptor is closed, which destroy_file does for `fd`. Zero-length locks were never
// counted in held_locks, so they are not subtracted either.
void unlock_all(file_object* file) {
    std::lock_guard lock(file->locks_mutex);
    for (const byte_range_lock& held : file->locks) {
        if (held.length != 0) held_locks.fetch_sub(1, std::memory_order_relaxed);
    }
    file->locks.clear();
}

// Removes `name` from `directory_fd` if it still names the file's inode. Between
// the check and the unlink another process could put a different file under
// that name; the unlink then takes that one, but only ever in this directory,
// which was reached confined to the drive root and is held open, so no link
// swapped in anywhere leads it elsewhere.
bool unlink_if_same(const file_object* file, int directory_fd, const std::string& name) {
    // The link itself is examined, not its target, so a symbolic link now standing under this name
    // shows its own inode and is left alone.
    struct stat st {};
    if (fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_dev != file->device || st.st_ino != file->inode) return false;
    if (unlinkat(directory_fd, name.c_str(), file->directory ? AT_REMOVEDIR : 0) != 0) return false;
    forget_record(st);
    return true;
}

// The delete of a file opened for delete on close: under the name it was
// opened by, else (it was renamed since) under its present name resolved
// again inside the drive root.
void delete_closed_file(file_object* file) {
    if (file->parent_fd >= 0 && unlink_if_same(file, file->parent_fd, file->name)) return;
    const std::u16string path = dos_path_of(file);
    if (path.empty()) return;
    resolved_path r = resolve(path.c_str());
    // An empty name means the path resolved to a directory itself, such as the drive root, so
    // there is no entry to remove.
    if (r.error != 0 || !r.exists || r.name.empty() || r.directory_fd < 0) return;
    unlink_if_same(file, r.directory_fd, r.name);
}

// Nothing happens until the last handle goes. The object then leaves the table first, so later
// opens no longer see its share mode, and the delete runs after open_mutex is released. `fd` must
// still be open at that point, because dos_path_of finds the present name through it; destroy_file
// closes it later.
void on_file_close(object_header* object, HANDLE, bool last) {
    if (!last) return;
    file_object* file = file_from(object);
    {
        std::lock_guard lock(open_mutex());
        auto range = open_files().equal_range({file->device, file->inode});
        for (auto it = range.first; it != range.second; ++it) {
            // Other opens of the same inode sit in this range too, so the entry is matched by
            // pointer.
            if (it->second == file) {
                open_files().erase(it);
                break;
            }
        }
    }
    unlock_all(file);
    if (file->delete_on_close.load(std::memory_order_acquire)) delete_closed_file(file);
}

void destroy_file(object_header* object) {
    file_object* file = file_from(object);
    if (file->fd >= 0) close(file->fd);
    if (file->parent_fd >= 0) close(file->parent_fd);
    delete file;
}

const kind_operations file_ops{u"File",
                       {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS},
                       on_file_close,
                       destroy_file};

VELMORA_SETUP(SETUP_SERVICES) void register_file_kind() { register_kind(object_kind::file, file_ops); }

// Ranges are half open: offset 0 length 10 and offset 10 length 10 only touch and do not overlap.
// An end that would wrap past 2^64 is held at UINT64_MAX, since a wrapped end would be smaller
// than its start and hide the conflict. An empty range overlaps nothing.
bool overlaps(std::uint64_t a, std::uint64_t a_length, std::uint64_t b, std::uint64_t b_length) {
    if (a_length == 0 || b_length == 0) return false;
    const std::uint64_t a_end = a + a_length < a ? UINT64_MAX : a + a_length;
    const std::uint64_t b_end = b + b_length < b ? UINT64_MAX : b + b_length;
    return a < b_end && b < a_end;
}

// The Linux lock range of a request: offsets past 2^63 cannot be locked there.
bool linux_range(std::uint64_t offset, std::uint64_t length, struct flock* fl) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    fl->l_whence = SEEK_SET;
    fl->l_start = static_cast<off_t>(offset);
    // To Linux a length of 0 means "to the end, however far the file grows", so a range running
    // past INT64_MAX becomes 0: offset 100 with length UINT64_MAX locks everything from 100 on. A
    // request of length 0 would come out the same way, so callers must deal with it before passing
    // the result to fcntl.
    fl->l_len = length > static_cast<std::uint64_t>(INT64_MAX) - offset ? 0 : static_cast<off_t>(length);
    // The F_OFD_ commands fail with EINVAL unless l_pid is 0.
    fl->l_pid = 0;
    return true;
}

// A file object with one reference, the caller's, over `fd` opened by the full DOS path `path`.
file_object* new_file_object(int fd, const struct stat& st, const char16_t* path, ACCESS_MASK access, DWORD share) {
    auto* file = new file_object;
    init_object(&file->header, object_kind::file, OBJECT_WAITABLE);
    file->header.signal_state = 1;
    file->fd = fd;
    // After a four-character prefix such as "\\?\" the drive letter is at index 4; in a plain
    // "C:\dir" it is at index 0. The next line folds it to upper case ('c' 99 - 32 = 'C' 67).
    file->drive = static_cast<char>(path[0] == u'\\' ? path[4] : path[0]);
    if (file->drive >= 'a' && file->drive <= 'z') file->drive = static_cast<char>(file->drive - 32);
    file->access = access;
    file->share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // True only when appending was granted without FILE_WRITE_DATA; with both rights the file can
    // be written at any offset.
    file->append_only = (access & FILE_APPEND_DATA) && !(access & FILE_WRITE_DATA);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    return file;
}

// Tells open_file whether a read-only descriptor would be enough for the access; it does not
// choose the mode of the first attempt.
int open_flags_for(ACCESS_MASK access) {
    return (access & (WRITE_LIKE | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA)) ? O_RDWR : O_RDONLY;
}

}  // namespace

// On success the caller holds a reference and must give it back with release_file; on failure
// `*file` is not set.
NTSTATUS reference_file(HANDLE handle, file_object** file) {
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::file, 0, &object);
    if (status != STATUS_SUCCESS) return status;
    *file = file_from(object);
    return STATUS_SUCCESS;
}

void release_file(file_object* file) { release_object(&file->header); }

// Only the low 32 bits of the value form the handle, and every failure is reported as
// ERROR_INVALID_HANDLE, a handle of another kind included.
DWORD file_of_host_handle(ULONG_PTR handle, file_object** file) {
    const NTSTATUS status = reference_file(reinterpret_cast<HANDLE>(handle & 0xFFFFFFFFu), file);
    return status == STATUS_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Works in a fixed order: resolve the path, open a descriptor, check sharing and insert the handle
// under open_mutex, and only then truncate or store attributes. An open refused for sharing
// therefore never alters an existing file. `*existed` is set once resolution succeeds or finds
// only the last component missing.
DWORD open_file(const open_request& request, HANDLE* handle, bool* existed) {
    const DWORD disposition = request.disposition;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
    ACCESS_MASK access = map_generic_access(object_kind::file, request.access);
    const bool delete_on_close = (request.flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // The added right makes delete on close count as a delete everywhere below: a read-only file
    // refuses it, and other opens must grant FILE_SHARE_DELETE.
    if (delete_on_close) access |= FILE_DELETE_RIGHT;
    if (disposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA)) return ERROR_INVALID_PARAMETER;

    resolved_path r = resolve(request.path);
    // A missing last component is let through, because the creating dispositions can still make
    // it; a missing directory on the way is final.
    if (r.error != 0 && r.error != ERROR_FILE_NOT_FOUND) return r.error;
    const bool exists = r.exists && r.error == 0;
    *existed = exists;
    int fd = -1;
    bool created = false;
    bool truncate = false;
    bool directory = false;
    if (exists) {
        directory = S_ISDIR(r.st.st_mode);
        if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
        if (directory) {
            if (!(request.flags_and_attributes & FILE_FLAG_BACKUP_SEMANTICS)) return ERROR_ACCESS_DENIED;
            if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return ERROR_ACCESS_DENIED;
            // Linux refuses to open a directory for writing, so the descriptor is read-only
            // whatever access was asked; the granted rights are kept in `file->access`.
            fd = open_resolved(r, O_RDONLY | O_DIRECTORY);
        } else {
            const DWORD attributes = dos_attributes(r);
            truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
            if ((attributes & FILE_ATTRIBUTE_READONLY) &&
                ((access & (WRITE_LIKE | FILE_DELETE_RIGHT)) || truncate)) {
                return ERROR_ACCESS_DENIED;
            }
            // Replacing a hidden or system file must ask for those attributes again.
            const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (disposition == CREATE_ALWAYS && (request.flags_and_attributes & kept) != kept) {
                return ERROR_ACCESS_DENIED;
            }
            // Writing is tried first even for a reader, because an exclusive byte-range lock needs
            // a descriptor open for writing. Where permissions, a read-only file system or a
            // running program forbid that, a caller that asked for no writing and no truncation
            // falls back to O_RDONLY.
            fd = open_resolved(r, O_RDWR | O_NOCTTY);
            if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY) &&
                open_flags_for(access) == O_RDONLY && !truncate) {
                fd = open_resolved(r, O_RDONLY | O_NOCTTY);
            }
        }
    } else {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return ERROR_FILE_NOT_FOUND;
        if (r.trailing_separator) return ERROR_INVALID_NAME;
        // O_EXCL makes `created` certain: if another process makes the name after the resolution,
        // the open fails, so the cleanup below cannot unlink a file that this call did not create.
        fd = open_resolved(r, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        created = fd >= 0;
    }
    if (fd < 0) return error_of_errno(errno);

    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the cause is saved first.
        const int saved = errno;
        close(fd);
        return error_of_errno(saved);
    }
    file_object* file = new_file_object(fd, st, request.path, access, request.share);
    // Keeps the upper twelve bits, where the FILE_FLAG_ values lie, and drops the attribute bits
    // below them.
    file->flags = request.flags_and_attributes & 0xFFF00000u;
    file->directory = directory;
    file->delete_on_close.store(delete_on_close, std::memory_order_relaxed);
    if (delete_on_close && !r.name.empty()) {
        // Where to delete it at the last close: the directory the open reached, held open.
        file->parent_fd = fcntl(r.directory_fd, F_DUPFD_CLOEXEC, 0);
        file->name = r.name;
    }

    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard lock(open_mutex());
        auto range = open_files().equal_range({st.st_dev, st.st_ino});
        for (auto it = range.first; it != range.second; ++it) {
            const file_object* other = it->second;
            if (!takes_share(access) || !takes_share(other->access)) continue;
            // Sharing must hold both ways. If a reader that granted only FILE_SHARE_READ is open,
            // a new writer fails the first test even if it shares everything; a new reader that
            // does not grant FILE_SHARE_WRITE fails the second against an existing writer.
            if (!shares_with(access, other->share) || !shares_with(other->access, file->share)) {
                error = ERROR_SHARING_VIOLATION;
                break;
            }
        }
        if (error == ERROR_SUCCESS) {
            handle_range range_kind = handle_range::native;
            // The handle and the table entry are made under the same lock as the check; otherwise
            // two conflicting opens could both pass before either was listed.
            NTSTATUS status = insert_handle(&file->header, access, request.inherit ? OBJ_INHERIT : 0, range_kind,
                                            handle);
            if (status != STATUS_SUCCESS) error = ERROR_TOO_MANY_OPEN_FILES;
            else open_files().emplace(inode_key{st.st_dev, st.st_ino}, file);
        }
    }
    if (error != ERROR_SUCCESS) {
        // The cleanup needs `fd` for the inode's status, so it must come before release_object,
        // which drops the only reference and closes the descriptor.
        if (created) {
            struct stat gone {};
            if (fstat(fd, &gone) == 0) forget_record(gone);
            unlinkat(r.directory_fd, r.name.c_str(), 0);
        }
        release_object(&file->header);
        return error;
    }
    release_object(&file->header);  // the handle holds it now

    const DWORD new_attributes = (request.flags_and_attributes & SETTABLE_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
    // A new file gets its attributes here, as does one replaced by CREATE_ALWAYS;
    // TRUNCATE_EXISTING empties the file but keeps the attributes it had.
    if (created) {
        stamp_new_file(fd, new_attributes);
    } else if (truncate) {
        const DWORD refused = user_mapped_beyond(st.st_dev, st.st_ino, 0) ? DWORD{ERROR_USER_MAPPED_FILE} : 0;
        if (refused != 0 || ftruncate(fd, 0) != 0) {
            error = refused != 0 ? refused : error_of_errno(errno);
            // The close callback takes open_mutex, so this has to stay outside the locked block
            // above.
            close_handle(*handle);
            *handle = nullptr;
            return error;
        }
        if (disposition == CREATE_ALWAYS) store_attributes(fd, st, new_attributes);
    }
    return ERROR_SUCCESS;
}

// Takes over `fd`: it is closed here if fstat fails, and otherwise goes with the file object, even
// when no handle can be inserted. A non-empty `name` makes the file delete on close under that
// name in `directory_fd`, which is duplicated, so the caller keeps its own descriptor.
DWORD publish_file(int fd, const char16_t* path, ACCESS_MASK access, DWORD share, int directory_fd,
                   const std::string& name, HANDLE* handle) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        close(fd);
        return error_of_errno(saved);
    }
    file_object* file = new_file_object(fd, st, path, map_generic_access(object_kind::file, access), share);
    if (!name.empty()) {
        file->parent_fd = fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
        file->name = name;
        file->delete_on_close.store(true, std::memory_order_relaxed);
    }
    DWORD error = ERROR_SUCCESS;
    {
        // A new inode: no other open can conflict with this one.
        std::lock_guard lock(open_mutex());
        if (insert_handle(&file->header, file->access, 0, handle_range::native, handle) != STATUS_SUCCESS) {
            error = ERROR_TOO_MANY_OPEN_FILES;
        } else {
            open_files().emplace(inode_key{st.st_dev, st.st_ino}, file);
        }
    }
    release_object(&file->header);  // the handle holds it now, or it goes with its descriptor
    return error;
}

// Each open gets its own descriptor, and no share mode is checked. Since the object is never put
// in the table, on_file_close finds nothing to erase for it.
DWORD open_null_device(const open_request& request, HANDLE* handle) {
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return error_of_errno(errno);
    struct stat st {};
    fstat(fd, &st);
    auto* file = new file_object;
    init_object(&file->header, object_kind::file, OBJECT_WAITABLE);
    file->header.signal_state = 1;
    file->fd = fd;
    file->access = map_generic_access(object_kind::file, request.access);
    file->share = request.share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    file->flags = request.flags_and_attributes & 0xFFF00000u;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    // Not among the open files by inode: the device takes no part in sharing.
    const NTSTATUS status =
        insert_handle(&file->header, file->access, request.inherit ? OBJ_INHERIT : 0, handle_range::native, handle);
    release_object(&file->header);
    return status == STATUS_SUCCESS ? ERROR_SUCCESS : ERROR_TOO_MANY_OPEN_FILES;
}

// Says whether the present opens allow the file to be deleted: one that reads, writes or deletes
// without granting FILE_SHARE_DELETE forbids it, while one that only queries attributes does not
// count. The answer holds only while open_mutex is held, so a later open can change it.
DWORD check_delete_sharing(const struct stat& st) {
    std::lock_guard lock(open_mutex());
    auto range = open_files().equal_range({st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it) {
        if (takes_share(it->second->access) && !(it->second->share & FILE_SHARE_DELETE)) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    return ERROR_SUCCESS;
}

DWORD lock_range(file_object* file, std::uint64_t offset, std::uint64_t length, DWORD operation) {
    if (file->directory) return ERROR_INVALID_FUNCTION;
    struct flock fl {};
    if (!linux_range(offset, length, &fl)) return ERROR_INVALID_PARAMETER;
    std::unique_lock lock(file->locks_mutex);
    if (operation & services::BYTE_RANGE_LOCK_UNLOCK) {
        auto& held = file->locks;
        size_t at = 0;
        while (at < held.size() && !(held[at].offset == offset && held[at].length == length)) ++at;
        // An unlock must name exactly the offset and length of a held lock: with 0 to 100 locked,
        // unlocking 0 to 50 gives ERROR_NOT_LOCKED. Of several equal locks, one is removed per
        // call.
        if (at == held.size()) return ERROR_NOT_LOCKED;
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
        if (length == 0) return ERROR_SUCCESS;
        held_locks.fetch_sub(1, std::memory_order_relaxed);
        fl.l_type = F_UNLCK;
        fcntl(file->fd, F_OFD_SETLK, &fl);
        // Linux merges the ranges of one open file: put back what other locks of this object still cover.
        for (const byte_range_lock& other : held) {
            // For example, with shared locks on 0 to 100 and 50 to 150, unlocking the first also
            // clears 50 to 100 in Linux, so the second is set again over its whole range.
            if (!overlaps(other.offset, other.length, offset, length)) continue;
            struct flock again {};
            if (!linux_range(other.offset, other.length, &again)) continue;
            again.l_type = other.shared ? F_RDLCK : F_WRLCK;
            fcntl(file->fd, F_OFD_SETLK, &again);
        }
        return ERROR_SUCCESS;
    }
    const bool shared = (operation & services::BYTE_RANGE_LOCK_SHARED) != 0;
    // Linux never reports a conflict between locks of one open file description; it would simply
    // convert the range. Conflicts within this object are therefore found in its own list, where
    // only two shared locks may overlap.
    for (const byte_range_lock& other : file->locks) {
        if (overlaps(other.offset, other.length, offset, length) && !(shared && other.shared)) {
            return ERROR_LOCK_VIOLATION;
        }
    }
    // A lock of length 0 is recorded so that it can be unlocked later, but it reaches neither
    // Linux nor the counter.
    if (length != 0) {
        fl.l_type = shared ? F_RDLCK : F_WRLCK;
        int rc;
        if (operation & services::BYTE_RANGE_LOCK_WAIT) {
            lock.unlock();  // the wait may be long; this object's other locks stay usable
            rc = fcntl(file->fd, F_OFD_SETLKW, &fl);
            lock.lock();
        } else {
            rc = fcntl(file->fd, F_OFD_SETLK, &fl);
        }
        if (rc != 0) {
            if (errno == EAGAIN || errno == EACCES || errno == EDEADLK) return ERROR_LOCK_VIOLATION;
            // EBADF here means the descriptor's mode does not allow this kind of lock, such as an
            // exclusive one on a file that could only be opened read-only.
            if (errno == EBADF) return ERROR_ACCESS_DENIED;
            return error_of_errno(errno);
        }
        held_locks.fetch_add(1, std::memory_order_relaxed);
    }
    file->locks.push_back({offset, length, shared});
    return ERROR_SUCCESS;
}

// Asks before a read or write whether a lock stands in the way, without taking one. The counter
// spares the system call while this process holds no lock of non-zero length.
DWORD check_locked_range(file_object* file, std::uint64_t offset, std::uint64_t length, bool write) {
    if (held_locks.load(std::memory_order_relaxed) == 0 || length == 0) return ERROR_SUCCESS;
    // F_OFD_GETLK does not report locks of the same open file description, so the rule that a
    // shared lock also bars its own holder from writing is checked in the list. An exclusive lock
    // held by this object does not stop its own reads or writes.
    if (write) {
        std::lock_guard lock(file->locks_mutex);
        for (const byte_range_lock& own : file->locks) {
            if (own.shared && overlaps(own.offset, own.length, offset, length)) return ERROR_LOCK_VIOLATION;
        }
    }
    struct flock fl {};
    // No Linux lock can start past INT64_MAX, so there is nothing to conflict with.
    if (!linux_range(offset, length, &fl)) return ERROR_SUCCESS;
    fl.l_type = write ? F_WRLCK : F_RDLCK;
    if (fcntl(file->fd, F_OFD_GETLK, &fl) != 0) return ERROR_SUCCESS;
    // F_OFD_GETLK overwrites l_type: F_UNLCK if the range could be locked, else the type of a lock
    // that conflicts.
    return fl.l_type == F_UNLCK ? ERROR_SUCCESS : ERROR_LOCK_VIOLATION;
}

// Asks the kernel for the descriptor's present path, so a rename since the open is followed. The
// result is empty when the file no longer has that name, lies outside its drive's root, or has a
// name that is not valid UTF-8.
std::u16string dos_path_of(const file_object* file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file->fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, which is why one byte of the buffer was held back.
    target[n] = 0;
    std::string path(target, static_cast<size_t>(n));
    // A name that no longer leads to this file (it was deleted) is no path.
    struct stat st {};
    if (stat(target, &st) != 0 || st.st_dev != file->device || st.st_ino != file->inode) return {};
    const std::string root = drive_root(file->drive);
    if (root.empty()) return {};
    std::string rest;
    if (path == root) {
        // The '/' after the prefix matters: with root /srv/c, the path /srv/cd/x begins with the
        // same characters but is not on the drive.
        rest = "";
    } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
        rest = path.substr(root.size() + 1);
    } else {
        return {};
    }
    std::u16string wide;
    if (!utf16_of(rest.data(), rest.size(), wide)) return {};
    for (char16_t& c : wide) {
        if (c == u'/') c = u'\\';
    }
    std::u16string out;
    out.push_back(static_cast<char16_t>(file->drive));
    out += u":\\";
    out += wide;
    return out;
}

}  // namespace velmora::platform::host
