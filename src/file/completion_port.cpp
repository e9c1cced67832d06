// I/O completion ports: CreateIoCompletionPort, PostQueuedCompletionStatus,
// GetQueuedCompletionStatus, GetQueuedCompletionStatusEx. Ports are native
// objects; only host I/O handles can be bound to them.
#include "base/timeout.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

// The failure of binding (or setting the modes of) a handle that is no host
// I/O handle: a kind that cannot be bound when its file type is known.
NTSTATUS status_of_other_handle(HANDLE handle) {
    return GetFileType(handle) != FILE_TYPE_UNKNOWN ? STATUS_INVALID_PARAMETER : STATUS_INVALID_HANDLE;
}

NTSTATUS bind(HANDLE handle, HANDLE port, ULONG_PTR key) {
    if (!is_host_io_handle(handle)) return status_of_other_handle(handle);
    if (!fits_host(port)) return STATUS_INVALID_HANDLE;
    host::bind_port_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle)),
                                static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(port)), key};
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_BIND_PORT, &block);
    if (error == ERROR_SUCCESS) return STATUS_SUCCESS;
    return error == ERROR_INVALID_PARAMETER ? STATUS_INVALID_PARAMETER : STATUS_INVALID_HANDLE;
}

// The last error of a removal that took nothing.
DWORD error_of_removal(NTSTATUS status) {
    switch (status) {
    case STATUS_ABANDONED_WAIT_0: return ERROR_ABANDONED_WAIT_0;
    case STATUS_USER_APC: return WAIT_IO_COMPLETION;
    case STATUS_TIMEOUT: return WAIT_TIMEOUT;
    default: return RtlNtStatusToDosError(status);
    }
}

}  // namespace

VELMORA_API HANDLE WINAPI CreateIoCompletionPort(HANDLE file, HANDLE port, ULONG_PTR key, DWORD threads) {
    HANDLE created = nullptr;
    if (port == nullptr) {
        const NTSTATUS status = NtCreateIoCompletion(&created, IO_COMPLETION_ALL_ACCESS, nullptr, threads);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
        if (file == INVALID_HANDLE_VALUE) return created;
        port = created;
    } else if (file == INVALID_HANDLE_VALUE) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    const NTSTATUS status = bind(file, port, key);
    if (status == STATUS_SUCCESS) return port;
    frame::set_error_and_status(status);
    if (created != nullptr) {
        frame::last_error_keeper keep;
        NtClose(created);
    }
    return nullptr;
}

VELMORA_API BOOL WINAPI PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped) {
    return frame::bool_from_status_and_record(
        NtSetIoCompletion(port, reinterpret_cast<PVOID>(key), overlapped, STATUS_SUCCESS, bytes));
}

VELMORA_API BOOL WINAPI GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR key,
                                                  LPOVERLAPPED* overlapped, DWORD timeout) {
    // Checked before the removal, so no packet is taken that cannot be handed over.
    if (bytes == nullptr || key == nullptr || overlapped == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *overlapped = nullptr;
    LARGE_INTEGER interval;
    FILE_IO_COMPLETION_INFORMATION entry{};
    ULONG removed = 0;
    const NTSTATUS status =
        NtRemoveIoCompletionEx(port, &entry, 1, &removed, base::timeout_of(timeout, &interval), FALSE);
    if (status != STATUS_SUCCESS) return frame::fail_with(error_of_removal(status));
    *key = reinterpret_cast<ULONG_PTR>(entry.KeyContext);
    *overlapped = static_cast<LPOVERLAPPED>(entry.ApcContext);
    *bytes = static_cast<DWORD>(entry.IoStatusBlock.Information);
    if (entry.IoStatusBlock.Status < 0) return frame::fail_with(RtlNtStatusToDosError(entry.IoStatusBlock.Status));
    return TRUE;
}

VELMORA_API BOOL WINAPI GetQueuedCompletionStatusEx(HANDLE port, LPOVERLAPPED_ENTRY entries, ULONG count,
                                                    PULONG removed, DWORD timeout, BOOL alertable) {
    if (entries == nullptr || removed == nullptr || count == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    static_assert(sizeof(FILE_IO_COMPLETION_INFORMATION) == sizeof(OVERLAPPED_ENTRY));
    LARGE_INTEGER interval;
    auto* native = reinterpret_cast<FILE_IO_COMPLETION_INFORMATION*>(entries);
    const NTSTATUS status = NtRemoveIoCompletionEx(port, native, count, removed, base::timeout_of(timeout, &interval),
                                                   alertable ? TRUE : FALSE);
    if (status != STATUS_SUCCESS) return frame::fail_with(error_of_removal(status));
    // The native records become the published ones in place, one whole record at a time.
    for (ULONG i = 0; i < *removed; ++i) {
        const FILE_IO_COMPLETION_INFORMATION packet = native[i];
        OVERLAPPED_ENTRY entry{};
        entry.lpCompletionKey = reinterpret_cast<ULONG_PTR>(packet.KeyContext);
        entry.lpOverlapped = static_cast<LPOVERLAPPED>(packet.ApcContext);
        entry.Internal = static_cast<ULONG_PTR>(static_cast<ULONG>(packet.IoStatusBlock.Status));
        entry.dwNumberOfBytesTransferred = static_cast<DWORD>(packet.IoStatusBlock.Information);
        entries[i] = entry;
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI SetFileCompletionNotificationModes(HANDLE file, UCHAR modes) {
    if ((modes & 0xFF) > 3) return frame::fail_status_and_record(STATUS_INVALID_PARAMETER);
    if (!is_host_io_handle(file)) return frame::fail_status_and_record(status_of_other_handle(file));
    host::notification_modes_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(file)), modes};
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_NOTIFICATION_MODES, &block);
    if (error == ERROR_SUCCESS) return TRUE;
    return frame::fail_status_and_record(error == ERROR_INVALID_HANDLE ? STATUS_INVALID_HANDLE
                                                                       : STATUS_INVALID_PARAMETER);
}
