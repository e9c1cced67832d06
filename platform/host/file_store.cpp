// DOS attributes and creation times of the host's files, and the conversions
// of Linux times and errors.
#include "platform/host/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "base/errors.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constexpr const char* RECORD_NAME = "user.velmora.dos";
// The flags tell which fields of a record were really set. Without them, attributes of 0 could not
// be told from attributes never stored.
constexpr std::uint32_t HAS_ATTRIBUTES = 0x1;
constexpr std::uint32_t HAS_CREATION = 0x2;
constexpr std::uint64_t UNIX_EPOCH = 116444736000000000ull;  // 1970-01-01 in file time

struct dos_record {
    std::uint32_t flags = 0;
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0;
};

// Records of file systems without user xattrs, by device and inode.
std::mutex& side_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::pair<dev_t, ino_t>, dos_record>& side_table() {
    static auto* table = new std::map<std::pair<dev_t, ino_t>, dos_record>;
    return *table;
}

// Linux answers EPERM for user xattrs on anything but regular files and directories, so it counts
// as "cannot be stored here" and leads to the table.
bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM; }

// Records read from xattrs, by inode and the change time the inode had when
// its record was read. Every change of an xattr changes the inode's change
// time, so while that time stands the record does too, and the attribute
// queries need not read it again. Only records of inodes whose change time was
// settled (drives.h) when they were read are kept. One slot per hash of the
// inode; a record that loses its slot is read again.
struct cached_record_slot {
    dev_t device;
    ino_t inode;
    struct timespec changed;
    dos_record record;
    bool used;
};

constexpr size_t CACHED_RECORD_BITS = 16;

std::mutex& cache_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// The slot of an inode; null when the table could not be made.
cached_record_slot* cache_slot(const struct stat& st) {
    static auto* slots = static_cast<cached_record_slot*>(std::calloc(size_t{1} << CACHED_RECORD_BITS, sizeof(cached_record_slot)));
    if (slots == nullptr) return nullptr;
    const std::uint64_t key = (static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40)) *
                              0x9E3779B97F4A7C15ull;
    return &slots[key >> (64 - CACHED_RECORD_BITS)];
}

bool cached_record(const struct stat& st, dos_record* record) {
    std::lock_guard lock(cache_mutex());
    const cached_record_slot* slot = cache_slot(st);
    if (slot == nullptr || !slot->used || slot->inode != st.st_ino || slot->device != st.st_dev ||
        slot->changed.tv_sec != st.st_ctim.tv_sec || slot->changed.tv_nsec != st.st_ctim.tv_nsec) {
        return false;
    }
    *record = slot->record;
    return true;
}

void keep_record(const struct stat& st, const dos_record& record) {
    if (!change_time_settled(st.st_dev, st.st_ctim)) return;
    std::lock_guard lock(cache_mutex());
    if (cached_record_slot* slot = cache_slot(st)) *slot = cached_record_slot{st.st_dev, st.st_ino, st.st_ctim, record, true};
}

void drop_cached_record(const struct stat& st) {
    std::lock_guard lock(cache_mutex());
    cached_record_slot* slot = cache_slot(st);
    if (slot != nullptr && slot->inode == st.st_ino && slot->device == st.st_dev) slot->used = false;
}

// Descriptors opened O_PATH serve for status but not for xattr or mode calls;
// those reach such a file through its /proc/self/fd link, which leads to the
// open inode itself and resolves no name.
struct proc_link {
    char path[32];
    explicit proc_link(int fd) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }
};

dos_record decode(const unsigned char* raw) {
    dos_record record;
    std::memcpy(&record.flags, raw, 4);
    std::memcpy(&record.attributes, raw + 4, 4);
    std::memcpy(&record.creation, raw + 8, 8);
    return record;
}

dos_record read_record(int fd, const struct stat& st) {
    unsigned char raw[16];
    ssize_t n = fgetxattr(fd, RECORD_NAME, raw, sizeof raw);
    if (n < 0 && errno == EBADF) n = getxattr(proc_link(fd).path, RECORD_NAME, raw, sizeof raw);
    dos_record record;
    if (n == static_cast<ssize_t>(sizeof raw) || (n < 0 && errno == ENODATA)) {
        if (n >= 0) record = decode(raw);
        keep_record(st, record);
        return record;
    }
    if (n < 0 && unsupported(errno)) {
        std::lock_guard lock(side_mutex());
        auto it = side_table().find({st.st_dev, st.st_ino});
        if (it != side_table().end()) record = it->second;
    }
    return record;
}

DWORD write_record(int fd, const struct stat& st, const dos_record& record) {
    unsigned char raw[16];
    std::memcpy(raw, &record.flags, 4);
    std::memcpy(raw + 4, &record.attributes, 4);
    std::memcpy(raw + 8, &record.creation, 8);
    drop_cached_record(st);
    int rc = fsetxattr(fd, RECORD_NAME, raw, sizeof raw, 0);
    if (rc != 0 && errno == EBADF) rc = setxattr(proc_link(fd).path, RECORD_NAME, raw, sizeof raw, 0);
    if (rc == 0) return ERROR_SUCCESS;
    if (!unsupported(errno)) return error_of_errno(errno);
    std::lock_guard lock(side_mutex());
    side_table()[{st.st_dev, st.st_ino}] = record;
    return ERROR_SUCCESS;
}

void change_mode(int fd, mode_t mode) {
    if (fchmod(fd, mode) != 0 && errno == EBADF) chmod(proc_link(fd).path, mode);
}

// Opens `name` in `directory_fd` (the directory itself when `name` is empty)
// O_PATH without following a link, for the record calls above; -1 when the
// entry is gone or is now a link. `*owned` tells whether to close the result.
int open_entry(int directory_fd, const std::string& name, struct stat* st, bool* owned) {
    *owned = false;
    if (directory_fd < 0) return -1;
    // With an empty name the result is the caller's own descriptor. It is borrowed, so *owned
    // stays false and it must not be closed.
    int fd = directory_fd;
    if (!name.empty()) {
        fd = openat(directory_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        *owned = true;
    }
    // O_PATH together with O_NOFOLLOW does not fail on a link but opens the link itself, so its
    // type has to be checked afterwards.
    if (fstat(fd, st) != 0 || S_ISLNK(st->st_mode)) {
        if (*owned) close(fd);
        *owned = false;
        return -1;
    }
    return fd;
}

// The entry of a resolution opened as above, provided it is still the file
// that was resolved.
struct resolved_entry {
    int fd = -1;
    bool owned = false;
    struct stat st {};
    explicit resolved_entry(const resolved_path& r) {
        fd = open_entry(r.directory_fd, r.name, &st, &owned);
        if (fd >= 0 && (st.st_dev != r.st.st_dev || st.st_ino != r.st.st_ino)) {
            if (owned) close(fd);
            fd = -1;
            owned = false;
        }
    }
    resolved_entry(const resolved_entry&) = delete;
    resolved_entry& operator=(const resolved_entry&) = delete;
    ~resolved_entry() {
        if (owned) close(fd);
    }
};

// The record of `name` in the directory `directory_fd`, read with getxattrat
// (Linux 6.13) so the kernel walks one component, not the whole path; false
// when the kernel has no such call.
constexpr long SYSCALL_GETXATTRAT = 464;
// Set once the kernel answers ENOSYS, to save the useless call from then on. Relaxed order is
// enough, as the flag guards no other data: a thread that sees it late merely gets ENOSYS itself.
constinit std::atomic<bool> no_getxattrat{false};

struct xattr_args {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

bool read_record_at(int directory_fd, const std::string& name, const struct stat& st, dos_record* record) {
    if (no_getxattrat.load(std::memory_order_relaxed)) return false;
    unsigned char raw[16];
    xattr_args args{reinterpret_cast<std::uint64_t>(raw), sizeof raw, 0};
    // A link swapped in for the entry since it was resolved is not followed.
    const int flags = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    const long n = syscall(SYSCALL_GETXATTRAT, directory_fd, name.c_str(), flags, RECORD_NAME, &args, sizeof args);
    if (n < 0 && errno == ENOSYS) {
        no_getxattrat.store(true, std::memory_order_relaxed);
        return false;
    }
    *record = dos_record{};
    if (n == static_cast<long>(sizeof raw) || (n < 0 && errno == ENODATA)) {
        if (n >= 0) *record = decode(raw);
        keep_record(st, *record);
    } else if (n < 0 && unsupported(errno)) {
        std::lock_guard lock(side_mutex());
        auto it = side_table().find({st.st_dev, st.st_ino});
        if (it != side_table().end()) *record = it->second;
    } else if (n < 0) {
        return false;
    }
    return true;
}

bool birth_time(int fd, std::uint64_t* time) {
    struct statx sx {};
    // statx can succeed without delivering a birth time. Only the returned mask tells whether the
    // file system supplied one.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0) return false;
    struct timespec t {};
    t.tv_sec = sx.stx_btime.tv_sec;
    t.tv_nsec = sx.stx_btime.tv_nsec;
    *time = file_time_of(t);
    return true;
}

}  // namespace

// Counts 100 ns units from 1601. A time 1.5 seconds after the Unix epoch gives 10000000 + 5000000
// + 116444736000000000 = 116444736015000000. The 128-bit sum cannot overflow, and times before
// 1601 become 0.
std::uint64_t file_time_of(const struct timespec& t) {
    const __int128 value = static_cast<__int128>(t.tv_sec) * 10000000 + t.tv_nsec / 100 + UNIX_EPOCH;
    if (value < 0) return 0;
    return static_cast<std::uint64_t>(value);
}

struct timespec timespec_of(std::uint64_t file_time) {
    const __int128 since = static_cast<__int128>(file_time) - UNIX_EPOCH;
    struct timespec t {};
    __int128 seconds = since / 10000000;
    __int128 rest = since % 10000000;
    // Division rounds toward zero, but tv_nsec must not be negative. One unit before 1970 gives
    // seconds 0 and rest -1, which is corrected to -1 second and 9999999 units, or 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest * 100);
    return t;
}

std::uint64_t now_file_time() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return file_time_of(t);
}

// The general conversion, used where an error has no special meaning. Callers look at codes such
// as EEXIST or ENOTEMPTY first if their operation needs another answer. What is not listed becomes
// a general failure, so no error turns into success.
DWORD error_of_errno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT: return 112;  // ERROR_DISK_FULL
    case EFBIG: return 223;   // ERROR_FILE_TOO_LARGE
    case ELOOP: return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN:
    case EDEADLK: return ERROR_LOCK_VIOLATION;
    case EBUSY: return ERROR_BUSY;
    case EIO: return 1117;  // ERROR_IO_DEVICE
    default: return 31;     // ERROR_GEN_FAILURE
    }
}

namespace {

DWORD attributes_of_record(const dos_record& record, const struct stat& st, const std::string& name) {
    DWORD attributes;
    if ((record.flags & HAS_ATTRIBUTES) == 0) {
        attributes = attributes_of(st, name);
    } else {
        attributes = record.attributes & SETTABLE_ATTRIBUTES;
        if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return attributes;
}

// The record of a resolved entry, read beside the directory the resolver holds.
dos_record record_of(const resolved_path& r) {
    dos_record record;
    if (cached_record(r.st, &record)) return record;
    if (r.directory_fd >= 0 && read_record_at(r.directory_fd, r.name, r.st, &record)) return record;
    resolved_entry entry(r);
    return entry.fd >= 0 ? read_record(entry.fd, r.st) : dos_record{};
}

std::uint64_t older_of_change_and_modification(const struct stat& st) {
    const std::uint64_t changed = file_time_of(st.st_ctim);
    const std::uint64_t modified = file_time_of(st.st_mtim);
    return changed < modified ? changed : modified;
}

}  // namespace

DWORD dos_attributes(int fd, const struct stat& st, const std::string& name) {
    return attributes_of_record(read_record(fd, st), st, name);
}

DWORD dos_attributes(const resolved_path& r) { return attributes_of_record(record_of(r), r.st, r.name); }

DWORD store_attributes(int fd, const struct stat& st, DWORD attributes) {
    dos_record record = read_record(fd, st);
    record.flags |= HAS_ATTRIBUTES;
    record.attributes = attributes & SETTABLE_ATTRIBUTES;
    if (DWORD error = write_record(fd, st, record)) return error;
    if (!S_ISDIR(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        mode = (record.attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (mode != (st.st_mode & 07777)) change_mode(fd, mode);
    }
    return ERROR_SUCCESS;
}

DWORD store_attributes(const resolved_path& r, DWORD attributes) {
    resolved_entry entry(r);
    if (entry.fd < 0) return ERROR_FILE_NOT_FOUND;  // the resolved file is no longer under that name
    return store_attributes(entry.fd, entry.st, attributes);
}

std::uint64_t creation_time(int fd, const struct stat& st) {
    const dos_record record = read_record(fd, st);
    if (record.flags & HAS_CREATION) return record.creation;
    std::uint64_t birth;
    if (birth_time(fd, &birth)) return birth;
    return older_of_change_and_modification(st);
}

DWORD store_creation_time(int fd, const struct stat& st, std::uint64_t file_time) {
    dos_record record = read_record(fd, st);
    record.flags |= HAS_CREATION;
    record.creation = file_time;
    return write_record(fd, st, record);
}

void stamp_new_file(int fd, DWORD attributes) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    forget_record(st);  // an inode number can come back after a delete
    dos_record record;
    record.flags = HAS_ATTRIBUTES;
    record.attributes = attributes & SETTABLE_ATTRIBUTES;
    std::uint64_t birth;
    if (!birth_time(fd, &birth)) {
        record.flags |= HAS_CREATION;
        record.creation = now_file_time();
    }
    write_record(fd, st, record);
    if (!S_ISDIR(st.st_mode) && (record.attributes & FILE_ATTRIBUTE_READONLY)) change_mode(fd, st.st_mode & 07555);
}

// For entries made by name, with no descriptor at hand. Failure is silent: the entry already
// exists, and without a record its attributes are derived.
void stamp_new_entry(int directory_fd, const std::string& name, DWORD attributes) {
    struct stat st {};
    bool owned = false;
    const int fd = open_entry(directory_fd, name, &st, &owned);
    if (fd < 0) return;
    stamp_new_file(fd, attributes);
    if (owned) close(fd);
}

// Enabling only allows the next attempt. On a kernel without the call, the first ENOSYS switches
// it off again.
void use_getxattrat(bool enabled) { no_getxattrat.store(!enabled, std::memory_order_relaxed); }

void forget_record(const struct stat& st) {
    drop_cached_record(st);
    std::lock_guard lock(side_mutex());
    side_table().erase({st.st_dev, st.st_ino});
}

void fill_attribute_data(const resolved_path& r, WIN32_FILE_ATTRIBUTE_DATA* data) {
    // One record read; the birth time normally comes with the resolver's
    // status, else relative to the directory it holds: this query is on hot paths.
    const dos_record record = record_of(r);
    const DWORD attributes = attributes_of_record(record, r.st, r.name);
    std::uint64_t created = 0;
    bool have_created = (record.flags & HAS_CREATION) != 0;
    if (have_created) created = record.creation;
    if (!have_created && r.has_birth_time) {
        created = file_time_of(r.birth_time);
        have_created = true;
    }
    if (!have_created && r.directory_fd >= 0) {
        struct statx sx {};
        // An empty name is the directory itself (a drive root).
        const int flags = r.name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
        if (statx(r.directory_fd, r.name.c_str(), flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
            struct timespec t {};
            t.tv_sec = sx.stx_btime.tv_sec;
            t.tv_nsec = sx.stx_btime.tv_nsec;
            created = file_time_of(t);
            have_created = true;
        }
    }
    if (!have_created) created = older_of_change_and_modification(r.st);
    const std::uint64_t accessed = file_time_of(r.st.st_atim);
    const std::uint64_t written = file_time_of(r.st.st_mtim);
    const std::uint64_t size = S_ISDIR(r.st.st_mode) ? 0 : static_cast<std::uint64_t>(r.st.st_size);
    WIN32_FILE_ATTRIBUTE_DATA out{};
    out.dwFileAttributes = attributes;
    out.ftCreationTime = {static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    out.ftLastAccessTime = {static_cast<DWORD>(accessed), static_cast<DWORD>(accessed >> 32)};
    out.ftLastWriteTime = {static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
    out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data, &out, sizeof out);
}

DWORD query_attribute_data(const void* block) {
    if (block == nullptr) return host_error_result(ERROR_INVALID_PARAMETER);
    const auto request = read_block<services::attribute_data_block>(block);
    if (request.path == 0 || request.data == 0) return host_error_result(ERROR_INVALID_PARAMETER);
    resolved_path r = resolve_to_read(reinterpret_cast<const char16_t*>(request.path));
    if (r.error != 0) return host_error_result(r.error);
    fill_attribute_data(r, reinterpret_cast<WIN32_FILE_ATTRIBUTE_DATA*>(request.data));
    return 0;
}

// The multiplication spreads the device number into the upper 32 bits, which become the serial.
// Files on one device always get the same value.
DWORD volume_serial_of(const struct stat& st) {
    std::uint64_t v = static_cast<std::uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull;
    return static_cast<DWORD>(v >> 32) ^ 0x5EED0000u;
}

}  // namespace velmora::platform::host
