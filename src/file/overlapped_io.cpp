// Overlapped results and cancellation: GetOverlappedResult, CancelIo, CancelIoEx,
// and the library's own NtCancelSynchronousIoFile.
#include "file/error_status.h"
#include "file/file.h"
#include "file/file_internal.h"

#include <velmora/process.h>

using namespace velmora;
using namespace velmora::file;

namespace {

std::uint32_t host_value(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(h)); }

// The status an OVERLAPPED holds; the engine's thread stores it last.
NTSTATUS status_of(const OVERLAPPED* ov) {
    return static_cast<NTSTATUS>(__atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE));
}

}  // namespace

VELMORA_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
    NTSTATUS status = status_of(overlapped);
    if (status == STATUS_PENDING) {
        if (!wait) return frame::fail_with(ERROR_IO_INCOMPLETE);
        const auto event = reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1};
        const DWORD result = kernel32::WaitForSingleObject(event != 0 ? reinterpret_cast<HANDLE>(event) : file, INFINITE);
        if (result == WAIT_FAILED) return FALSE;
        if (result != WAIT_OBJECT_0) return frame::fail_with(result);
        status = status_of(overlapped);
    }
    *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    frame::set_last_error(RtlNtStatusToDosError(status));
    return status == STATUS_SUCCESS || status == STATUS_PENDING ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI CancelIo(HANDLE file) {
    if (is_host_io_handle(file)) {
        host::handle_block block{host_value(file)};
        if (host::call(host::SERVICE_HOST_IO, host::HOST_IO_CANCEL_HANDLE, &block) != ERROR_SUCCESS) {
            return frame::fail_status_and_record(STATUS_INVALID_HANDLE);
        }
        return TRUE;
    }
    if (GetFileType(file) == FILE_TYPE_UNKNOWN) return frame::fail_status_and_record(STATUS_INVALID_HANDLE);
    return TRUE;  // nothing of other handles is ever pending
}

VELMORA_API BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    if (is_host_io_handle(file)) {
        host::cancel_request_block block{host_value(file), 0, reinterpret_cast<std::uint64_t>(overlapped)};
        const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_CANCEL_REQUEST, &block);
        if (error == ERROR_SUCCESS) return TRUE;
        return frame::fail_status_and_record(error == ERROR_NOT_FOUND ? STATUS_NOT_FOUND : STATUS_INVALID_HANDLE);
    }
    return frame::fail_status_and_record(GetFileType(file) != FILE_TYPE_UNKNOWN ? STATUS_NOT_FOUND
                                                                                : STATUS_INVALID_HANDLE);
}

VELMORA_API NTSTATUS NTAPI NtCancelSynchronousIoFile(HANDLE thread, PIO_STATUS_BLOCK, PIO_STATUS_BLOCK io) {
    if (io == nullptr) return STATUS_ACCESS_VIOLATION;
    frame::last_error_keeper keep;
    const DWORD tid = GetThreadId(thread);
    if (tid == 0) return STATUS_INVALID_HANDLE;
    host::thread_block block{tid};
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_CANCEL_THREAD, &block);
    const NTSTATUS status = error == ERROR_SUCCESS ? STATUS_SUCCESS : status_of_error(error);
    io->Status = status;
    io->Information = 0;
    return status;
}
