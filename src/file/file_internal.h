// Helpers shared by the file families: the name prologue, the host's file
// services and their blocks, handle checks, and the copy engine.
#pragma once

#include <cstring>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/types.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "path/path.h"

namespace velmora::file {

// Units of the fixed buffers names are converted into, and of a block's path field.
inline constexpr DWORD PATH_UNITS = path::PATH_BUFFER_UNITS;

// The host's file services.
inline constexpr ULONG_PTR SERVICE_DELETE_FILE = 0x78;
inline constexpr ULONG_PTR SERVICE_FILE_INFORMATION = 0x79;
inline constexpr ULONG_PTR SERVICE_CREATE_DIRECTORY = 0x7E;
inline constexpr ULONG_PTR SERVICE_MOVE_FILE = 0x95;
inline constexpr ULONG_PTR SERVICE_REMOVE_DIRECTORY = 0x96;
inline constexpr ULONG_PTR SERVICE_FLUSH = 0x97;
inline constexpr ULONG_PTR SERVICE_SYMBOLIC_LINK = 0x98;
inline constexpr ULONG_PTR SERVICE_HANDLE_QUERY = 0x9A;
inline constexpr ULONG_PTR SERVICE_CONSOLE_ACCESS = 0x9E;
inline constexpr ULONG_PTR SERVICE_FINAL_PATH = 0xA3;
inline constexpr ULONG_PTR SERVICE_SET_FILE_INFORMATION = 0xA9;
inline constexpr ULONG_PTR SERVICE_HARD_LINK = 0xAB;
inline constexpr ULONG_PTR SERVICE_BYTE_RANGE_LOCK = 0xB7;
inline constexpr ULONG_PTR SERVICE_HOST_IO = 0xC0;
inline constexpr ULONG_PTR PATH_QUERY_ATTRIBUTES = 4;
inline constexpr ULONG_PTR PATH_QUERY_ATTRIBUTE_DATA = 5;
inline constexpr ULONG_PTR SET_ATTRIBUTES_BY_NAME = 1;
inline constexpr ULONG_PTR SET_TIMES_BY_HANDLE = 2;

// The name prologue of every operation on names; a null or empty name fails with 3 there.
using path::convert_name;

// Drops trailing backslashes while the path is longer than three units ("C:\" stays).
inline DWORD trim_trailing_backslashes(WCHAR* path, DWORD length) {
    while (length > 3 && path[length - 1] == u'\\') path[--length] = 0;
    return length;
}

// A block of two path fields of 260 units, each NUL-terminated.
struct two_paths {
    WCHAR units[2 * PATH_UNITS];
    void set(DWORD index, const WCHAR* path, DWORD length) {
        std::memcpy(units + index * PATH_UNITS, path, length * sizeof(WCHAR));
        units[index * PATH_UNITS + length] = 0;
    }
};

// A host call on a full path answering a plain error code: TRUE on 0, else the code as the last error.
inline BOOL host_path_call(ULONG_PTR service, ULONG_PTR operation, WCHAR* path) {
    return frame::host_error(host::call(service, operation, path)) ? TRUE : FALSE;
}

// The host's attribute query of a full path (attribute-or-error).
inline DWORD host_attributes(const WCHAR* full) {
    return host::call(host::SERVICE_PATH_QUERY, PATH_QUERY_ATTRIBUTES, const_cast<WCHAR*>(full));
}

// The host's attribute change of a full path (service 0xA9, operation 1,
// block {u32 attributes, u32 0, u64 full path}): a plain error code.
inline DWORD host_set_attributes(const WCHAR* full, DWORD attributes) {
    unsigned char block[16] = {};
    const auto path = reinterpret_cast<std::uint64_t>(full);
    std::memcpy(block, &attributes, 4);
    std::memcpy(block + 8, &path, 8);
    return host::call(SERVICE_SET_FILE_INFORMATION, SET_ATTRIBUTES_BY_NAME, block);
}

// Handles given to the host in the operation position must fit in 32 bits.
inline bool fits_host(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle) <= 0xFFFFFFFFu; }

// Handle kinds by bit pattern.
inline constexpr ULONG_PTR HANDLE_KIND_MASK = 0xFFFFFFFFF0000003;
inline bool is_console_handle(HANDLE h) { return (reinterpret_cast<ULONG_PTR>(h) & HANDLE_KIND_MASK) == 0x40000003; }
inline bool is_host_io_handle(HANDLE h) { return (reinterpret_cast<ULONG_PTR>(h) & HANDLE_KIND_MASK) == 0x50000003; }

// By-handle information from the host (service 0x79, operation = handle): TRUE,
// or FALSE with the last error (6 for a handle too wide for the host).
inline BOOL host_file_information(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    if (!fits_host(h)) return frame::fail_with(ERROR_INVALID_HANDLE);
    return frame::host_error(host::call(SERVICE_FILE_INFORMATION, reinterpret_cast<ULONG_PTR>(h), info)) ? TRUE
                                                                                                         : FALSE;
}

// The host's change of a file's times by handle (service 0xA9, operation 2,
// block {u32 handle, u32 0, u64 creation, u64 last access, u64 last write},
// where 0 leaves a time alone): a plain error code, 6 for a handle too wide.
inline DWORD host_set_times(HANDLE h, const FILETIME* creation, const FILETIME* last_access,
                            const FILETIME* last_write) {
    if (!fits_host(h)) return ERROR_INVALID_HANDLE;
    unsigned char block[32] = {};
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(h));
    std::memcpy(block, &handle, 4);
    if (creation != nullptr) std::memcpy(block + 8, creation, 8);
    if (last_access != nullptr) std::memcpy(block + 16, last_access, 8);
    if (last_write != nullptr) std::memcpy(block + 24, last_write, 8);
    return host::call(SERVICE_SET_FILE_INFORMATION, SET_TIMES_BY_HANDLE, block);
}

// The copy engine of CopyFileW, CopyFileExW, CopyFile2 and MoveFileWithProgressW.
struct copy_request {
    const WCHAR* source = nullptr;
    const WCHAR* destination = nullptr;
    bool fail_if_exists = false;
    bool copy_attributes = false;
    LPPROGRESS_ROUTINE progress = nullptr;
    void* context = nullptr;
    const BOOL* cancel = nullptr;
};

// TRUE on success; the last error is the copy's result either way (0 on success).
BOOL copy_file(const copy_request& request);

}  // namespace velmora::file
