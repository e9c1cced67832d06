// The host's drives: each drive letter maps to a real Linux directory, and DOS
// paths resolve inside it, without case, never leaving it.
//
// Resolution walks the path one component at a time from the drive root:
//  - a component matches the entry of the same name, else the entries equal to
//    it under simple upper-case folding; among several such entries the one
//    whose UTF-8 name is smallest in byte order wins, so the choice never
//    depends on the order the directory lists them in;
//  - ".." never climbs above the drive root;
//  - a symbolic link is followed by reading its target: a relative target goes
//    on from the link's directory, an absolute one from the drive root, and
//    the target's components resolve by the same rules (40 links at most).
// Where the kernel has openat2 a path is first tried as written: its directory
// opened in one call confined to the root with no link allowed on the way, its
// last component looked up there. That answer is what the walk would give,
// since an exact name always wins; anything else (a name in another case, a
// link, ".", "..", a missing or invalid name) takes the walk.
// The result names its last directory by a real, link-free path under the
// root, which open_resolved opens with openat2(RESOLVE_IN_ROOT) where the
// kernel has it, or with an equivalent walk of O_NOFOLLOW opens otherwise, so
// a link swapped in after resolution cannot lead outside either.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "base/types.h"

namespace velmora::platform::host {

inline constexpr DWORD ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD ATTRIBUTE_ARCHIVE = 0x20;

// Maps `letter` (A-Z, either case) to the absolute `directory`, which is not
// created: while it is missing the drive is not ready (ERROR_NOT_READY), and
// it is looked for again at each use. A null directory unmaps the drive.
// False for a bad letter, a relative directory or one that is not a
// directory. The root is opened on the drive's first use; a C: then gets the
// system directory windows\system32 when it lacks it.
bool set_drive_root(char letter, const char* directory);

// Maps drive C back to its default, the user's data directory
// ($XDG_DATA_HOME/velmora/c, else ~/.local/share/velmora/c), made on first use.
// That is C: for every program unless VELMORA_DRIVE_C chose another.
void use_default_drive_c();

// The Linux directory of a drive's open root, or "" when it is not mapped or
// not ready (a first use: the root is opened, the default C: made).
std::string drive_root(char letter);

// The directory a drive is mapped to, whether it is there or not ("" when
// the drive is not mapped); for the default C:, the data directory it is or
// will be. Nothing is opened or made.
std::string drive_directory(char letter);

struct drive_root_entry;  // a mapped drive's root, shared by the resolutions holding it

// A resolved DOS path. The target is `name` in the directory `directory_fd`,
// or that directory itself when `name` is empty (a drive root, or a path
// ending in "..").
struct resolved_path {
    DWORD error = 0;           // 0; 2 the last component is missing; 3 a directory on the way is
                               // missing or not a directory, or the drive is not mapped;
                               // 21 the drive's directory is missing; 123 an invalid name; 50 a form the host does not serve (UNC,
                               // devices); 1921 too many symbolic links
    int root_fd = -1;          // the drive root, O_PATH (open while this lives; not to be closed)
    int directory_fd = -1;     // the directory holding the target, O_PATH (owned unless directory_shared)
    std::string root;          // Linux path of the drive root
    std::string directory;     // real path of that directory under the root ("" for the root)
    std::string name;          // the existing entry's real name, or the name as given (UTF-8)
    bool exists = false;
    bool trailing_separator = false;  // the DOS path ended with '\'
    struct stat st {};         // the target's status (links followed) when it exists
    bool has_birth_time = false;  // the file system gave the target's birth time with st
    struct timespec birth_time {};
    drive_root_entry* root_hold = nullptr;  // keeps root_fd open
    bool directory_shared = false;   // directory_fd is lent by the resolver (resolve_to_read)

    resolved_path() = default;
    resolved_path(const resolved_path&) = delete;
    resolved_path& operator=(const resolved_path&) = delete;
    resolved_path(resolved_path&& other) noexcept;
    resolved_path& operator=(resolved_path&& other) noexcept;
    ~resolved_path();

    // Path of the target relative to the root ("." for the root itself).
    std::string relative_path() const;
    // Absolute Linux path of the target.
    std::string linux_path() const;
};

// Resolves a full DOS path: "X:\dir\name", "X:" for the root, or the same after
// "\\?\", "\\.\" or "\??\". Missing components are reported, not created.
resolved_path resolve(const char16_t* dos_path);

// The same for a caller that only reads through the result on this thread and
// neither closes nor keeps its directory_fd, which may then be lent from the
// drive root or from a directory the resolver keeps for the thread (checked
// against the path at every use), saving an open and a close.
resolved_path resolve_to_read(const char16_t* dos_path);

// The Linux path a full DOS path maps to: the resolved path where the
// resolution reaches the target's directory, else the drive's directory and
// the remaining components as written; "" for no drive path or an unmapped
// drive. For showing, not opening: the tree may change before any use.
std::string host_path(const char16_t* dos_path);

// Opens the resolved target with open(2) flags and mode, confined to the drive
// root. Returns the descriptor, or -1 with errno set.
int open_resolved(const resolved_path& resolved, int flags, unsigned mode = 0);

// Lets tests take the component walk that serves kernels without openat2, for
// resolving as well as opening.
void use_openat2(bool enabled);

// Whether an inode's change time is settled: old enough that a change made
// from now on cannot carry the same time, even where the file system takes its
// times from a clock that ticks coarsely, on a file system known to change
// that time on every rename, removal and xattr change (ext4, xfs, btrfs,
// tmpfs; note_file_system learns a device's type from a descriptor on it). So
// while an inode still shows a settled time nothing has changed it; caches of
// what a change would alter (the directory a name leads to, the attribute
// record) rely on that.
void note_file_system(int fd);
bool change_time_settled(dev_t device, const struct timespec& changed);

// The status statx gave, as a struct stat.
void stat_of_statx(const struct statx& sx, struct stat& st);

// The attribute word of an entry: directory 0x10, otherwise archive 0x20;
// read-only 0x1 for a file without the owner's write permission; hidden 0x2 for
// a name beginning with '.'.
DWORD attributes_of(const struct stat& st, const std::string& name);

// The answer of the attribute query (SERVICE_PATH_QUERY, PATH_QUERY_ATTRIBUTES) for a full DOS
// path: the attribute word, or a Win32 error as 0x8007xxxx.
DWORD query_attributes(const char16_t* path);

// UTF-16 to UTF-8 and back, refusing ill-formed text (an unpaired surrogate, a byte sequence
// that is not UTF-8): no such name reaches or comes from the host's file system.
bool utf8_of(const char16_t* text, size_t units, std::string& out);
bool utf16_of(const char* text, size_t bytes, std::u16string& out);

// A Win32 error as an attribute-or-error host result (0x8007xxxx).
// The type (DRIVE_*) of the drive whose root "X:\\" is given: platform/host/drive_space.cpp.
DWORD query_drive_type(const char16_t* root);

constexpr DWORD host_error_result(DWORD error) { return 0x80070000u | (error & 0xFFFF); }

}  // namespace velmora::platform::host
