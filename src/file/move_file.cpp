// Moving files: MoveFileExW/A, MoveFileW and MoveFileWithProgressW, which
// copies and deletes where the host cannot move across drives.
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI MoveFileExW(LPCWSTR source, LPCWSTR destination, DWORD flags) {
    if (source == nullptr || source[0] == 0 || destination == nullptr || destination[0] == 0) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    // Delayed moves (until restart) and the other flags are not supported.
    if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    WCHAR from[PATH_UNITS];
    WCHAR to[PATH_UNITS];
    const DWORD from_length = convert_name(source, from);
    if (from_length == 0) return FALSE;
    const DWORD to_length = convert_name(destination, to);
    if (to_length == 0) return FALSE;
    host::two_path_block block = two_paths(from, from_length, to, to_length);
    const ULONG_PTR operation =
        (flags & MOVEFILE_REPLACE_EXISTING) ? host::MOVE_FILE_REPLACE_EXISTING : host::MOVE_FILE_KEEP_EXISTING;
    return frame::host_error(host::call(host::SERVICE_MOVE_FILE, operation, &block)) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI MoveFileExA(LPCSTR source, LPCSTR destination, DWORD flags) {
    // This string is still in use after the second conversion, so the two must not share storage;
    // the second lives in a local object until the call returns.
    const UNICODE_STRING* from = frame::ansi_to_thread_string(source);
    if (from == nullptr) return FALSE;
    frame::heap_unicode_string to;
    if (!to.convert(destination)) return FALSE;
    return MoveFileExW(from->Buffer, to.get(), flags);
}

VELMORA_API BOOL WINAPI MoveFileW(LPCWSTR source, LPCWSTR destination) {
    return MoveFileExW(source, destination, MOVEFILE_COPY_ALLOWED);
}

// The progress routine is used only by the copy; a move done by the host returns without calling
// it.
VELMORA_API BOOL WINAPI MoveFileWithProgressW(LPCWSTR source, LPCWSTR destination, LPPROGRESS_ROUTINE progress,
                                              LPVOID context, DWORD flags) {
    if (MoveFileExW(source, destination, flags)) return TRUE;
    // The last error must be read before any other call can change it.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || frame::last_error() != ERROR_NOT_SAME_DEVICE) return FALSE;

    copy_request request;
    request.source = source;
    request.destination = destination;
    // The copy keeps the rule of the move: an existing destination is an error unless replacing
    // was asked for.
    request.fail_if_exists = !(flags & MOVEFILE_REPLACE_EXISTING);
    request.copy_attributes = true;
    request.progress = progress;
    request.context = context;
    // The source is deleted only after a successful copy, so a failed one leaves it in place along
    // with the copy's last error.
    if (!copy_file(request)) return FALSE;

    // The data has moved: a source that cannot be deleted leaves its error, not a failure.
    DeleteFileW(source);
    return TRUE;
}
