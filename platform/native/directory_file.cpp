// NtCreateFile and NtOpenFile of files and directories, and NtQueryDirectoryFile (class 1) over
// getdents64 and statx, with the test-control hooks of directory queries.
//
// The first query of a handle takes a snapshot: the names matching its pattern (the DOS wildcard
// dialect of base/wildcard.h, without case), "." and ".." first except in a drive root, the rest
// in the order of their upper-cased names, as the platform's main file system lists them. Each
// entry carries what the attribute query reports for its name; a symbolic link is listed as
// itself (reparse point 0x400, a directory when its target is one, size 0). Names the platform
// cannot hold (not UTF-8; a control character or one of \ : * ? " < > |) are left out, as is an
// entry whose file vanished before its status was read. Later queries hand out the snapshot in
// batches; restart_scan starts it over with the same pattern.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/find_records.h"
#include "base/native.h"
#include "base/status.h"
#include "base/upcase.h"
#include "base/wildcard.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"
#include "platform/native/token.h"
#include "platform/platform_internal.h"

namespace velmora::platform::host {

// One handle's snapshot and its cursor. `next` indexes the first entry not yet handed out; when it
// equals the number of entries the listing is exhausted. A restart only sets it back to 0, without
// reading the directory again.
struct directory_listing {
    struct listing_entry {
        FILE_DIRECTORY_INFORMATION head;  // FileName and NextEntryOffset unused
        std::u16string name;
    };
    std::vector<listing_entry> entries;
    std::size_t next = 0;
};

namespace {

// ---------------------------------------------------------------------------
// Test control: the pattern of every query since the reset, and an injected answer.

struct injected_fault {
    // `bytes` is cut to the caller's buffer when delivered, while `information` and `status` are
    // reported exactly as given.
    std::vector<unsigned char> bytes;
    ULONG_PTR information;
    NTSTATUS status;
};

// Guards both the recorded patterns and the injected answer. The three objects are allocated on
// first use and never freed, so they stay usable while static destructors run.
std::mutex& control_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
// An empty optional stands for a query without a pattern, which stays distinct from a pattern of
// length zero.
std::vector<std::optional<std::u16string>>& recorded_patterns() {
    static auto* v = new std::vector<std::optional<std::u16string>>;
    return *v;
}
std::optional<injected_fault>& injected_answer() {
    static auto* a = new std::optional<injected_fault>;
    return *a;
}

void reset_directory_control() {
    std::lock_guard lock(control_mutex());
    recorded_patterns().clear();
    injected_answer().reset();
}

VELMORA_SETUP(SETUP_SERVICES) void register_directory_reset() { register_reset_hook(reset_directory_control); }

// UNICODE_STRING lengths count bytes, hence the halving. The pattern is kept as the caller gave
// it: a zero-length one is recorded as an empty string although the query itself then lists "*".
void record_pattern(PUNICODE_STRING pattern) {
    std::lock_guard lock(control_mutex());
    if (pattern == nullptr || pattern->Buffer == nullptr) {
        recorded_patterns().emplace_back();
    } else {
        recorded_patterns().emplace_back(std::u16string(pattern->Buffer, pattern->Length / 2));
    }
}

std::optional<injected_fault> take_injected() {
    std::lock_guard lock(control_mutex());
    std::optional<injected_fault> out = std::move(injected_answer());
    // Moving from an optional leaves it engaged, so without this reset the next query would take a
    // hollow answer instead of reading the directory.
    injected_answer().reset();
    return out;
}

// ---------------------------------------------------------------------------

NTSTATUS status_of_error(DWORD error) {
    // Turns the Win32 errors of the host layer into the statuses the Nt calls return; an error
    // without a case here becomes STATUS_UNSUCCESSFUL.
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND: return STATUS_OBJECT_PATH_NOT_FOUND;
    case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_FILE_EXISTS: return STATUS_OBJECT_NAME_COLLISION;
    case ERROR_SHARING_VIOLATION: return STATUS_SHARING_VIOLATION;
    case ERROR_INVALID_NAME: return STATUS_OBJECT_NAME_INVALID;
    case ERROR_NOT_READY: return static_cast<NTSTATUS>(0xC00000A3);  // STATUS_DEVICE_NOT_READY
    case ERROR_NOT_SUPPORTED: return STATUS_OBJECT_PATH_SYNTAX_BAD;
    case ERROR_TOO_MANY_OPEN_FILES: return STATUS_INSUFFICIENT_RESOURCES;
    case 1921: return static_cast<NTSTATUS>(0xC0000280);  // STATUS_REPARSE_POINT_NOT_RESOLVED
    default: return STATUS_UNSUCCESSFUL;
    }
}

// Fills the status block and hands the status back, so callers can return it in one expression.
// Returns that do not come through here leave the caller's block untouched.
NTSTATUS finish(PIO_STATUS_BLOCK io, NTSTATUS status, ULONG_PTR information) {
    io->Status = status;
    io->Information = information;
    return status;
}

// Characters no name of the platform holds.
bool holdable(const std::u16string& name) {
    // Linux allows these characters in a file name, so a file called "a:b" can exist on disk and
    // still has to be kept out of the listing. A slash needs no test, as no Linux name contains
    // one.
    for (char16_t c : name) {
        if (c < 0x20 || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
            c == u'|') {
            return false;
        }
    }
    return true;
}

bool matches(const std::u16string& pattern, const std::u16string& name) {
    // The matcher takes 16-bit lengths. Longer strings are refused here, because the casts below
    // would otherwise cut them silently.
    if (pattern.size() > 0xFFFF || name.size() > 0xFFFF) return false;
    const base::wildcard_fold fold{true, nullptr};
    const auto e = static_cast<USHORT>(pattern.size()), n = static_cast<USHORT>(name.size());
    // An empty pattern matches only an empty name, and the reverse.
    if (e == 0 || n == 0) return e == n;
    USHORT at = 0;
    const int decided = base::wildcard_prefix(pattern.data(), e, name.data(), n, fold, at);
    // The prefix pass settles simple cases by itself: 1 is a match, any other non-negative value
    // is none. A negative value means undecided, with `at` marking where both strings still have
    // to be compared.
    if (decided >= 0) return decided == 1;
    // One cell for each remaining position in the name plus one for its end: a name of 8 units
    // with `at` at 3 needs 6 cells.
    std::vector<BOOLEAN> state(static_cast<std::size_t>(n - at) + 1);
    return base::wildcard_states(pattern.data() + at, static_cast<USHORT>(e - at), name.data() + at,
                                 static_cast<USHORT>(n - at), fold, state.data());
}

// Joins the two 32-bit halves of each time and of the size. The change time and allocation size
// come from `st`, because the attribute data has no fields for them.
void fill_head(FILE_DIRECTORY_INFORMATION& head, const WIN32_FILE_ATTRIBUTE_DATA& data, const struct stat& st) {
    auto time = [](const FILETIME& t) {
        LARGE_INTEGER v;
        v.QuadPart = static_cast<LONGLONG>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
        return v;
    };
    // NextEntryOffset and FileNameLength remain zero in the snapshot; hand_out sets them in the
    // caller's copy.
    std::memset(&head, 0, sizeof head);
    head.FileIndex = 0;
    head.CreationTime = time(data.ftCreationTime);
    head.LastAccessTime = time(data.ftLastAccessTime);
    head.LastWriteTime = time(data.ftLastWriteTime);
    head.ChangeTime.QuadPart = static_cast<LONGLONG>(file_time_of(st.st_ctim));
    head.EndOfFile.QuadPart =
        static_cast<LONGLONG>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    // st_blocks counts 512-byte units whatever the file system's block size: 8 blocks are 4096
    // bytes.
    head.AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
    head.FileAttributes = data.dwFileAttributes;
}

// "." or "..": the directory at `dos_path`, under that name.
bool dot_entry(const std::u16string& dos_path, const char16_t* name, directory_listing::listing_entry& out) {
    resolved_path r = resolve_to_read(dos_path.c_str());
    // On failure `out` is left unchanged and the caller drops the entry.
    if (r.error != 0 || !r.exists) return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    fill_attribute_data(r, &data);
    fill_head(out.head, data, r.st);
    out.name = name;
    return true;
}

// A directory entry by its Linux name, whose UTF-16 form `out.name` holds already; false when
// it cannot be listed.
bool named_entry(int dir_fd, const char* linux_name, directory_listing::listing_entry& out) {
    if (out.name.empty() || !holdable(out.name)) return false;
    struct statx sx {};
    // The file may have gone since getdents64 returned its name. Any failure here drops this one
    // entry, not the whole listing. The link itself is examined, not its target.
    if (statx(dir_fd, linux_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    resolved_path r;
    r.directory_fd = dir_fd;
    r.directory_shared = true;  // lent: the listing closes it
    r.name = linux_name;
    r.exists = true;
    struct stat& st = r.st;
    stat_of_statx(sx, st);
    // Not every file system stores a birth time, so the returned mask decides whether the field
    // holds anything.
    r.has_birth_time = (sx.stx_mask & STATX_BTIME) != 0;
    if (r.has_birth_time) r.birth_time = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    fill_attribute_data(r, &data);
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it must go before another attribute
        // is added.
        data.dwFileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
        data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // This call follows the link, unlike the statx above. A dangling link makes it fail and is
        // listed as a plain file with the reparse attribute.
        if (fstatat(dir_fd, linux_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
            data.dwFileAttributes = (data.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE) | FILE_ATTRIBUTE_DIRECTORY;
        }
        data.nFileSizeHigh = data.nFileSizeLow = 0;
    }
    fill_head(out.head, data, st);
    return true;
}

// The record layout getdents64 writes. Records vary in length, so the next one is found through
// d_reclen; d_name is zero-terminated.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Reads every entry of the directory open as `fd` that matches `pattern`.
NTSTATUS snapshot(file_object* file, const std::u16string& pattern, directory_listing& listing) {
    // Opening "." anew gives a separate file description with its own read position. A duplicated
    // descriptor would share the position of file->fd, and the read might not start at the first
    // entry.
    const int dir_fd = openat(file->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return STATUS_ACCESS_DENIED;
    std::vector<directory_listing::listing_entry> named;
    // The buffer is read in place as records with 64-bit fields, so it needs their alignment.
    alignas(8) char buffer[32768];
    for (;;) {
        // Returns the bytes filled, which may hold many records; zero marks the end of the
        // directory.
        const long n = syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
        if (n < 0) {
            close(dir_fd);
            return STATUS_UNSUCCESSFUL;
        }
        if (n == 0) break;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const linux_dirent64*>(buffer + at);
            // Advanced before the filters below, so that each `continue` still moves on to the
            // next record.
            at += d->d_reclen;
            // Skipped here and added after the sort, so they lead the listing whatever the names
            // around them.
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            directory_listing::listing_entry entry;
            // The pattern is tested before named_entry, so names that do not match cost no status
            // call.
            if (!utf16_of(d->d_name, std::strlen(d->d_name), entry.name) || !matches(pattern, entry.name)) continue;
            if (named_entry(dir_fd, d->d_name, entry)) named.push_back(std::move(entry));
        }
    }
    close(dir_fd);

    // The order of the upper-cased names (then of the names, so that case variants keep a fixed
    // order), sorted by key and index rather than moving the entries about.
    std::vector<std::pair<std::u16string, std::size_t>> order(named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        order[i].first = named[i].name;
        for (char16_t& c : order[i].first) c = base::upcase(c);
        order[i].second = i;
    }
    // The names b, a and A have the keys B, A and A. The equal keys are settled by the names
    // themselves, so the result is A, a, b.
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return named[a.second].name < named[b.second].name;
    });

    struct stat here {}, root {};
    const std::string root_path = drive_root(file->drive);
    // The root is recognised by device and inode, not by its path, so it is found however the
    // directory was reached. If one of the calls fails, the directory counts as an ordinary one.
    const bool is_root = fstat(file->fd, &here) == 0 && !root_path.empty() && stat(root_path.c_str(), &root) == 0 &&
                         here.st_dev == root.st_dev && here.st_ino == root.st_ino;
    listing.entries.clear();
    if (!is_root) {
        const std::u16string path = dos_path_of(file);
        const std::size_t slash = path.rfind(u'\\');
        directory_listing::listing_entry dot;
        // The dot entries must match the pattern like other names. push_back copies `dot`, which
        // leaves it free for reuse below.
        if (!path.empty() && matches(pattern, u".") && dot_entry(path, u".", dot)) listing.entries.push_back(dot);
        if (!path.empty() && slash != std::u16string::npos && matches(pattern, u"..") &&
            dot_entry(path.substr(0, slash < 3 ? 3 : slash), u"..", dot)) {
            listing.entries.push_back(dot);
        }
    }
    listing.entries.reserve(listing.entries.size() + named.size());
    // `order` holds each index once, so no entry is moved from twice.
    for (const auto& [key, index] : order) listing.entries.push_back(std::move(named[index]));
    listing.next = 0;
    return STATUS_SUCCESS;
}

// Rounds up to a multiple of eight: 74 becomes 80, and 80 stays.
constexpr ULONG align8(ULONG v) { return (v + 7) & ~7u; }

// Copies entries from the cursor on into the caller's buffer.
NTSTATUS hand_out(directory_listing& listing, unsigned char* buffer, ULONG length, bool single, ULONG_PTR& written) {
    // Records start on 8-byte boundaries and are chained by NextEntryOffset. With a 64-byte head,
    // a name of 5 units makes a record of 74 bytes, so the second starts at 80 and the first one's
    // offset becomes 80.
    written = 0;
    ULONG previous = 0;
    bool any = false;
    while (listing.next < listing.entries.size()) {
        const directory_listing::listing_entry& e = listing.entries[listing.next];
        const ULONG at = any ? align8(static_cast<ULONG>(written)) : 0;
        const ULONG name_bytes = static_cast<ULONG>(e.name.size() * 2);
        const ULONG size = FILE_DIRECTORY_INFORMATION_HEAD + name_bytes;
        // The second test catches a 32-bit wrap of the sum. If not even the first record fits,
        // nothing is written and the cursor stays, so a call with a larger buffer gets the same
        // entry.
        if (at + size > length || at + size < at) {
            if (!any) return STATUS_BUFFER_OVERFLOW;
            break;
        }
        // The previous record is linked only once this one is known to fit, so the last record in
        // the buffer keeps an offset of zero.
        if (any) reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(buffer + previous)->NextEntryOffset = at - previous;
        std::memcpy(buffer + at, &e.head, FILE_DIRECTORY_INFORMATION_HEAD);
        auto* out = reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(buffer + at);
        out->NextEntryOffset = 0;
        out->FileNameLength = name_bytes;
        // The name is written without a terminator; FileNameLength, in bytes, is what bounds it.
        std::memcpy(buffer + at + FILE_DIRECTORY_INFORMATION_HEAD, e.name.data(), name_bytes);
        previous = at;
        // Counts up to the end of the last name, without the padding that would align a further
        // record.
        written = at + size;
        any = true;
        ++listing.next;
        if (single) break;
    }
    return STATUS_SUCCESS;
}

}  // namespace
}  // namespace velmora::platform::host

using namespace velmora::platform::host;

namespace velmora::platform::host {
namespace {

// NT dispositions (0 supersede ... 5 overwrite-if) as the host's, and what each reports.
constexpr DWORD HOST_DISPOSITION[] = {CREATE_ALWAYS, OPEN_EXISTING, CREATE_NEW, OPEN_ALWAYS, TRUNCATE_EXISTING,
                                      CREATE_ALWAYS};
// The values reported in IoStatusBlock.Information, numbered apart from the dispositions below: 1
// means "opened" here and "open" there.
constexpr ULONG FILE_SUPERSEDED = 0, FILE_OPENED = 1, FILE_CREATED = 2, FILE_OVERWRITTEN = 3;
constexpr ULONG FILE_OPEN = 1, FILE_CREATE = 2, FILE_OPEN_IF = 3;
constexpr ULONG FILE_DELETE_ON_CLOSE_OPTION = 0x1000;
// Attributes the platform takes at a creation; other bits (0x2000000 among them) are ignored.
constexpr ULONG FILE_ATTRIBUTE_VALID_FLAGS = 0x7FA7;

// A missing file always reports as created, whatever the disposition. For an existing one,
// disposition 5 gives FILE_OVERWRITTEN and 3 gives FILE_OPENED.
ULONG information_of(ULONG disposition, bool existed) {
    if (!existed) return FILE_CREATED;
    if (disposition == 0) return FILE_SUPERSEDED;
    return disposition == 4 || disposition == 5 ? FILE_OVERWRITTEN : FILE_OPENED;
}

// Makes the missing directory `path` for a directory creation; a Win32 error or 0.
DWORD make_directory(const std::u16string& path) {
    resolved_path r = resolve(path.c_str());
    if (r.error != ERROR_FILE_NOT_FOUND) return r.error;
    // Created relative to the descriptor that resolve returned, so the parent's path is not walked
    // a second time. The process umask still trims the mode.
    if (mkdirat(r.directory_fd, r.name.c_str(), 0777) != 0) return error_of_errno(errno);
    stamp_new_entry(r.directory_fd, r.name, FILE_ATTRIBUTE_DIRECTORY);
    return 0;
}

}  // namespace
}  // namespace velmora::platform::host

// Backup intent bypasses neither the share modes nor the drive roots: it only lets
// directories open, which every open here allows unless FILE_NON_DIRECTORY_FILE is given.
NTDLL_API NTSTATUS NTAPI NtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                      PIO_STATUS_BLOCK io, PLARGE_INTEGER, ULONG file_attributes, ULONG share,
                                      ULONG disposition, ULONG options, PVOID, ULONG) {
    if (handle == nullptr || attributes == nullptr || io == nullptr) return STATUS_ACCESS_VIOLATION;
    *handle = nullptr;
    const PUNICODE_STRING name = attributes->ObjectName;
    // Length counts bytes, so an odd value cannot be a whole number of UTF-16 units.
    if (name == nullptr || name->Buffer == nullptr || (name->Length & 1) != 0) return STATUS_OBJECT_NAME_INVALID;
    if (attributes->RootDirectory != nullptr) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    if ((options & FILE_DIRECTORY_FILE) && (options & FILE_NON_DIRECTORY_FILE)) return STATUS_INVALID_PARAMETER;
    // Also bounds the index into HOST_DISPOSITION, which has six elements.
    if (disposition > 5) return STATUS_INVALID_PARAMETER;
    // The dispositions left out replace or truncate contents, which has no meaning for a
    // directory.
    if ((options & FILE_DIRECTORY_FILE) && disposition != FILE_OPEN && disposition != FILE_CREATE &&
        disposition != FILE_OPEN_IF) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((access & ACCESS_SYSTEM_SECURITY) && !velmora::platform::caller_privilege_enabled(SE_SECURITY_PRIVILEGE)) {
        return STATUS_PRIVILEGE_NOT_HELD;
    }
    const std::u16string path(name->Buffer, name->Length / 2);
    if (path.compare(0, 4, u"\\??\\") != 0) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    bool made_directory = false;
    {
        resolved_path r = resolve_to_read(path.c_str());
        // A missing file may pass only for the dispositions that can create one: 0, 2, 3 and 5.
        // Any other error, such as a missing parent, ends the call here.
        if (r.error != 0 && !(r.error == ERROR_FILE_NOT_FOUND && disposition != FILE_OPEN && disposition != 4)) {
            return finish(io, status_of_error(r.error), 0);
        }
        const bool exists = r.error == 0 && r.exists;
        if (!exists && (disposition == FILE_OPEN || disposition == 4)) {
            return finish(io, STATUS_OBJECT_NAME_NOT_FOUND, 0);
        }
        const bool directory = exists && S_ISDIR(r.st.st_mode);
        // These type checks come before open_file, so a mismatch is reported with its specific
        // status and before an overwriting disposition could truncate anything.
        if (exists && (options & FILE_DIRECTORY_FILE) && !directory) return finish(io, STATUS_NOT_A_DIRECTORY, 0);
        if ((options & FILE_NON_DIRECTORY_FILE) && directory) return finish(io, STATUS_FILE_IS_A_DIRECTORY, 0);
        if (exists && disposition == FILE_CREATE) return finish(io, STATUS_OBJECT_NAME_COLLISION, 0);
        if (!exists && (options & FILE_DIRECTORY_FILE)) {
            if (DWORD error = make_directory(path); error != 0) return finish(io, status_of_error(error), 0);
            made_directory = true;
        }
    }
    open_request request;
    request.path = path.c_str();
    request.access = access;
    request.share = share;
    // The directory exists by now, so the CREATE_NEW that FILE_CREATE maps to would fail on the
    // entry just made.
    request.disposition = made_directory ? OPEN_EXISTING : HOST_DISPOSITION[disposition];
    // The mask keeps the caller's attribute bits out of the high bits, where the FILE_FLAG_ values
    // lie; delete-on-close can therefore come only from `options`. Backup semantics is what lets a
    // directory open.
    request.flags_and_attributes = (file_attributes & FILE_ATTRIBUTE_VALID_FLAGS) | FILE_FLAG_BACKUP_SEMANTICS;
    if (options & FILE_DELETE_ON_CLOSE_OPTION) request.flags_and_attributes |= FILE_FLAG_DELETE_ON_CLOSE;
    request.inherit = (attributes->Attributes & OBJ_INHERIT) != 0;
    bool existed = false;
    if (DWORD error = open_file(request, handle, &existed); error != ERROR_SUCCESS) {
        *handle = nullptr;
        return finish(io, status_of_error(error), 0);
    }
    // open_file found the new directory already there, so its `existed` cannot tell that this call
    // made it.
    return finish(io, STATUS_SUCCESS, made_directory ? FILE_CREATED : information_of(disposition, existed));
}

NTDLL_API NTSTATUS NTAPI NtOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                    PIO_STATUS_BLOCK io, ULONG share, ULONG options) {
    // Opening is creation restricted to FILE_OPEN, so a missing name fails and nothing is made.
    return NtCreateFile(handle, access, attributes, io, nullptr, 0, share, FILE_OPEN, options, nullptr, 0);
}

NTDLL_API NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                              PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                              ULONG information_class, BOOLEAN return_single_entry,
                                              PUNICODE_STRING pattern, BOOLEAN restart_scan) {
    (void)apc_context;
    // Calls turned away by the checks from here to record_pattern are not recorded, do not use up
    // an injected answer, and leave the status block and event alone.
    if (io == nullptr || buffer == nullptr) return STATUS_ACCESS_VIOLATION;
    if (apc != nullptr) return STATUS_INVALID_PARAMETER;  // synchronous handles only
    file_reference ref;
    if (NTSTATUS status = reference_file(handle, &ref.file); status != STATUS_SUCCESS) return status;
    file_object* file = ref.file;
    if (!file->directory) return STATUS_INVALID_PARAMETER;
    if (!(file->access & FILE_LIST_DIRECTORY)) return STATUS_ACCESS_DENIED;
    if (information_class != FileDirectoryInformation) return STATUS_INVALID_INFO_CLASS;
    if (length < FILE_DIRECTORY_INFORMATION_HEAD) return STATUS_INFO_LENGTH_MISMATCH;
    if (pattern != nullptr && (pattern->Length & 1) != 0) return STATUS_INVALID_PARAMETER;

    // Recorded before the injected answer is taken, so queries answered by injection count too.
    record_pattern(pattern);
    NTSTATUS status;
    ULONG_PTR written = 0;
    // An injected answer serves one query and bypasses the snapshot: none is taken and the cursor
    // does not move. The bytes are cut to `length`, but the reported count stays as injected.
    if (std::optional<injected_fault> injected = take_injected()) {
        std::memcpy(buffer, injected->bytes.data(), std::min<std::size_t>(injected->bytes.size(), length));
        status = injected->status;
        written = injected->information;
    } else {
        // Held from the snapshot to the last copied record, so concurrent queries on one handle
        // take turns and each entry goes to one of them.
        std::lock_guard lock(file->listing_mutex);
        const bool first = file->listing == nullptr;
        if (first) {
            // Only the handle's first query decides the pattern; one passed later, even with
            // restart_scan, is recorded but does not change the listing.
            std::u16string wanted = u"*";
            if (pattern != nullptr && pattern->Buffer != nullptr && pattern->Length != 0) {
                wanted.assign(pattern->Buffer, pattern->Length / 2);
            }
            auto listing = std::make_shared<directory_listing>();
            // The listing is stored only after success, so the next query after a failure attempts
            // the snapshot again.
            if (NTSTATUS s = snapshot(file, wanted, *listing); s != STATUS_SUCCESS) return finish(io, s, 0);
            file->listing = std::move(listing);
        } else if (restart_scan) {
            file->listing->next = 0;
        }
        directory_listing& listing = *file->listing;
        if (listing.next == listing.entries.size()) {
            // An empty result is "no such file" only on the query that took the snapshot. Later
            // queries find the stored listing and report "no more files", even after a restart.
            status = first && listing.entries.empty() ? STATUS_NO_SUCH_FILE : STATUS_NO_MORE_FILES;
        } else {
            status = hand_out(listing, static_cast<unsigned char*>(buffer), length, return_single_entry != FALSE,
                              written);
        }
    }
    // The status block is filled before the event is set, so a thread woken by the event finds the
    // result in place.
    finish(io, status, written);
    if (event != nullptr) NtSetEvent(event, nullptr);
    return status;
}

VELMORA_CONTROL_API std::size_t velmora_control_directory_query_count() {
    std::lock_guard lock(control_mutex());
    return recorded_patterns().size();
}

// Returns the pattern's length in units without the terminator, -1 for a query that had no
// pattern, and -2 for an index past the end. The buffer is written only if the terminator fits
// too: 5 units need room for 6. A null buffer just asks for the length.
VELMORA_CONTROL_API std::ptrdiff_t velmora_control_directory_query_pattern(std::size_t index, char16_t* buffer,
                                                                           std::size_t units) {
    std::lock_guard lock(control_mutex());
    if (index >= recorded_patterns().size()) return -2;
    const auto& p = recorded_patterns()[index];
    if (!p) return -1;
    if (buffer != nullptr && units > p->size()) {
        std::memcpy(buffer, p->data(), p->size() * 2);
        buffer[p->size()] = 0;
    }
    return static_cast<std::ptrdiff_t>(p->size());
}

VELMORA_CONTROL_API void velmora_control_inject_directory_answer(const void* bytes, std::size_t size,
                                                                 std::uint64_t information, std::uint32_t status) {
    std::lock_guard lock(control_mutex());
    injected_fault answer;
    // The bytes are copied, so the caller's buffer need not outlive this call.
    answer.bytes.assign(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + size);
    answer.information = static_cast<ULONG_PTR>(information);
    answer.status = static_cast<NTSTATUS>(status);
    // Only one answer is held: a second injection before the next query replaces the first.
    injected_answer() = std::move(answer);
}
