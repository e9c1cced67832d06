// Win32 errors back to NT statuses, for the native-style functions that answer
// from Win32-style ones (volume queries, device control). Only the errors those
// callees give have a row; anything else is "unsuccessful".
#include "file/error_status.h"

#include "base/errors.h"

namespace velmora::file {
namespace {

struct error_status {
    DWORD error;
    std::uint32_t status;
};

constexpr error_status ERROR_STATUSES[] = {
    {ERROR_INVALID_FUNCTION, 0xC0000010},       // invalid device request
    {ERROR_ACCESS_DENIED, 0xC0000022},
    {ERROR_INVALID_HANDLE, 0xC0000008},
    {ERROR_NOT_SUPPORTED, 0xC00000BB},
    {ERROR_INVALID_PARAMETER, 0xC000000D},
    {ERROR_BROKEN_PIPE, 0xC000014B},
    {ERROR_INSUFFICIENT_BUFFER, 0xC0000023},
    {ERROR_NO_DATA, 0xC00000D9},                // pipe empty
    {ERROR_PIPE_NOT_CONNECTED, 0xC00000B0},     // pipe disconnected
    {ERROR_MORE_DATA, 0x80000005},              // buffer overflow
    {ERROR_PIPE_CONNECTED, 0xC00000B2},
    {ERROR_PIPE_LISTENING, 0xC00000B3},
    {ERROR_OPERATION_ABORTED, 0xC0000120},      // cancelled
    {ERROR_IO_PENDING, 0x00000103},             // pending
    {ERROR_NOT_FOUND, 0xC0000225},
    {ERROR_NOT_A_REPARSE_POINT, 0xC0000275},
};

constexpr std::uint32_t STATUS_OF_ANY_OTHER = 0xC0000001;  // unsuccessful

}  // namespace

NTSTATUS status_of_error(DWORD error) {
    for (const error_status& row : ERROR_STATUSES) {
        if (row.error == error) return static_cast<NTSTATUS>(row.status);
    }
    return static_cast<NTSTATUS>(STATUS_OF_ANY_OTHER);
}

}  // namespace velmora::file
