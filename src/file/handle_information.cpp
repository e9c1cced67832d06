// Handle flags: GetHandleInformation and SetHandleInformation.
#include "base/status.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

// The flags of a handle that is not a host I/O handle; failures by form 2.
bool native_handle_flags(HANDLE handle, DWORD* flags) {
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    const bool pseudo = value == ~ULONG_PTR{0} || value == ~ULONG_PTR{1};
    if (value > 0xFFFFFFFFu && !pseudo) {
        frame::set_error_from_status_no_teb(STATUS_INVALID_HANDLE);
        return false;
    }
    host::handle_flags_block block{host::HANDLE_QUERY_FLAGS, 0};
    if (!frame::host_status(host::call(host::SERVICE_HANDLE_QUERY, host::HANDLE_QUERY_OPERATION, &block, handle))) {
        return false;
    }
    *flags = block.flags;
    return true;
}

}  // namespace

VELMORA_API BOOL WINAPI GetHandleInformation(HANDLE handle, LPDWORD flags) {
    if (flags == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (is_host_io_handle(handle)) {
        host::host_io_flags_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle)), 0, 0};
        if (!frame::host_error(host::call(host::SERVICE_HOST_IO, host::HOST_IO_HANDLE_FLAGS, &block))) return FALSE;
        *flags = block.handle;
        return TRUE;
    }
    return native_handle_flags(handle, flags) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    if (is_host_io_handle(handle)) {
        host::host_io_flags_block block{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle)), mask, flags};
        const DWORD error = host::call(host::SERVICE_HOST_IO, host::HOST_IO_HANDLE_FLAGS, &block);
        return frame::host_error(error) ? TRUE : FALSE;
    }
    // Other handles keep their flags: asking for what they already have succeeds.
    DWORD current = 0;
    if (!native_handle_flags(handle, &current)) return FALSE;
    if (((flags ^ current) & mask) != 0) return frame::fail_with(ERROR_NOT_SUPPORTED);
    return TRUE;
}
