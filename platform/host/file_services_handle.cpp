// The host's file operations on handles: information (0x79), flush (0x97),
// byte-range locks (0xB7), final path (0xA3), and attributes and times
// (0xA9: operation 1 by name, 2 by handle). Handles come as 32-bit values,
// in the operation position or in the block; every service answers a plain
// Win32 error code (0 = success).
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

template <typename T>
T field(const void* block, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(block) + offset, sizeof value);
    return value;
}

template <typename T>
void store(void* block, size_t offset, T value) {
    std::memcpy(static_cast<char*>(block) + offset, &value, sizeof value);
}

FILETIME file_time_record(std::uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

DWORD serve_information(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_NOACCESS;
    FileReference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    FileObject* file = ref.file;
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
    FileReference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    if (!(ref.file->access & (FILE_WRITE_DATA | FILE_APPEND_DATA))) return ERROR_ACCESS_DENIED;
    if (fsync(ref.file->fd) != 0 && errno != EINVAL) return error_of_errno(errno);
    return ERROR_SUCCESS;
}

// Block: {u64 offset, u32 length low, u32 length high, u32 operation}.
DWORD serve_locks(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    FileReference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    const auto offset = field<std::uint64_t>(block, 0);
    const std::uint64_t length = field<std::uint32_t>(block, 8) | std::uint64_t{field<std::uint32_t>(block, 12)} << 32;
    const auto operation = field<std::uint32_t>(block, 16);
    if (!(ref.file->access & (FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA))) return ERROR_ACCESS_DENIED;
    return lock_range(ref.file, offset, length, operation);
}

// Block: {u64 buffer, u32 size in units, u32 flags, u32 answer (units with the terminator), u32 0}.
DWORD serve_final_path(ULONG_PTR, ULONG_PTR handle, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    FileReference ref;
    if (DWORD error = file_of_host_handle(handle, &ref.file)) return error;
    const auto buffer = field<std::uint64_t>(block, 0);
    const auto size = field<std::uint32_t>(block, 8);
    const auto flags = field<std::uint32_t>(block, 12);
    std::u16string path = dos_path_of(ref.file);
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    std::u16string answer = (flags & VOLUME_NAME_NONE) ? path.substr(2) : u"\\\\?\\" + path;
    const auto needed = static_cast<std::uint32_t>(answer.size() + 1);
    store<std::uint32_t>(block, 16, needed);
    if (needed <= size && buffer != 0) {
        std::memcpy(reinterpret_cast<void*>(buffer), answer.c_str(), needed * sizeof(char16_t));
    }
    return ERROR_SUCCESS;
}

// Operation 1, block {u32 attributes, u32 0, u64 path}: attributes by name.
// Operation 2, block {u32 handle, u32 0, u64 creation, u64 last access, u64 last write}:
// times by handle, where 0 (or all bits set) leaves a time as it is.
DWORD serve_set_information(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    if (operation == 1) {
        const auto attributes = field<std::uint32_t>(block, 0);
        const auto path = field<std::uint64_t>(block, 8);
        if (path == 0) return ERROR_INVALID_PARAMETER;
        Resolved r = resolve(reinterpret_cast<const char16_t*>(path));
        if (r.error != 0) return r.error;
        return store_attributes(r, attributes);
    }
    if (operation != 2) return ERROR_INVALID_FUNCTION;
    FileReference ref;
    if (DWORD error = file_of_host_handle(field<std::uint32_t>(block, 0), &ref.file)) return error;
    FileObject* file = ref.file;
    if (!(file->access & FILE_WRITE_ATTRIBUTES)) return ERROR_ACCESS_DENIED;
    const auto created = field<std::uint64_t>(block, 8);
    const auto accessed = field<std::uint64_t>(block, 16);
    const auto written = field<std::uint64_t>(block, 24);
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
    register_service(0x79, serve_information);
    register_service(0x97, serve_flush);
    register_service(0xB7, serve_locks);
    register_service(0xA3, serve_final_path);
    register_service(0xA9, serve_set_information);
}

}  // namespace
}  // namespace velmora::platform::host
