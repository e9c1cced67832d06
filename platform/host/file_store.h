// What the host keeps about files beyond what Linux keeps: DOS attributes and
// creation times, the conversions of Linux times and errors, and the open
// files with their share modes and byte-range locks.
//
// DOS attributes and a set creation time live in one xattr, "user.velmora.dos",
// of 16 bytes: u32 flags (bit 0 attributes valid, bit 1 creation time valid),
// u32 attributes, u64 creation file time. Where the file system refuses user
// xattrs they live in a process-wide side table by device and inode instead.
// A file without a record has the attributes drives.h's attributes_of gives.
// Read-only is enforced here, not by Linux permissions (tests run as root):
// opens for writing, deletes and replacing renames of read-only files fail
// with 5; the owner's write permission is kept in step for Linux users.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_records.h"
#include "base/records.h"
#include "base/types.h"
#include "platform/host/drives.h"
#include "platform/native/objects.h"

namespace velmora::platform::host {

// Attributes a caller may set; the rest are the host's to report.
inline constexpr DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                             FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Linux time to a file time (100 ns since 1601) and back.
std::uint64_t file_time_of(const struct timespec& t);
struct timespec timespec_of(std::uint64_t file_time);
std::uint64_t now_file_time();

// A Linux errno as the Win32 error the platform gives for it.
DWORD error_of_errno(int error);

// The attribute word of the file open as `fd` (O_PATH will do); `st` is its
// status and `name` its last component.
DWORD dos_attributes(int fd, const struct stat& st, const std::string& name);
DWORD dos_attributes(const Resolved& r);

// Stores `attributes` (SETTABLE_ATTRIBUTES only; FILE_ATTRIBUTE_NORMAL or 0
// clears them) and keeps the owner's write permission in step. A Win32 error or 0.
// The resolved form works on the entry in the resolution's directory without
// following a link, and gives 2 when that entry is no longer the resolved file.
DWORD store_attributes(int fd, const struct stat& st, DWORD attributes);
DWORD store_attributes(const Resolved& r, DWORD attributes);

// The creation time: a stored one, else the file system's birth time, else the
// older of the change and modification times.
std::uint64_t creation_time(int fd, const struct stat& st);
DWORD store_creation_time(int fd, const struct stat& st, std::uint64_t file_time);

// Gives a file the host just made its first record: `attributes` and, where the
// file system keeps no birth time, the current time as its creation time. The
// entry form opens `name` in `directory_fd` without following a link.
void stamp_new_file(int fd, DWORD attributes);
void stamp_new_entry(int directory_fd, const std::string& name, DWORD attributes);

// Lets tests read records the way kernels without getxattrat need: by the
// entry opened beside the resolution's directory rather than by one call there.
void use_getxattrat(bool enabled);

// Forgets a side-table record of a removed inode (no-op for xattr records).
void forget_record(const struct stat& st);

// The 36-byte attribute data of an entry.
void fill_attribute_data(const Resolved& r, WIN32_FILE_ATTRIBUTE_DATA* data);

// Answers service 0x39 operation 5: block {u64 path*, u64 data*}; attribute-or-error.
DWORD query_attribute_data(const void* block);

// A volume serial number for the file system of `st`, stable for the process.
DWORD volume_serial_of(const struct stat& st);

// ---------------------------------------------------------------------------
// Open files.

struct ByteRangeLock {
    std::uint64_t offset;
    std::uint64_t length;
    bool shared;
};

struct DirectoryListing;  // a directory query's snapshot and cursor (directory_file.cpp)

// A file, directory opened with backup semantics, or volume object.
struct FileObject {
    ObjectHeader header;  // first: the object manager frees through it
    int fd = -1;
    char drive = 0;        // drive letter it was opened on
    ACCESS_MASK access = 0;  // granted, generic rights mapped
    DWORD share = 0;
    DWORD flags = 0;         // FILE_FLAG_* of the open
    bool directory = false;
    bool append_only = false;
    std::atomic<bool> delete_on_close{false};
    int parent_fd = -1;  // delete on close: the directory it was opened in (O_PATH)...
    std::string name;    // ...and its name there
    dev_t device = 0;
    ino_t inode = 0;
    std::atomic<std::uint64_t> position{0};
    std::mutex locks_mutex;
    std::vector<ByteRangeLock> locks;  // held through this object, as the caller took them
    std::mutex listing_mutex;
    std::shared_ptr<DirectoryListing> listing;  // from the first directory query on
};

// An open request of CreateFileW (or the native opens), on a full DOS path.
struct OpenRequest {
    const char16_t* path = nullptr;
    ACCESS_MASK access = 0;  // generic rights allowed
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags_and_attributes = 0;
    bool inherit = false;
};

// Opens or creates the file of `request` and gives out a native handle to it.
// Returns 0 with *handle set, *existed telling whether the file was there, or
// the Win32 error of the failure.
DWORD open_file(const OpenRequest& request, HANDLE* handle, bool* existed);

// Gives out a native handle to a file the host made itself (the copy engine's
// side files): `fd`, open for reading and writing in the directory of the
// full DOS path `path`, granted `access` (generic rights allowed) and sharing
// `share`. A non-empty `name` is the file's name in `directory_fd`, under
// which its last close deletes it unless delete_on_close is cleared first.
// Takes `fd` in every case. 0 or a Win32 error.
DWORD publish_file(int fd, const char16_t* path, ACCESS_MASK access, DWORD share, int directory_fd,
                   const std::string& name, HANDLE* handle);

// Opens the null device for `request` (its path aside): reads end at once,
// writes are dropped. It belongs to no drive, so it shares with every open.
// 0 with *handle set, or the Win32 error.
DWORD open_null_device(const OpenRequest& request, HANDLE* handle);

// The file object behind a native handle, with a reference (release_file).
// STATUS_INVALID_HANDLE or STATUS_OBJECT_TYPE_MISMATCH when it is none.
NTSTATUS reference_file(HANDLE handle, FileObject** file);
void release_file(FileObject* file);

// The same from the 32-bit handle of a host call's operation or block; a Win32 error or 0.
DWORD file_of_host_handle(ULONG_PTR handle, FileObject** file);

// Holds a file object reference for a scope.
struct FileReference {
    FileObject* file = nullptr;
    FileReference() = default;
    FileReference(const FileReference&) = delete;
    FileReference& operator=(const FileReference&) = delete;
    ~FileReference() {
        if (file != nullptr) release_file(file);
    }
};

// Why the open files of an inode refuse a delete or rename: 32 when one of
// them was opened without delete sharing, else 0.
DWORD check_delete_sharing(const struct stat& st);

// The byte-range lock request of service 0xB7; a Win32 error or 0.
DWORD lock_range(FileObject* file, std::uint64_t offset, std::uint64_t length, DWORD operation);

// Whether a read (`write` false) or write of a range through `file` meets a
// byte-range lock held through another object; 33 when it does.
DWORD check_locked_range(FileObject* file, std::uint64_t offset, std::uint64_t length, bool write);

// The DOS path ("X:\dir\name") of an open file now, or "" when it has none.
std::u16string dos_path_of(const FileObject* file);

// ---------------------------------------------------------------------------
// Failure injection for tests (file_control.cpp).

// The error an injected write failure gives, or 0 to let the write go on.
DWORD injected_write_failure();

}  // namespace velmora::platform::host
