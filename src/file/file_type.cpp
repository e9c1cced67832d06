// The type of a handle's file: GetFileType.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API DWORD WINAPI GetFileType(HANDLE file) {
    if (is_console_handle(file)) {
        const DWORD result = host::call(host::SERVICE_CONSOLE_ACCESS_CHECK, reinterpret_cast<ULONG_PTR>(file), nullptr);
        if (result == 0 || result == 5) return FILE_TYPE_CHAR;
        frame::set_last_error(result);
        return FILE_TYPE_UNKNOWN;
    }
    if (is_host_io_handle(file)) {
        host::host_io_flags_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(file)), 0, 0};
        if (!frame::host_error(host::call(host::SERVICE_HOST_IO, host::HOST_IO_HANDLE_FLAGS, &block))) {
            return FILE_TYPE_UNKNOWN;
        }
        return block.mask == 0 ? FILE_TYPE_PIPE : FILE_TYPE_CHAR;
    }
    FILE_STANDARD_INFORMATION standard{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryInformationFile(file, &io, &standard, sizeof standard, FileStandardInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_no_teb(status, FILE_TYPE_UNKNOWN);
    return FILE_TYPE_DISK;
}
