// The library's own NtFsControlFile for the pipe control codes; any other
// code is device control. It answers like the native call: a status, with the
// caller's last error kept.
#include "file/error_status.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "file/pipe_internal.h"

#include <velmora/security.h>

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr ULONG PIPE_STATE_CONNECTED = 3;
constexpr ULONG PEEK_HEAD_BYTES = 16;

// Disconnect, listen and transceive through the host. An asynchronous request
// is reported by the host through the status block; the answer is returned at once.
NTSTATUS pipe_request(HANDLE handle, HANDLE event, PVOID apc_context, PIO_STATUS_BLOCK io, ULONG code, PVOID in,
                      ULONG in_length, PVOID out, ULONG out_length, bool* reported) {
    if ((in_length != 0 && in == nullptr) || (out_length != 0 && out == nullptr)) return STATUS_ACCESS_VIOLATION;
    const bool asynchronous = (event != nullptr || apc_context != nullptr) && code != FSCTL_PIPE_DISCONNECT;
    host::pipe_request_block block{};
    block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
    block.input_length = in_length;
    block.output_length = out_length;
    block.input = reinterpret_cast<std::uint64_t>(in);
    block.output = reinterpret_cast<std::uint64_t>(out);
    if (asynchronous) {
        block.status_block = reinterpret_cast<std::uint64_t>(io);
        block.event = reinterpret_cast<std::uint64_t>(event);
    }
    const ULONG_PTR operation = code == FSCTL_PIPE_DISCONNECT ? host::HOST_IO_DISCONNECT
                                : code == FSCTL_PIPE_LISTEN   ? host::HOST_IO_LISTEN
                                                              : host::HOST_IO_TRANSCEIVE;
    const DWORD error = host::call(host::SERVICE_HOST_IO, operation, &block);
    *reported = asynchronous;
    // An asynchronous request's block belongs to the host from the call on.
    if (!asynchronous) io->Information = block.transferred;
    return error == ERROR_SUCCESS ? STATUS_SUCCESS : status_of_error(error);
}

// Peek: a FILE_PIPE_PEEK_BUFFER head, then the bytes.
NTSTATUS peek_request(HANDLE handle, PIO_STATUS_BLOCK io, PVOID out, ULONG out_length) {
    if (out == nullptr || out_length < PEEK_HEAD_BYTES) return STATUS_BUFFER_TOO_SMALL;
    DWORD read = 0, available = 0;
    if (!PeekNamedPipe(handle, static_cast<char*>(out) + PEEK_HEAD_BYTES, out_length - PEEK_HEAD_BYTES, &read,
                       &available, nullptr)) {
        return status_of_error(frame::last_error());
    }
    const ULONG head[4] = {PIPE_STATE_CONNECTED, available, 0, 0};
    std::memcpy(out, head, sizeof head);
    io->Information = read + PEEK_HEAD_BYTES;
    return read < available ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

}  // namespace

namespace velmora::file {

// The host checks the server end has a client that wrote to it; the thread
// then takes a copy of the process token, as the client's own identity is
// not represented here.
NTSTATUS impersonate_client(HANDLE pipe) {
    host::handle_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(pipe))};
    const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_IMPERSONATE, &block);
    if (error == ERROR_CANNOT_IMPERSONATE) return STATUS_CANNOT_IMPERSONATE;
    if (error != ERROR_SUCCESS) return status_of_error(error);
    return RtlImpersonateSelf(SecurityImpersonation);
}

}  // namespace velmora::file

VELMORA_API NTSTATUS NTAPI NtFsControlFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                           PIO_STATUS_BLOCK io, ULONG code, PVOID in, ULONG in_length, PVOID out,
                                           ULONG out_length) {
    if (io == nullptr) return STATUS_ACCESS_VIOLATION;
    if (apc != nullptr) return STATUS_NOT_SUPPORTED;
    frame::last_error_keeper keep;
    io->Information = 0;
    NTSTATUS status;
    bool reported = false;
    switch (code) {
    case FSCTL_PIPE_DISCONNECT:
    case FSCTL_PIPE_LISTEN:
    case FSCTL_PIPE_TRANSCEIVE:
        status = pipe_request(handle, event, apc_context, io, code, in, in_length, out, out_length, &reported);
        break;
    case FSCTL_PIPE_PEEK:
        status = peek_request(handle, io, out, out_length);
        break;
    case FSCTL_PIPE_IMPERSONATE:
        status = impersonate_client(handle);
        break;
    default: {
        DWORD returned = 0;
        status = DeviceIoControl(handle, code, in, in_length, out, out_length, &returned, nullptr)
                     ? STATUS_SUCCESS
                     : status_of_error(frame::last_error());
        io->Information = returned;
        break;
    }
    }
    if (reported) return status;
    io->Status = status;
    if (event != nullptr && !NT_SUCCESS(NtSetEvent(event, nullptr))) status = STATUS_INVALID_HANDLE;
    return status;
}
