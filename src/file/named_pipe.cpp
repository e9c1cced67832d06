// Named pipes: CreateNamedPipeW, ConnectNamedPipe, DisconnectNamedPipe,
// TransactNamedPipe, SetNamedPipeHandleState, WaitNamedPipeW, ImpersonateNamedPipeClient.
#include "file/error_status.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "base/wide_length.h"
#include "file/pipe_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD KEPT_OPEN_MODE_RIGHTS = 0x010C0000;  // ACCESS_SYSTEM_SECURITY, WRITE_OWNER, WRITE_DAC
constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_OPEN_IF = 3;
constexpr ULONG FILE_WRITE_THROUGH = 0x2;
constexpr ULONG FILE_CREATED = 2;
constexpr DWORD NT_NAME_BYTES_LIMIT = 520;
constexpr DWORD PIPE_PREFIX_UNITS = 9;  // "\\.\pipe\"

struct pipe_access {
    ACCESS_MASK access;
    ULONG share;
};

// The access and share of each direction; direction 0 does not exist.
constexpr pipe_access ACCESS_OF_DIRECTION[] = {
    {0, 0},
    {0x80100000, 2},  // inbound: the server reads
    {0x40100000, 1},  // outbound: the server writes
    {0xC0100000, 3},  // duplex
};

// An overlapped pipe call through NtFsControlFile: the OVERLAPPED is the
// status block and, unless its event's low bit asks for no packet, the APC context.
NTSTATUS control_overlapped(HANDLE pipe, LPOVERLAPPED ov, ULONG code, PVOID in, ULONG in_length, PVOID out,
                            ULONG out_length) {
    ov->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
    ov->InternalHigh = 0;
    const bool no_packet = (reinterpret_cast<ULONG_PTR>(ov->hEvent) & 1) != 0;
    return NtFsControlFile(pipe, ov->hEvent, nullptr, no_packet ? nullptr : ov,
                           reinterpret_cast<PIO_STATUS_BLOCK>(ov), code, in, in_length, out, out_length);
}

// The same without an OVERLAPPED: a pending answer is waited for on the handle.
NTSTATUS control_waiting(HANDLE pipe, ULONG code, PVOID in, ULONG in_length, PVOID out, ULONG out_length,
                         ULONG_PTR* information) {
    IO_STATUS_BLOCK io{};
    NTSTATUS status = NtFsControlFile(pipe, nullptr, nullptr, nullptr, &io, code, in, in_length, out, out_length);
    if (status == STATUS_PENDING) {
        kernel32::WaitForSingleObject(pipe, INFINITE);
        status = io.Status;
    }
    *information = io.Information;
    return status;
}

}  // namespace

VELMORA_API HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                           DWORD out_size, DWORD in_size, DWORD timeout,
                                           LPSECURITY_ATTRIBUTES security) {
    UNICODE_STRING nt_name{};
    if (!NT_SUCCESS(RtlDosPathNameToNtPathName_U_WithStatus(name, &nt_name, nullptr, nullptr))) {
        return frame::fail_with(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    HANDLE result = INVALID_HANDLE_VALUE;
    const DWORD direction = open_mode & 3;
    if (nt_name.Length >= NT_NAME_BYTES_LIMIT) {
        frame::set_last_error(ERROR_FILENAME_EXCED_RANGE);
    } else if (direction == 0) {
        frame::set_last_error(ERROR_INVALID_PARAMETER);
    } else {
        OBJECT_ATTRIBUTES attributes{};
        attributes.Length = sizeof attributes;
        attributes.ObjectName = &nt_name;
        attributes.Attributes = OBJ_CASE_INSENSITIVE;
        if (security != nullptr) {
            if (security->bInheritHandle) attributes.Attributes |= OBJ_INHERIT;
            attributes.SecurityDescriptor = security->lpSecurityDescriptor;
        }
        const ACCESS_MASK access = ACCESS_OF_DIRECTION[direction].access | (open_mode & KEPT_OPEN_MODE_RIGHTS);
        const ULONG disposition = (open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE) ? FILE_CREATE : FILE_OPEN_IF;
        ULONG options = (open_mode & FILE_FLAG_OVERLAPPED) ? 0 : FILE_SYNCHRONOUS_IO_NONALERT;
        if (open_mode & FILE_FLAG_WRITE_THROUGH) options |= FILE_WRITE_THROUGH;
        LARGE_INTEGER default_timeout;
        default_timeout.QuadPart = static_cast<LONGLONG>(ULONGLONG{timeout} * static_cast<ULONGLONG>(-10000LL));
        IO_STATUS_BLOCK io{};
        HANDLE handle = nullptr;
        const NTSTATUS status = NtCreateNamedPipeFile(
            &handle, access, &attributes, &io, ACCESS_OF_DIRECTION[direction].share, disposition, options,
            (pipe_mode >> 2) & 1, (pipe_mode >> 1) & 1, pipe_mode & 1,
            max_instances < PIPE_UNLIMITED_INSTANCES ? max_instances : 0xFFFFFFFFu, in_size, out_size,
            &default_timeout);
        if (NT_SUCCESS(status)) {
            frame::set_last_error(io.Information == FILE_CREATED ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
            result = handle;
        } else {
            frame::set_error_and_status(status);
        }
    }
    RtlFreeUnicodeString(&nt_name);
    return result;
}

VELMORA_API BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
    NTSTATUS status;
    if (overlapped != nullptr) {
        status = control_overlapped(pipe, overlapped, FSCTL_PIPE_LISTEN, nullptr, 0, nullptr, 0);
    } else {
        ULONG_PTR information;
        status = control_waiting(pipe, FSCTL_PIPE_LISTEN, nullptr, 0, nullptr, 0, &information);
    }
    return status == STATUS_SUCCESS ? TRUE : frame::fail_status_and_record(status);
}

VELMORA_API BOOL WINAPI TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length,
                                          LPDWORD read, LPOVERLAPPED overlapped) {
    NTSTATUS status;
    ULONG_PTR information = 0;
    if (overlapped != nullptr) {
        // Marked pending before the call, so GetOverlappedResult never reads a stale status.
        status = control_overlapped(pipe, overlapped, FSCTL_PIPE_TRANSCEIVE, in, in_length, out, out_length);
        if (status == STATUS_SUCCESS) information = overlapped->InternalHigh;
    } else {
        status = control_waiting(pipe, FSCTL_PIPE_TRANSCEIVE, in, in_length, out, out_length, &information);
    }
    if (read != nullptr) *read = static_cast<DWORD>(information);
    return status == STATUS_SUCCESS ? TRUE : frame::fail_status_and_record(status);
}

VELMORA_API BOOL WINAPI DisconnectNamedPipe(HANDLE pipe) {
    host::pipe_request_block block{};
    block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(pipe));
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_DISCONNECT, &block);
    if (error == ERROR_SUCCESS) return TRUE;
    return frame::fail_status_and_record(status_of_error(error));
}

VELMORA_API BOOL WINAPI SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD, LPDWORD) {
    if (mode == nullptr) return TRUE;  // the collection count and time-out are not kept
    if (*mode > 3) return frame::fail_status_and_record(STATUS_INVALID_PARAMETER);
    host::pipe_mode_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(pipe)), *mode};
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_SET_MODE, &block);
    if (error == ERROR_SUCCESS) return TRUE;
    return frame::fail_status_and_record(status_of_error(error));
}

VELMORA_API BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeout) {
    if (name == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const DWORD units = base::bounded_wide_length(name, PATH_UNITS + 1);
    if (units > PATH_UNITS) return frame::fail_with(ERROR_BAD_PATHNAME);
    WCHAR copy[PATH_UNITS + 1];
    for (DWORD i = 0; i <= units; ++i) copy[i] = name[i] == u'/' ? u'\\' : name[i];
    constexpr WCHAR PREFIX[] = u"\\\\.\\pipe\\";
    if (units < PIPE_PREFIX_UNITS || units >= PATH_UNITS ||
        RtlCompareUnicodeStrings(copy, PIPE_PREFIX_UNITS, PREFIX, PIPE_PREFIX_UNITS, TRUE) != 0) {
        return frame::fail_with(ERROR_BAD_PATHNAME);
    }
    if (units == PIPE_PREFIX_UNITS) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::wait_pipe_block block{timeout, 0, reinterpret_cast<std::uint64_t>(copy + PIPE_PREFIX_UNITS)};
    return frame::host_error(host::call(host::SERVICE_HOST_IO, host::HOST_IO_WAIT_PIPE, &block)) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI ImpersonateNamedPipeClient(HANDLE pipe) {
    NTSTATUS status;
    {
        frame::last_error_keeper keep;
        status = impersonate_client(pipe);
    }
    return NT_SUCCESS(status) ? TRUE : frame::fail_status_and_record(status);
}
