// NtQueryInformationFile and NtSetInformationFile over the host's file
// objects: basic, standard and position information to query; position and
// end of file to set.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_records.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/native/section.h"

namespace {

using velmora::platform::host::file_object;
using velmora::platform::host::file_reference;

// Answers file queries and changes by turning the handle into a host file object and working on
// its descriptor or its own fields. Both entry points resolve the handle first, then check the
// buffer pointer, and inside each class the length, before they touch the file. Size, times and
// links come from fstat, while the position and the delete flag live in the file object. Host
// errors pass through the errno mapping, and results go out through one helper that fills the
// status block. That helper is reached only on success, so a failed call leaves the caller's
// status block as it was.
NTSTATUS status_of_errno(int error) {
    switch (error) {
    case EBADF: return STATUS_INVALID_HANDLE;
    case EINVAL: return STATUS_INVALID_PARAMETER;
    case EACCES:
    case EPERM: return STATUS_ACCESS_DENIED;
    case ENOSPC: return static_cast<NTSTATUS>(0xC000007F);  // STATUS_DISK_FULL
    case EFBIG: return static_cast<NTSTATUS>(0xC0000904);   // STATUS_FILE_TOO_LARGE
    default: return STATUS_UNSUCCESSFUL;
    }
}

// A view of the file must keep every page its section covers.
bool cuts_mapped_view(const file_object* file, std::uint64_t size) {
    struct stat st {};
    // Only a real shrink can cut a view: for a file of 10000 bytes, a new size of 10000 or 12000
    // stops here and 4096 goes on to the section check. A failed fstat also gives false, which
    // leaves the error to the ftruncate that follows in the caller.
    if (fstat(file->fd, &st) != 0 || size >= static_cast<std::uint64_t>(st.st_size)) return false;
    // Device and inode identify the file itself, so a view made through another handle or path to
    // it can be matched too.
    return velmora::platform::user_mapped_beyond(st.st_dev, st.st_ino, size);
}

LARGE_INTEGER large(std::uint64_t v) {
    LARGE_INTEGER out;
    out.QuadPart = static_cast<LONGLONG>(v);
    return out;
}

NTSTATUS finish(PIO_STATUS_BLOCK io, NTSTATUS status, ULONG_PTR information) {
    // The status block is optional here; the returned status is the same with or without it.
    if (io != nullptr) {
        io->Status = status;
        io->Information = information;
    }
    return status;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI NtQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                                ULONG information_class) {
    file_reference ref;
    if (NTSTATUS status = velmora::platform::host::reference_file(handle, &ref.file); status != STATUS_SUCCESS) {
        return status;
    }
    file_object* file = ref.file;
    if (information == nullptr) return STATUS_INVALID_PARAMETER;
    struct stat st {};
    switch (information_class) {
    case FileBasicInformation: {
        // A longer buffer is accepted; only the structure's size is written and reported in
        // Information.
        if (length < sizeof(FILE_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        // Of the three query classes, this is the one that needs an access right on the handle.
        if (!(file->access & FILE_READ_ATTRIBUTES)) return STATUS_ACCESS_DENIED;
        if (fstat(file->fd, &st) != 0) return status_of_errno(errno);
        FILE_BASIC_INFORMATION out{};
        out.CreationTime = large(velmora::platform::host::creation_time(file->fd, st));
        out.LastAccessTime = large(velmora::platform::host::file_time_of(st.st_atim));
        out.LastWriteTime = large(velmora::platform::host::file_time_of(st.st_mtim));
        out.ChangeTime = large(velmora::platform::host::file_time_of(st.st_ctim));
        out.FileAttributes = velmora::platform::host::dos_attributes(file->fd, st, std::string());
        // The record is built in a local and copied by bytes, so the caller's buffer needs no
        // particular alignment and gets nothing when an earlier step fails.
        std::memcpy(information, &out, sizeof out);
        return finish(io, STATUS_SUCCESS, sizeof out);
    }
    case FileStandardInformation: {
        if (length < sizeof(FILE_STANDARD_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        if (fstat(file->fd, &st) != 0) return status_of_errno(errno);
        FILE_STANDARD_INFORMATION out{};
        const bool directory = S_ISDIR(st.st_mode);
        // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks make
        // 4096. A sparse file can therefore show an allocation below its EndOfFile. Directories
        // report 0 for both.
        out.AllocationSize = large(directory ? 0 : static_cast<std::uint64_t>(st.st_blocks) * 512);
        out.EndOfFile = large(directory ? 0 : static_cast<std::uint64_t>(st.st_size));
        out.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
        out.DeletePending = file->delete_on_close.load(std::memory_order_relaxed) ? 1 : 0;
        out.Directory = directory ? 1 : 0;
        std::memcpy(information, &out, sizeof out);
        return finish(io, STATUS_SUCCESS, sizeof out);
    }
    case FilePositionInformation: {
        if (length < sizeof(FILE_POSITION_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        FILE_POSITION_INFORMATION out{};
        // A relaxed load is enough because the position is one value on its own and orders no
        // other data.
        out.CurrentByteOffset = large(file->position.load(std::memory_order_relaxed));
        std::memcpy(information, &out, sizeof out);
        return finish(io, STATUS_SUCCESS, sizeof out);
    }
    default: return STATUS_INVALID_INFO_CLASS;
    }
}

NTDLL_API NTSTATUS NTAPI NtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                              ULONG information_class) {
    file_reference ref;
    if (NTSTATUS status = velmora::platform::host::reference_file(handle, &ref.file); status != STATUS_SUCCESS) {
        return status;
    }
    file_object* file = ref.file;
    if (information == nullptr) return STATUS_INVALID_PARAMETER;
    switch (information_class) {
    case FilePositionInformation: {
        if (length < sizeof(FILE_POSITION_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        FILE_POSITION_INFORMATION in;
        std::memcpy(&in, information, sizeof in);
        // Only negative offsets are refused. A position past the end of the file is accepted, and
        // the file does not grow from it.
        if (in.CurrentByteOffset.QuadPart < 0) return STATUS_INVALID_PARAMETER;
        file->position.store(static_cast<std::uint64_t>(in.CurrentByteOffset.QuadPart), std::memory_order_relaxed);
        return finish(io, STATUS_SUCCESS, 0);
    }
    case FileEndOfFileInformation: {
        if (length < sizeof(FILE_END_OF_FILE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        // Access is checked before the directory test, so a directory handle without write access
        // gets STATUS_ACCESS_DENIED, not STATUS_INVALID_PARAMETER.
        if (!(file->access & FILE_WRITE_DATA)) return STATUS_ACCESS_DENIED;
        if (file->directory) return STATUS_INVALID_PARAMETER;
        FILE_END_OF_FILE_INFORMATION in;
        std::memcpy(&in, information, sizeof in);
        if (in.EndOfFile.QuadPart < 0) return STATUS_INVALID_PARAMETER;
        // Must come before ftruncate: once the file is shorter, touching a mapped page wholly past
        // the new end raises SIGBUS.
        if (cuts_mapped_view(file, static_cast<std::uint64_t>(in.EndOfFile.QuadPart))) return STATUS_USER_MAPPED_FILE;
        // Cuts or extends the file, and an extension reads as zeros. The stored position stays
        // where it was, even when it now lies past the end.
        if (ftruncate(file->fd, static_cast<off_t>(in.EndOfFile.QuadPart)) != 0) return status_of_errno(errno);
        return finish(io, STATUS_SUCCESS, 0);
    }
    default: return STATUS_INVALID_INFO_CLASS;
    }
}
