// Helpers shared by the file families: the name prologue, the host's file
// services called by name, handle checks, and the copy engine.
#pragma once

#include <cstring>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/handle_kind.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/types.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "path/path.h"

namespace velmora::file {

// Units of the fixed buffers names are converted into, and of a block's path field.
inline constexpr DWORD PATH_UNITS = path::PATH_BUFFER_UNITS;
static_assert(PATH_UNITS == host::HOST_PATH_UNITS);

// The name prologue of every operation on names; a null or empty name fails with 3 there.
using path::convert_name;

// Drops trailing backslashes while the path is longer than three units ("C:\" stays).
inline DWORD trim_trailing_backslashes(WCHAR* path, DWORD length) {
    while (length > 3 && path[length - 1] == u'\\') path[--length] = 0;
    return length;
}

// Copies `length` units of `path` into a block's path field and ends it there.
inline void set_path_field(WCHAR (&field)[host::HOST_PATH_UNITS], const WCHAR* path, DWORD length) {
    std::memcpy(field, path, length * sizeof(WCHAR));
    field[length] = 0;
}

// A block of two full paths of `*_length` units each.
inline host::two_path_block two_paths(const WCHAR* first, DWORD first_length, const WCHAR* second,
                                      DWORD second_length) {
    host::two_path_block block;
    set_path_field(block.first, first, first_length);
    set_path_field(block.second, second, second_length);
    return block;
}

// A host call on a full path answering a plain error code: TRUE on 0, else the code as the last error.
inline BOOL host_path_call(ULONG_PTR service, ULONG_PTR operation, WCHAR* path) {
    return frame::host_error(host::call(service, operation, path)) ? TRUE : FALSE;
}

// The host's attribute change of a full path: a plain error code.
inline DWORD host_set_attributes(const WCHAR* full, DWORD attributes) {
    host::set_attributes_block block{};
    block.attributes = attributes;
    block.path = reinterpret_cast<std::uint64_t>(full);
    return host::call(host::SERVICE_SET_FILE_INFORMATION, host::SET_ATTRIBUTES_BY_NAME, &block);
}

// Handles given to the host in the operation position must fit in 32 bits.
inline bool fits_host(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle) <= 0xFFFFFFFFu; }

// By-handle information from the host: TRUE, or FALSE with the last error
// (ERROR_INVALID_HANDLE for a handle too wide for the host).
inline BOOL host_file_information(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    if (!fits_host(h)) return frame::fail_with(ERROR_INVALID_HANDLE);
    return frame::host_error(host::call(host::SERVICE_FILE_INFORMATION, reinterpret_cast<ULONG_PTR>(h), info)) ? TRUE
                                                                                                         : FALSE;
}

// The host's change of a file's times by handle, where a null time is left
// alone: a plain error code, ERROR_INVALID_HANDLE for a handle too wide.
inline DWORD host_set_times(HANDLE h, const FILETIME* creation, const FILETIME* last_access,
                            const FILETIME* last_write) {
    if (!fits_host(h)) return ERROR_INVALID_HANDLE;
    auto time = [](const FILETIME* t) {
        return t == nullptr ? std::uint64_t{0} : t->dwLowDateTime | std::uint64_t{t->dwHighDateTime} << 32;
    };
    host::set_times_block block{};
    block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(h));
    block.creation = time(creation);
    block.last_access = time(last_access);
    block.last_write = time(last_write);
    return host::call(host::SERVICE_SET_FILE_INFORMATION, host::SET_TIMES_BY_HANDLE, &block);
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
