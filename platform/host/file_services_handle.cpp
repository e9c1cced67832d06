// The host's file operations on handles: information, flush, byte-range
// locks, final path, and attributes (by name) and times (by handle). Handles
// come as 32-bit values, in the operation position or in the block; every
// service answers a plain Win32 error code (0 = success).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

// Splits a 64-bit time into its halves, low first: 0x0123456789ABCDEF gives 0x89ABCDEF and
// 0x01234567.
FILETIME file_time_record(std::uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

DWORD serve_information(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_NOACCESS;
    file_reference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    file_object* file = ref.file;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return error_of_errno(errno);
    const std::u16string dos_path = dos_path_of(file);
    std::string name;
    const size_t slash = dos_path.rfind(u'\\');
    if (slash != std::u16string::npos) utf8_of(dos_path.data() + slash + 1, dos_path.size() - slash - 1, name);
    BY_HANDLE_FILE_INFORMATION info{};
    info.dwFileAttributes = dos_attributes(file->fd, st, name);
    info.ftCreationTime = file_time_record(creation_time(file->fd, st));
    info.ftLastAccessTime = file_time_record(file_time_of(st.st_atim));
    info.ftLastWriteTime = file_time_record(file_time_of(st.st_mtim));
    info.dwVolumeSerialNumber = volume_serial_of(st);
    const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const std::uint64_t index = static_cast<std::uint64_t>(st.st_ino);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index);
    std::memcpy(block, &info, sizeof info);
    return ERROR_SUCCESS;
}

DWORD serve_flush(ULONG_PTR, ULONG_PTR handle, void*) {
    file_reference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    if (!(ref.file->access & (FILE_WRITE_DATA | FILE_APPEND_DATA))) return ERROR_ACCESS_DENIED;
    if (fsync(ref.file->fd) != 0 && errno != EINVAL) return error_of_errno(errno);
    return ERROR_SUCCESS;
}

DWORD serve_locks(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    file_reference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    const auto request = read_block<services::byte_range_lock_block>(block);
    const std::uint64_t length = request.length_low | std::uint64_t{request.length_high} << 32;
    if (!(ref.file->access & (FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA))) return ERROR_ACCESS_DENIED;
    return lock_range(ref.file, request.offset, length, request.operation);
}

DWORD serve_final_path(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    file_reference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    auto request = read_block<services::final_path_block>(block);
    std::u16string path = dos_path_of(ref.file);
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    std::u16string answer = (request.flags & VOLUME_NAME_NONE) ? path.substr(2) : u"\\\\?\\" + path;
    request.answer = static_cast<std::uint32_t>(answer.size() + 1);
    write_block(block, request);
    if (request.answer <= request.size && request.buffer != 0) {
        std::memcpy(reinterpret_cast<void*>(request.buffer), answer.c_str(), request.answer * sizeof(char16_t));
    }
    return ERROR_SUCCESS;
}

// Times by handle: a time of 0 (or all bits set) is left as it is.
DWORD serve_set_information(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    if (operation == services::SET_ATTRIBUTES_BY_NAME) {
        const auto request = read_block<services::set_attributes_block>(block);
        if (request.path == 0) return ERROR_INVALID_PARAMETER;
        resolved_path r = resolve(reinterpret_cast<const char16_t*>(request.path));
        if (r.error != 0) return r.error;
        return store_attributes(r, request.attributes);
    }
    if (operation != services::SET_TIMES_BY_HANDLE) return ERROR_INVALID_FUNCTION;
    const auto request = read_block<services::set_times_block>(block);
    file_reference ref;
    if (DWORD error = file_of_host_handle(request.handle, &ref.file)) return error;
    file_object* file = ref.file;
    if (!(file->access & FILE_WRITE_ATTRIBUTES)) return ERROR_ACCESS_DENIED;
    const std::uint64_t created = request.creation;
    const std::uint64_t accessed = request.last_access;
    const std::uint64_t written = request.last_write;
    auto given = [](std::uint64_t t) { return t != 0 && t != ~std::uint64_t{0}; };
    struct timespec times[2];
    times[0] = given(accessed) ? timespec_of(accessed) : timespec{0, UTIME_OMIT};
    times[1] = given(written) ? timespec_of(written) : timespec{0, UTIME_OMIT};
    if ((given(accessed) || given(written)) && futimens(file->fd, times) != 0) return error_of_errno(errno);
    if (given(created)) {
        struct stat st {};
        if (fstat(file->fd, &st) != 0) return error_of_errno(errno);
        return store_creation_time(file->fd, st, created);
    }
    return ERROR_SUCCESS;
}

VELMORA_SETUP(SETUP_SERVICES) void register_handle_services() {
    register_service(services::SERVICE_FILE_INFORMATION, serve_information);
    register_service(services::SERVICE_FLUSH, serve_flush);
    register_service(services::SERVICE_BYTE_RANGE_LOCK, serve_locks);
    register_service(services::SERVICE_FINAL_PATH, serve_final_path);
    register_service(services::SERVICE_SET_FILE_INFORMATION, serve_set_information);
}

}  // namespace
}  // namespace velmora::platform::host
