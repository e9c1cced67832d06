// Device control: DeviceIoControl, and the library's own NtDeviceIoControlFile over it.
#include "file/error_status.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD FSCTL_QUERY_ALLOCATED_RANGES = 0x940CF;
constexpr DWORD FSCTL_GET_REPARSE_POINT = 0x900A8;
constexpr DWORD FSCTL_GET_COMPRESSION = 0x9003C;

struct allocated_range {
    LONGLONG offset;
    LONGLONG length;
};

// Files here are never sparse: the one range is what of the asked one lies within the file.
BOOL allocated_ranges(const FILE_STANDARD_INFORMATION& standard, LPVOID in, DWORD in_length, LPVOID out,
                      DWORD out_length, LPDWORD returned) {
    if (in == nullptr || in_length < sizeof(allocated_range)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    allocated_range asked;
    std::memcpy(&asked, in, sizeof asked);
    if (asked.offset < 0 || asked.length < 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const LONGLONG end = standard.EndOfFile.QuadPart;
    if (asked.length == 0 || asked.offset >= end) return TRUE;
    if (out == nullptr || out_length < sizeof(allocated_range)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    const allocated_range range{asked.offset, asked.length < end - asked.offset ? asked.length : end - asked.offset};
    std::memcpy(out, &range, sizeof range);
    *returned = sizeof range;
    return TRUE;
}

BOOL host_device_control(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length,
                         LPDWORD returned) {
    if ((in_length != 0 && in == nullptr) || (out_length != 0 && out == nullptr)) {
        return frame::fail_with(ERROR_INVALID_ACCESS);
    }
    host::device_control_block block{};
    block.input = reinterpret_cast<std::uint64_t>(in);
    block.input_length = in_length;
    block.output = reinterpret_cast<std::uint64_t>(out);
    block.output_length = out_length;
    const DWORD result = host::call(host::SERVICE_DEVICE_CONTROL, code, &block, device);
    if (result == ERROR_SUCCESS) {
        *returned = block.returned;
        return TRUE;
    }
    if (static_cast<LONG>(result) < 0) return frame::fail_status_no_teb(static_cast<NTSTATUS>(result));
    return frame::fail_with(result);
}

}  // namespace

VELMORA_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out,
                                        DWORD out_length, LPDWORD returned, LPOVERLAPPED overlapped) {
    DWORD ignored = 0;
    if (returned == nullptr) returned = &ignored;
    *returned = 0;
    if (overlapped != nullptr) return frame::fail_with(ERROR_NOT_SUPPORTED);
    if (is_host_io_handle(device) && (code & host::DEVICE_TYPE_MASK) == host::HOST_DEVICE_TYPE) {
        return host_device_control(device, code, in, in_length, out, out_length, returned);
    }
    FILE_STANDARD_INFORMATION standard{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryInformationFile(device, &io, &standard, sizeof standard, FileStandardInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_no_teb(status);
    switch (code) {
    case FSCTL_QUERY_ALLOCATED_RANGES: return allocated_ranges(standard, in, in_length, out, out_length, returned);
    case FSCTL_GET_REPARSE_POINT: return frame::fail_with(ERROR_NOT_A_REPARSE_POINT);
    case FSCTL_GET_COMPRESSION: {
        if (out == nullptr || out_length < sizeof(USHORT)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
        const USHORT none = 0;
        std::memcpy(out, &none, sizeof none);
        *returned = sizeof none;
        return TRUE;
    }
    default: return frame::fail_with(ERROR_INVALID_FUNCTION);
    }
}

VELMORA_API NTSTATUS NTAPI NtDeviceIoControlFile(HANDLE device, HANDLE event, PIO_APC_ROUTINE apc, PVOID,
                                                 PIO_STATUS_BLOCK io, ULONG code, PVOID in, ULONG in_length, PVOID out,
                                                 ULONG out_length) {
    if (io == nullptr) return STATUS_ACCESS_VIOLATION;
    if (apc != nullptr) return STATUS_NOT_SUPPORTED;
    frame::last_error_keeper keep;
    DWORD returned = 0;
    NTSTATUS status = DeviceIoControl(device, code, in, in_length, out, out_length, &returned, nullptr)
                          ? STATUS_SUCCESS
                          : status_of_error(frame::last_error());
    io->Status = status;
    io->Information = returned;
    if (event != nullptr && !NT_SUCCESS(NtSetEvent(event, nullptr))) status = STATUS_INVALID_HANDLE;
    return status;
}
