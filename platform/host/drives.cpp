// The host's drive table and the confined, case-blind resolution of DOS paths.
#include "platform/host/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "nls/code_page/utf8_scalar.h"
#include "platform/platform_internal.h"

namespace velmora::platform::host {
namespace {

constexpr int MAX_LINKS = 40;

constinit std::mutex drives_mutex;
// A drive is mapped when it has a directory; its root is opened on first use
// and stays open. A mapped drive whose directory is missing is not ready, and
// is looked for again at each use. Nothing is created for a mapping but the
// default C: (the user's data directory) and the system directory of a C:.
constinit char* directories[26] = {};  // heap copies; null when the drive is not mapped
constinit drive_root_entry* drives[26] = {};  // the open roots
// C: is the user's data directory, made on first use, unless VELMORA_DRIVE_C
// or the control API chose another.
constinit bool c_is_default = false;
constinit std::atomic<bool> openat2_disabled{false};
constinit std::atomic<bool> openat2_missing{false};
constinit std::atomic<bool> statx_missing{false};

}  // namespace

bool utf8_of(const char16_t* text, size_t units, std::string& out) {
    out.clear();
    return nls::utf8::append_utf8(text, units, out, true);
}

bool utf16_of(const char* text, size_t bytes, std::u16string& out) {
    out.clear();
    return nls::utf8::append_utf16(reinterpret_cast<const std::uint8_t*>(text), bytes, out, true);
}

// The drive table holds one reference; each resolution holding the root another.
struct drive_root_entry {
    std::atomic<int> references;
    int fd;  // O_PATH descriptor of the root
    std::string path;
};

namespace {

void release_root(drive_root_entry*& root) {
    if (root != nullptr && root->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        close(root->fd);
        delete root;
    }
    root = nullptr;
}

int letter_index(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

bool make_directories(const std::string& path) {
    if (path.empty()) return false;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}


bool same_without_case(const std::u16string& a, const std::u16string& b) {
    return RtlCompareUnicodeStrings(a.data(), a.size(), b.data(), b.size(), TRUE) == 0;
}

// Characters no DOS name component may hold.
bool valid_component(const std::u16string& c) {
    for (char16_t u : c) {
        if (u < 0x20 || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'|' || u == u'?' ||
            u == u'*' || u == u'/') {
            return false;
        }
    }
    return true;
}

// The status of an entry (not following a link in its place), with its birth
// time where the file system keeps one.
struct entry_status {
    struct stat st {};
    bool has_birth_time = false;
    struct timespec birth_time {};
};

bool status_at(int dir_fd, const char* name, int flags, entry_status& out) {
    if (!statx_missing.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            stat_of_statx(sx, out.st);
            out.has_birth_time = (sx.stx_mask & STATX_BTIME) != 0;
            out.birth_time = out.has_birth_time ? timespec{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec} : timespec{};
            return true;
        }
        if (errno != ENOSYS) return false;
        statx_missing.store(true, std::memory_order_relaxed);
    }
    out.has_birth_time = false;
    out.birth_time = {};
    return fstatat(dir_fd, name, &out.st, flags | AT_SYMLINK_NOFOLLOW) == 0;
}

void take_status(resolved_path& r, const entry_status& status) {
    r.st = status.st;
    r.has_birth_time = status.has_birth_time;
    r.birth_time = status.birth_time;
}

enum class lookup_result { missing, found, vanished };

// Finds the entry of `dir_fd` named `component` without case, and its status.
// Exact names win; among case variants, the smallest UTF-8 name in byte order.
// `vanished`: an entry was listed but is gone when its status is read.
lookup_result find_entry(int dir_fd, const std::u16string& component, std::string& real, entry_status& status) {
    std::string exact;
    if (!utf8_of(component.data(), component.size(), exact)) return lookup_result::missing;
    if (status_at(dir_fd, exact.c_str(), 0, status)) {
        real = std::move(exact);
        return lookup_result::found;
    }
    int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return lookup_result::missing;
    DIR* dir = fdopendir(list_fd);
    if (dir == nullptr) {
        close(list_fd);
        return lookup_result::missing;
    }
    bool found = false;
    std::u16string wide;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!utf16_of(name, std::strlen(name), wide) || !same_without_case(wide, component)) continue;
        if (!found || std::strcmp(name, real.c_str()) < 0) real = name;
        found = true;
    }
    closedir(dir);
    if (!found) return lookup_result::missing;
    return status_at(dir_fd, real.c_str(), 0, status) ? lookup_result::found : lookup_result::vanished;
}

// The default C:, $XDG_DATA_HOME/velmora/c, else ~/.local/share/velmora/c
// with the home directory from HOME or the user database; "" when there is
// no absolute one.
std::string user_drive_c() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/velmora/c";
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && home[0] == '/' ? home : "";
    if (base.empty()) {
        std::vector<char> buffer(16384);
        struct passwd entry;
        struct passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            base = found->pw_dir;
        }
    }
    return base.empty() ? "" : base + "/.local/share/velmora/c";
}

std::string without_trailing_slashes(const char* directory) {
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void set_directory_locked(int index, const char* directory) {
    std::free(directories[index]);
    directories[index] = directory != nullptr ? strdup(directory) : nullptr;
    release_root(drives[index]);
    if (index == 2) c_is_default = false;
}

// Makes the default C: once; reports on standard error, once, why it cannot.
void make_default_c_locked() {
    static bool reported = false;
    const std::string path = user_drive_c();
    if (!path.empty() && make_directories(path)) {
        set_directory_locked(2, path.c_str());
        return;
    }
    if (!reported) {
        reported = true;
        if (path.empty()) {
            std::fprintf(stderr, "velmora-platform: drive C: is not ready: no home directory for its default "
                                 "(set HOME, XDG_DATA_HOME or VELMORA_DRIVE_C)\n");
        } else {
            std::fprintf(stderr, "velmora-platform: drive C: is not ready: cannot make %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
    }
}

// Gives the system directory windows\system32 to a C: that lacks it; names
// resolve without case, so an existing "Windows" serves.
void make_system_directory(int root_fd) {
    int fd = root_fd;
    for (const char* name : {"windows", "system32"}) {
        std::string real;
        entry_status status;
        const std::u16string wide(name, name + std::strlen(name));
        if (find_entry(fd, wide, real, status) != lookup_result::found) {
            mkdirat(fd, name, 0777);
            real = name;
        }
        const int next = openat(fd, real.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd != root_fd) close(fd);
        if (next < 0) return;
        fd = next;
    }
    if (fd != root_fd) close(fd);
}

// A reference to the root of a drive (release_root), or null with *error:
// ERROR_PATH_NOT_FOUND when the drive is not mapped, ERROR_NOT_READY when its
// directory is missing. Opens the root on the drive's first use.
drive_root_entry* acquire_drive(int index, DWORD* error) {
    std::lock_guard lock(drives_mutex);
    if (drives[index] == nullptr) {
        if (index == 2 && c_is_default) make_default_c_locked();
        if (directories[index] == nullptr) {
            *error = index == 2 && c_is_default ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND;
            return nullptr;
        }
        const int fd = open(directories[index], O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            *error = ERROR_NOT_READY;
            return nullptr;
        }
        note_file_system(fd);
        if (index == 2) make_system_directory(fd);
        drives[index] = new drive_root_entry{{1}, fd, directories[index]};
    }
    drive_root_entry* root = drives[index];
    root->references.fetch_add(1, std::memory_order_relaxed);
    return root;
}

// "\\?\", "\\.\" or "\??\", which a drive path may follow.
bool has_namespace_prefix(const char16_t* p) {
    return p[0] == u'\\' && ((p[1] == u'\\' && (p[2] == u'?' || p[2] == u'.')) || (p[1] == u'?' && p[2] == u'?')) &&
           p[3] == u'\\';
}

// Components of `text` (UTF-16) split at '\'; empty ones are dropped.
std::deque<std::u16string> split_dos(const char16_t* text, bool& trailing) {
    std::deque<std::u16string> parts;
    std::u16string current;
    trailing = false;
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == u'\\') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
            trailing = true;
        } else {
            current.push_back(*p);
            trailing = false;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

struct open_level {
    int fd;
    std::string name;
};

int open_directory_walk(int root_fd, const std::string& relative, int flags, unsigned mode) {
    // Component by component with O_NOFOLLOW: the resolved path holds no links,
    // so any link met here was swapped in afterwards and is refused.
    int fd = root_fd;
    size_t at = 0;
    while (true) {
        size_t slash = relative.find('/', at);
        std::string part = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        const bool last = slash == std::string::npos;
        int next;
        if (part == "..") {
            if (fd != root_fd) close(fd);
            errno = EXDEV;
            return -1;
        }
        if (last) {
            next = openat(fd, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        } else {
            next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int saved = errno;
        if (fd != root_fd) close(fd);
        errno = saved;
        if (next < 0) return -1;
        if (last) return next;
        fd = next;
        at = slash + 1;
    }
}

#ifdef SYS_openat2
long openat2_call(int dir_fd, const char* path, int flags, unsigned mode, unsigned long long resolve) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = resolve;
    return syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}
#endif

// The rest of a DOS path after "X:" as a relative Linux path in UTF-8, when
// every component is an ordinary name (runs of separators count as one). False for ".",
// "..", an invalid character or an unpaired surrogate, which the walk judges.
// `last` gets the offset of the last component.
// ASCII characters no DOS name component may hold, as a bit per character.
constexpr std::uint64_t invalid_low = 0xFFFFFFFFull | (1ull << '<') | (1ull << '>') | (1ull << ':') | (1ull << '"') |
                                      (1ull << '?') | (1ull << '*') | (1ull << '/');
constexpr std::uint64_t invalid_high = 1ull << ('|' - 64);

bool exact_relative(const char16_t* rest, std::string& relative, size_t& last, bool& trailing) {
    // Each unit takes at most three bytes, a surrogate pair four.
    relative.resize(3 * std::char_traits<char16_t>::length(rest));
    char* const begin = relative.data();
    char* out = begin;
    char* component = nullptr;  // the current component, null between them
    last = 0;
    trailing = false;
    auto ordinary = [&] {
        const size_t n = static_cast<size_t>(out - component);
        return !(n == 1 && component[0] == '.') && !(n == 2 && component[0] == '.' && component[1] == '.');
    };
    for (const char16_t* p = rest; *p != 0; ++p) {
        const char16_t u = *p;
        if (u == u'\\') {
            if (component != nullptr && !ordinary()) return false;
            component = nullptr;
            trailing = true;
            continue;
        }
        trailing = false;
        if (component == nullptr) {
            if (out != begin) *out++ = '/';
            component = out;
            last = static_cast<size_t>(out - begin);
        }
        if (u < 0x80) {
            if ((u < 64 ? invalid_low >> u : invalid_high >> (u - 64)) & 1) return false;
            *out++ = static_cast<char>(u);
        } else {
            // The text is NUL-terminated, so a unit after this one can be read.
            const nls::utf8::decoded c = nls::utf8::decode_utf16(p, 2);
            if (c.bad) return false;
            p += c.length - 1;
            out += nls::utf8::encode(c.value, reinterpret_cast<std::uint8_t*>(out));
        }
    }
    if (component != nullptr && !ordinary()) return false;
    relative.resize(static_cast<size_t>(out - begin));
    return !relative.empty();
}

// The directory one component below a drive root that this thread's last
// read-only resolution opened, kept for the next one. It is used only after
// checking that the root's entry of that name is, at that moment, a directory
// (no link) with the same device and inode: a directory has one parent, so it
// is then the directory a fresh confined open would give. That check looks the
// name up in the root; a cheaper one serves while the directory's change time
// stands: renaming, exchanging, replacing or removing the directory changes
// its change time, so while the time read at the last full check is still the
// directory's own, the root's entry still names it. The cheaper check is
// trusted only for a settled time (change_time_settled). `lent` while a
// resolution borrows the descriptor, which nothing then replaces.
struct read_cache_entry {
    drive_root_entry* root = nullptr;  // held
    std::string name;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};  // the directory's change time at the last full check...
    bool settled = false;        // ...and whether it was settled then
    bool lent = false;

    void clear() {
        close_fd(fd);
        release_root(root);
        name.clear();
        settled = false;
    }
    ~read_cache_entry() { clear(); }
};

thread_local read_cache_entry read_cache;

bool same_time(const struct statx_timestamp& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == static_cast<std::uint32_t>(b.tv_nsec);
}

struct timespec time_of(const struct statx_timestamp& t) { return {t.tv_sec, static_cast<long>(t.tv_nsec)}; }

// Whether the cached directory is still the root's entry `name`, by the
// change time while it stands, else by looking the name up; a full check
// notes the change time it saw.
bool still_named(read_cache_entry& cache, int root_fd, const char* name) {
    struct statx sx;
    if (cache.settled && statx(cache.fd, "", AT_EMPTY_PATH, STATX_CTIME | STATX_NLINK, &sx) == 0 &&
        same_time(sx.stx_ctime, cache.changed) && sx.stx_nlink != 0) {
        return true;
    }
    if (statx(root_fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_CTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode) || sx.stx_ino != cache.inode ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != cache.device) {
        return false;
    }
    cache.changed = time_of(sx.stx_ctime);
    cache.settled = (sx.stx_mask & STATX_CTIME) != 0 && change_time_settled(cache.device, cache.changed);
    return true;
}

// The cached directory `name` of the root of `r`, checked; -1 when there is none.
int cached_directory(const resolved_path& r, const char* name) {
    read_cache_entry& cache = read_cache;
    if (cache.fd < 0 || cache.lent || cache.root != r.root_hold || cache.name != name) return -1;
    if (!still_named(cache, r.root_fd, name)) {
        cache.clear();
        return -1;
    }
    cache.lent = true;
    return cache.fd;
}

// Keeps `fd`, the directory `name` of the root of `r` just opened, for the
// next read-only resolution; false (the caller keeps the descriptor) when the
// cache is lent out or the directory's identity cannot be read.
bool cache_directory(const resolved_path& r, const char* name, int fd) {
    read_cache_entry& cache = read_cache;
    if (cache.lent) return false;
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_CTIME, &sx) != 0) return false;
    cache.clear();
    r.root_hold->references.fetch_add(1, std::memory_order_relaxed);
    cache.root = r.root_hold;
    cache.name = name;
    cache.fd = fd;
    cache.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    cache.inode = sx.stx_ino;
    // Read after the confined open: a rename in between would show as a
    // change time too recent to be settled.
    note_file_system(fd);
    cache.changed = time_of(sx.stx_ctime);
    cache.settled = (sx.stx_mask & STATX_CTIME) != 0 && change_time_settled(cache.device, cache.changed);
    cache.lent = true;
    return true;
}

// Gives up the directory of `r`: closes it, or hands a borrowed one back.
void drop_directory(resolved_path& r) {
    if (r.directory_shared) {
        if (r.directory_fd >= 0 && r.directory_fd == read_cache.fd) read_cache.lent = false;
        r.directory_fd = -1;
        r.directory_shared = false;
    }
    close_fd(r.directory_fd);
}

// Resolves `rest` as written: its directory opened in one openat2 confined to
// the root that refuses every link on the way, its last component looked up
// there, itself no link. True with `r` filled when that succeeds; every name
// then matched exactly, so the walk would have chosen the same entries.
// `to_read`: the directory may be the root's own descriptor or the thread's
// cached one (see read_cache_entry), lent to `r`.
bool resolve_exact(resolved_path& r, const char16_t* rest, bool to_read) {
#ifdef SYS_openat2
    if (openat2_disabled.load(std::memory_order_relaxed) || openat2_missing.load(std::memory_order_relaxed)) {
        return false;
    }
    thread_local std::string relative;  // keeps its capacity from one resolution to the next
    size_t last;
    bool trailing;
    if (!exact_relative(rest, relative, last, trailing)) return false;
    const char* name = relative.c_str() + last;
    if (statx_missing.load(std::memory_order_relaxed)) to_read = false;
    entry_status status;
    int dir_fd;
    bool shared = false;
    if (last == 0) {
        if (!status_at(r.root_fd, name, 0, status) || S_ISLNK(status.st.st_mode)) return false;
        shared = to_read;
        dir_fd = shared ? r.root_fd : fcntl(r.root_fd, F_DUPFD_CLOEXEC, 0);
        if (dir_fd < 0) return false;
    } else {
        relative[last - 1] = 0;
        const char* directory = relative.c_str();
        const bool one_below = to_read && std::memchr(directory, '/', last - 1) == nullptr;
        dir_fd = one_below ? cached_directory(r, directory) : -1;
        shared = dir_fd >= 0;
        if (!shared) {
            dir_fd = static_cast<int>(openat2_call(r.root_fd, directory, O_PATH | O_DIRECTORY, 0,
                                                   RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
            if (dir_fd < 0) {
                if (errno == ENOSYS) openat2_missing.store(true, std::memory_order_relaxed);
                return false;
            }
            shared = one_below && cache_directory(r, directory, dir_fd);
        }
        r.directory_fd = dir_fd;
        r.directory_shared = shared;
        if (!status_at(dir_fd, name, 0, status) || S_ISLNK(status.st.st_mode)) {
            drop_directory(r);
            return false;
        }
    }
    r.directory_fd = dir_fd;
    r.directory_shared = shared;
    r.directory.assign(relative.c_str(), last == 0 ? 0 : last - 1);
    r.name.assign(name);
    r.exists = true;
    r.trailing_separator = trailing;
    take_status(r, status);
    if (trailing && !S_ISDIR(status.st.st_mode)) r.error = ERROR_INVALID_NAME;
    return true;
#else
    (void)r;
    (void)rest;
    (void)to_read;
    return false;
#endif
}

}  // namespace

resolved_path::resolved_path(resolved_path&& other) noexcept { *this = std::move(other); }

resolved_path& resolved_path::operator=(resolved_path&& other) noexcept {
    if (this != &other) {
        drop_directory(*this);
        release_root(root_hold);
        error = other.error;
        root_hold = std::exchange(other.root_hold, nullptr);
        root_fd = std::exchange(other.root_fd, -1);
        directory_fd = std::exchange(other.directory_fd, -1);
        directory_shared = std::exchange(other.directory_shared, false);
        root = std::move(other.root);
        directory = std::move(other.directory);
        name = std::move(other.name);
        exists = other.exists;
        trailing_separator = other.trailing_separator;
        st = other.st;
        has_birth_time = other.has_birth_time;
        birth_time = other.birth_time;
    }
    return *this;
}

resolved_path::~resolved_path() {
    drop_directory(*this);
    release_root(root_hold);
}

std::string resolved_path::relative_path() const {
    if (directory.empty()) return name.empty() ? "." : name;
    return name.empty() ? directory : directory + "/" + name;
}

std::string resolved_path::linux_path() const {
    std::string relative = relative_path();
    return relative == "." ? root : root + "/" + relative;
}

bool set_drive_root(char letter, const char* directory) {
    const int index = letter_index(letter);
    if (index < 0) return false;
    std::string path;
    if (directory != nullptr) {
        if (directory[0] != '/') return false;
        path = without_trailing_slashes(directory);
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
    }
    std::lock_guard lock(drives_mutex);
    set_directory_locked(index, directory != nullptr ? path.c_str() : nullptr);
    return true;
}

void use_default_drive_c() {
    std::lock_guard lock(drives_mutex);
    set_directory_locked(2, nullptr);
    c_is_default = true;
}

std::string drive_root(char letter) {
    const int index = letter_index(letter);
    if (index < 0) return {};
    DWORD error = 0;
    drive_root_entry* root = acquire_drive(index, &error);
    if (root == nullptr) return {};
    std::string path = root->path;
    release_root(root);
    return path;
}

std::string drive_directory(char letter) {
    const int index = letter_index(letter);
    if (index < 0) return {};
    std::lock_guard lock(drives_mutex);
    if (directories[index] != nullptr) return directories[index];
    return index == 2 && c_is_default ? user_drive_c() : "";
}

namespace {

resolved_path resolve_path(const char16_t* dos_path, bool to_read) {
    resolved_path r;
    const char16_t* p = dos_path;
    if (p == nullptr) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    if (has_namespace_prefix(p)) {
        p += 4;
    } else if (p[0] == u'\\' || p[0] == u'/') {
        r.error = ERROR_NOT_SUPPORTED;  // UNC shares and other namespaces: no network, no devices here
        return r;
    }
    const int index = p[0] < 0x80 ? letter_index(static_cast<char>(p[0])) : -1;
    if (index < 0 || p[1] != u':' || (p[2] != 0 && p[2] != u'\\')) {
        r.error = index < 0 || p[1] != u':' ? ERROR_NOT_SUPPORTED : ERROR_INVALID_NAME;
        return r;
    }
    r.root_hold = acquire_drive(index, &r.error);
    if (r.root_hold == nullptr) return r;
    r.root_fd = r.root_hold->fd;
    r.root = r.root_hold->path;
    if (resolve_exact(r, p + 2, to_read)) return r;
    std::deque<std::u16string> pending = split_dos(p + 2, r.trailing_separator);
    for (const auto& component : pending) {
        if (!valid_component(component)) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
    }

    std::vector<open_level> levels;
    auto current_fd = [&] { return levels.empty() ? r.root_fd : levels.back().fd; };
    auto unwind = [&] {
        for (auto& level : levels) close_fd(level.fd);
        levels.clear();
    };
    auto finish_directory = [&] {
        r.directory.clear();
        for (size_t i = 0; i < levels.size(); ++i) {
            if (i != 0) r.directory += '/';
            r.directory += levels[i].name;
        }
        if (levels.empty()) {
            r.directory_fd = fcntl(r.root_fd, F_DUPFD_CLOEXEC, 0);
        } else {
            r.directory_fd = std::exchange(levels.back().fd, -1);
        }
        unwind();
    };
    int links = 0;
    while (!pending.empty()) {
        std::u16string component = std::move(pending.front());
        pending.pop_front();
        if (component == u".") {
            if (pending.empty()) break;
            continue;
        }
        if (component == u"..") {
            if (!levels.empty()) {
                close(levels.back().fd);
                levels.pop_back();
            }
            continue;
        }
        const bool last = pending.empty();
        std::string real;
        entry_status status;
        const lookup_result lookup = find_entry(current_fd(), component, real, status);
        if (lookup == lookup_result::missing) {
            if (!last) {
                r.error = ERROR_PATH_NOT_FOUND;
                unwind();
                return r;
            }
            finish_directory();
            if (!utf8_of(component.data(), component.size(), r.name)) r.error = ERROR_INVALID_NAME;
            else r.error = r.trailing_separator ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
            return r;
        }
        const struct stat& st = status.st;
        if (lookup == lookup_result::vanished) {
            r.error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            if (last) {
                finish_directory();
                r.name = real;
            } else {
                unwind();
            }
            return r;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS) {
                r.error = ERROR_CANT_RESOLVE_FILENAME;
                unwind();
                return r;
            }
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            ssize_t n = readlinkat(current_fd(), real.c_str(), target.data(), target.size());
            std::u16string text;
            if (n <= 0 || static_cast<size_t>(n) >= target.size() ||
                !utf16_of(target.data(), static_cast<size_t>(n), text)) {
                r.error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
                unwind();
                return r;
            }
            if (text[0] == u'/') unwind();  // absolute targets start again at the drive root
            std::vector<std::u16string> parts;
            std::u16string part;
            for (char16_t u : text) {
                if (u == u'/') {
                    if (!part.empty()) parts.push_back(std::move(part));
                    part.clear();
                } else {
                    part.push_back(u);
                }
            }
            if (!part.empty()) parts.push_back(std::move(part));
            for (size_t i = parts.size(); i-- > 0;) pending.push_front(std::move(parts[i]));
            continue;
        }
        if (last) {
            finish_directory();
            r.name = std::move(real);
            r.exists = true;
            take_status(r, status);
            if (r.trailing_separator && !S_ISDIR(st.st_mode)) r.error = ERROR_INVALID_NAME;
            return r;
        }
        if (!S_ISDIR(st.st_mode)) {
            r.error = ERROR_PATH_NOT_FOUND;
            unwind();
            return r;
        }
        int fd = openat(current_fd(), real.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            r.error = ERROR_PATH_NOT_FOUND;
            unwind();
            return r;
        }
        levels.push_back({fd, std::move(real)});
    }
    // The path names a directory on the way: the root, or one reached by "..".
    finish_directory();
    r.exists = true;
    entry_status status;
    if (r.directory_fd >= 0 && status_at(r.directory_fd, "", AT_EMPTY_PATH, status)) {
        take_status(r, status);
    } else {
        r.error = ERROR_PATH_NOT_FOUND;
    }
    return r;
}

}  // namespace

resolved_path resolve(const char16_t* dos_path) { return resolve_path(dos_path, false); }

resolved_path resolve_to_read(const char16_t* dos_path) { return resolve_path(dos_path, true); }

std::string host_path(const char16_t* dos_path) {
    if (dos_path == nullptr) return {};
    resolved_path r = resolve(dos_path);
    if (r.root_hold != nullptr && r.directory_fd >= 0) return r.linux_path();
    // What resolution could not reach: the drive's directory, then the
    // components as written.
    const char16_t* p = dos_path;
    if (has_namespace_prefix(p)) p += 4;
    if (p[0] >= 0x80 || letter_index(static_cast<char>(p[0])) < 0 || p[1] != u':') return {};
    std::string path = drive_directory(static_cast<char>(p[0]));
    if (path.empty()) return {};
    bool trailing = false;
    for (const std::u16string& component : split_dos(p + 2, trailing)) {
        std::string name;
        if (!utf8_of(component.data(), component.size(), name)) return {};
        if (path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

int open_resolved(const resolved_path& resolved, int flags, unsigned mode) {
    if (resolved.root_fd < 0) {
        errno = ENOENT;
        return -1;
    }
    const std::string relative = resolved.relative_path();
#ifdef SYS_openat2
    if (!openat2_disabled.load(std::memory_order_relaxed) && !openat2_missing.load(std::memory_order_relaxed)) {
        long fd = openat2_call(resolved.root_fd, relative.c_str(), flags, mode, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        if (errno == ENOSYS) openat2_missing.store(true, std::memory_order_relaxed);
    }
#endif
    if (relative == ".") return openat(resolved.root_fd, ".", flags | O_CLOEXEC, mode);
    return open_directory_walk(resolved.root_fd, relative, flags, mode);
}

void use_openat2(bool enabled) { openat2_disabled.store(!enabled, std::memory_order_relaxed); }

namespace {

// File systems known to change an inode's change time on every rename,
// exchange, removal and xattr change of it, by device; learnt from a
// descriptor on the device.
struct file_system_note {
    dev_t device;
    bool trusted;
};
constinit std::mutex notes_mutex;
constinit file_system_note notes[32] = {};
constinit size_t note_count = 0;

bool trusted_type(long type) {
    constexpr long EXT4 = 0xEF53, XFS = 0x58465342, BTRFS = 0x9123683E, TMPFS = 0x01021994;
    return type == EXT4 || type == XFS || type == BTRFS || type == TMPFS;
}

}  // namespace

void note_file_system(int fd) {
    struct stat st {};
    struct statfs fs {};
    if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0) return;
    std::lock_guard lock(notes_mutex);
    for (size_t i = 0; i < note_count; ++i) {
        if (notes[i].device == st.st_dev) return;
    }
    if (note_count < std::size(notes)) notes[note_count++] = {st.st_dev, trusted_type(static_cast<long>(fs.f_type))};
}

bool change_time_settled(dev_t device, const struct timespec& changed) {
    {
        std::lock_guard lock(notes_mutex);
        size_t i = 0;
        while (i < note_count && notes[i].device != device) ++i;
        if (i == note_count || !notes[i].trusted) return false;
    }
    // A time with nanoseconds comes from a clock that ticks at least every
    // 10 ms; one without may be cut to whole seconds (or two).
    const std::int64_t margin = changed.tv_nsec != 0 ? 50000000 : 2000000000;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - changed.tv_sec) * 1000000000 +
                             (now.tv_nsec - changed.tv_nsec);
    return age >= margin;
}

void stat_of_statx(const struct statx& sx, struct stat& st) {
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
}

DWORD attributes_of(const struct stat& st, const std::string& name) {
    DWORD attributes = S_ISDIR(st.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.') attributes |= ATTRIBUTE_HIDDEN;
    return attributes;
}

namespace {

// Drive roots named by VELMORA_DRIVE_<LETTER>, absolute directories only: a
// relative one would name a different place from each directory a program is
// started in. C: is otherwise the user's data directory.
VELMORA_SETUP(SETUP_DRIVES) void set_up_drives() {
    c_is_default = true;
    char variable[] = "VELMORA_DRIVE_?";
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        variable[sizeof variable - 2] = letter;
        const char* directory = std::getenv(variable);
        if (directory == nullptr || directory[0] == 0) continue;
        if (directory[0] != '/') {
            std::fprintf(stderr,
                         "velmora-platform: %s=%s is not an absolute directory; drive %c: is left unmapped\n",
                         variable, directory, letter);
            if (i == 2) c_is_default = false;
        } else if (!set_drive_root(letter, directory)) {
            std::fprintf(stderr, "velmora-platform: %s=%s is not a directory; drive %c: is left unmapped\n",
                         variable, directory, letter);
            if (i == 2) c_is_default = false;
        }
    }
}

}  // namespace

}  // namespace velmora::platform::host
