// Change notifications: FindFirstChangeNotificationW, FindNextChangeNotification and
// FindCloseChangeNotification. The handle is a manual-reset event that the host signals when the
// watched directory changes (the host's SERVICE_CHANGE_NOTIFICATION).
#include <cstring>

#include "file/file.h"
#include "file/file_internal.h"
#include "host/services.h"
#include "sync/sync.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR directory, BOOL watch_subtree, DWORD filter) {
    if (directory == nullptr || directory[0] == 0) return frame::fail_with(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    host::change_watch_block block{};
    const DWORD length = GetFullPathNameW(directory, PATH_UNITS, block.path, nullptr);
    if (length == 0) return INVALID_HANDLE_VALUE;
    if (length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
    trim_trailing_backslashes(block.path, length);
    block.filter = filter;
    block.subtree = watch_subtree ? 1 : 0;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return INVALID_HANDLE_VALUE;
    const DWORD error = host::call(host::SERVICE_CHANGE_NOTIFICATION, host::CHANGE_NOTIFICATION_WATCH, &block, event);
    if (error != ERROR_SUCCESS) {
        kernel32::CloseHandle(event);
        return frame::fail_with(error, INVALID_HANDLE_VALUE);
    }
    return event;
}

VELMORA_API BOOL WINAPI FindNextChangeNotification(HANDLE handle) {
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    if (value == 0 || value > 0xFFFFFFFFu) return frame::fail_with(ERROR_INVALID_HANDLE);
    return frame::host_error(host::call(host::SERVICE_CHANGE_NOTIFICATION, host::CHANGE_NOTIFICATION_REARM, nullptr,
                                        handle))
               ? TRUE
               : FALSE;
}

VELMORA_API BOOL WINAPI FindCloseChangeNotification(HANDLE handle) { return kernel32::CloseHandle(handle); }
