// What the host keeps about files beyond what Linux keeps: DOS attributes and
// creation times, and the conversions of Linux times and errors. The open
// files themselves are in file_object.h.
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
DWORD dos_attributes(const resolved_path& r);

// Stores `attributes` (SETTABLE_ATTRIBUTES only; FILE_ATTRIBUTE_NORMAL or 0
// clears them) and keeps the owner's write permission in step. A Win32 error or 0.
// The resolved form works on the entry in the resolution's directory without
// following a link, and gives 2 when that entry is no longer the resolved file.
DWORD store_attributes(int fd, const struct stat& st, DWORD attributes);
DWORD store_attributes(const resolved_path& r, DWORD attributes);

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
void fill_attribute_data(const resolved_path& r, WIN32_FILE_ATTRIBUTE_DATA* data);

// Answers PATH_QUERY_ATTRIBUTE_DATA (block attribute_data_block): attribute-or-error.
DWORD query_attribute_data(const void* block);

// A volume serial number for the file system of `st`, stable for the process.
DWORD volume_serial_of(const struct stat& st);

// ---------------------------------------------------------------------------
// Failure injection for tests (file_control.cpp).

// The error an injected write failure gives, or 0 to let the write go on.
DWORD injected_write_failure();

}  // namespace velmora::platform::host
