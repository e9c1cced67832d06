// Byte-range locks: LockFile, UnlockFile, LockFileEx and UnlockFileEx.
#include "base/native.h"
#include "base/status.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr NTSTATUS STATUS_FILE_LOCK_CONFLICT = static_cast<NTSTATUS>(0xC0000054);
constexpr NTSTATUS STATUS_RANGE_NOT_LOCKED = static_cast<NTSTATUS>(0xC000007E);

// The host's lock call, `operation` of BYTE_RANGE_LOCK_* bits: 0 or a Win32 error.
DWORD lock_call(HANDLE file, ULONGLONG offset, DWORD length_low, DWORD length_high, DWORD operation) {
    if (!fits_host(file)) return ERROR_INVALID_HANDLE;
    host::byte_range_lock_block block{offset, length_low, length_high, operation};
    return host::call(host::SERVICE_BYTE_RANGE_LOCK, reinterpret_cast<ULONG_PTR>(file), &block);
}

// Translates the host's Win32 error into the status kept in the OVERLAPPED. Errors without a case
// become STATUS_INVALID_PARAMETER there, while the last error still carries the exact code.
NTSTATUS status_of(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return STATUS_SUCCESS;
    case ERROR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    case ERROR_LOCK_VIOLATION: return STATUS_FILE_LOCK_CONFLICT;
    case ERROR_NOT_LOCKED: return STATUS_RANGE_NOT_LOCKED;
    case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    default: return STATUS_INVALID_PARAMETER;
    }
}

// The Ex forms: the OVERLAPPED carries the offset, receives the outcome and names an event to signal.
BOOL lock_ex(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high, LPOVERLAPPED overlapped,
             DWORD operation) {
    if (overlapped == nullptr || reserved != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const ULONGLONG offset = overlapped->u.Offset | (ULONGLONG{overlapped->u.OffsetHigh} << 32);
    const DWORD error = lock_call(file, offset, length_low, length_high, operation);
    overlapped->InternalHigh = 0;
    // The cast through DWORD stops sign extension: a conflict is stored as 0xC0000054, not
    // 0xFFFFFFFFC0000054.
    overlapped->Internal = static_cast<ULONG_PTR>(static_cast<DWORD>(status_of(error)));
    // The low bit of hEvent is a flag and not part of the handle, so 0x45 names event 0x44.
    const auto event = reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR{1};
    // The event is signalled after the outcome is stored, so a woken waiter finds it there, and on
    // failure as well as success.
    if (event != 0) NtSetEvent(reinterpret_cast<HANDLE>(event), nullptr);
    if (error != ERROR_SUCCESS) return frame::fail_with(error);
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD length_low,
                                 DWORD length_high) {
    const ULONGLONG offset = offset_low | (ULONGLONG{offset_high} << 32);
    // Operation 0 is an exclusive lock that does not wait.
    return frame::host_error(lock_call(file, offset, length_low, length_high, 0)) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD length_low,
                                   DWORD length_high) {
    const ULONGLONG offset = offset_low | (ULONGLONG{offset_high} << 32);
    const DWORD error = lock_call(file, offset, length_low, length_high, host::BYTE_RANGE_LOCK_UNLOCK);
    return frame::host_error(error) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low, DWORD length_high,
                                   LPOVERLAPPED overlapped) {
    if (flags >= 4) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const DWORD operation =
        ((flags & LOCKFILE_FAIL_IMMEDIATELY) ? 0 : host::BYTE_RANGE_LOCK_WAIT) |
        ((flags & LOCKFILE_EXCLUSIVE_LOCK) ? 0 : host::BYTE_RANGE_LOCK_SHARED);
    return lock_ex(file, reserved, length_low, length_high, overlapped, operation);
}

VELMORA_API BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high,
                                     LPOVERLAPPED overlapped) {
    return lock_ex(file, reserved, length_low, length_high, overlapped, host::BYTE_RANGE_LOCK_UNLOCK);
}
