// File pointers: SetFilePointer, SetFilePointerEx and SetEndOfFile.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position,
                                         DWORD method) {
    IO_STATUS_BLOCK io{};
    LONGLONG base = 0;
    if (method == FILE_CURRENT) {
        FILE_POSITION_INFORMATION position{};
        const NTSTATUS status = NtQueryInformationFile(file, &io, &position, sizeof position, FilePositionInformation);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
        base = position.CurrentByteOffset.QuadPart;
    } else if (method == FILE_END) {
        FILE_STANDARD_INFORMATION standard{};
        const NTSTATUS status = NtQueryInformationFile(file, &io, &standard, sizeof standard, FileStandardInformation);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
        base = standard.EndOfFile.QuadPart;
    } else if (method != FILE_BEGIN) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    // The sum is made unsigned because signed overflow is undefined. A base of 0x7FFFFFFFFFFFFFFF
    // plus 1 wraps to a negative target and so fails below like a seek before the start.
    const auto target = static_cast<LONGLONG>(static_cast<ULONGLONG>(base) + static_cast<ULONGLONG>(distance.QuadPart));
    if (target < 0) return frame::fail_with(ERROR_NEGATIVE_SEEK);
    FILE_POSITION_INFORMATION position{};
    position.CurrentByteOffset.QuadPart = target;
    const NTSTATUS status = NtSetInformationFile(file, &io, &position, sizeof position, FilePositionInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    // The caller's variable is written only once the move has succeeded.
    if (new_position != nullptr) new_position->QuadPart = target;
    return TRUE;
}

VELMORA_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
    LARGE_INTEGER move;
    if (distance_high != nullptr) {
        // The low half is cast to DWORD so that its sign does not spread over the high half: high
        // 0 with low -1 means 4294967295 forward, and moving back by one needs high -1 as well.
        // Without a high half, the distance is sign-extended instead.
        move.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distance_high)) << 32) |
                                              static_cast<DWORD>(distance));
    } else {
        move.QuadPart = distance;
    }
    LARGE_INTEGER reached;
    if (!SetFilePointerEx(file, move, &reached, method)) return INVALID_SET_FILE_POINTER;
    if (distance_high != nullptr) *distance_high = reached.u.HighPart;
    // A position such as 0x1FFFFFFFF has a low word equal to the failure value, so the last error
    // is cleared to mark success.
    if (reached.u.LowPart == INVALID_SET_FILE_POINTER) frame::set_last_error(ERROR_SUCCESS);
    return reached.u.LowPart;
}

VELMORA_API BOOL WINAPI SetEndOfFile(HANDLE file) {
    IO_STATUS_BLOCK io{};
    FILE_POSITION_INFORMATION position{};
    NTSTATUS status = NtQueryInformationFile(file, &io, &position, sizeof position, FilePositionInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    FILE_END_OF_FILE_INFORMATION end{};
    end.EndOfFile = position.CurrentByteOffset;
    status = NtSetInformationFile(file, &io, &end, sizeof end, FileEndOfFileInformation);
    return frame::bool_from_status_and_record(status);
}
