// The host's open files (file_object.cpp): file objects with their share modes
// and byte-range locks, the opens that give out native handles to them, and
// the references that calls through those handles hold.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/types.h"
#include "platform/native/objects.h"

namespace velmora::platform::host {

struct byte_range_lock {
    std::uint64_t offset;
    std::uint64_t length;
    bool shared;
};

struct directory_listing;  // a directory query's snapshot and cursor (directory_file.cpp)

// A file, directory opened with backup semantics, or volume object.
struct file_object {
    object_header header;  // first: the object manager frees through it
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
    std::vector<byte_range_lock> locks;  // held through this object, as the caller took them
    std::mutex listing_mutex;
    std::shared_ptr<directory_listing> listing;  // from the first directory query on
};

// An open request of CreateFileW (or the native opens), on a full DOS path.
struct open_request {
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
DWORD open_file(const open_request& request, HANDLE* handle, bool* existed);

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
DWORD open_null_device(const open_request& request, HANDLE* handle);

// The file object behind a native handle, with a reference (release_file).
// STATUS_INVALID_HANDLE or STATUS_OBJECT_TYPE_MISMATCH when it is none.
NTSTATUS reference_file(HANDLE handle, file_object** file);
void release_file(file_object* file);

// The same from the 32-bit handle of a host call's operation or block; a Win32 error or 0.
DWORD file_of_host_handle(ULONG_PTR handle, file_object** file);

// Holds a file object reference for a scope.
struct file_reference {
    file_object* file = nullptr;
    file_reference() = default;
    file_reference(const file_reference&) = delete;
    file_reference& operator=(const file_reference&) = delete;
    ~file_reference() {
        if (file != nullptr) release_file(file);
    }
};

// Why the open files of an inode refuse a delete or rename: 32 when one of
// them was opened without delete sharing, else 0.
DWORD check_delete_sharing(const struct stat& st);

// The byte-range lock request of SERVICE_BYTE_RANGE_LOCK; a Win32 error or 0.
DWORD lock_range(file_object* file, std::uint64_t offset, std::uint64_t length, DWORD operation);

// Whether a read (`write` false) or write of a range through `file` meets a
// byte-range lock held through another object; 33 when it does.
DWORD check_locked_range(file_object* file, std::uint64_t offset, std::uint64_t length, bool write);

// The DOS path ("X:\dir\name") of an open file now, or "" when it has none.
std::u16string dos_path_of(const file_object* file);

}  // namespace velmora::platform::host
