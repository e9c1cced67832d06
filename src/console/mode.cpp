// Console modes: GetConsoleMode, SetConsoleMode.
#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

// What a console handle that no console backs (redirected) reports.
constexpr DWORD REDIRECTED_MODE = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

}  // namespace

VELMORA_API BOOL WINAPI GetConsoleMode(HANDLE console_handle, LPDWORD mode) {
    if (!is_console_handle(console_handle)) return frame::fail_with(ERROR_INVALID_HANDLE);
    bool backed = false;
    if (!console::access_check(console_handle, false, &backed)) return FALSE;
    if (mode == nullptr) return frame::fail_with(ERROR_INVALID_ACCESS);
    if (!backed) {
        *mode = REDIRECTED_MODE;
        return TRUE;
    }
    DWORD reply = 0;
    if (!console::send(console_handle, host::CONSOLE_GET_MODE, &reply, sizeof reply)) return FALSE;
    *mode = reply;
    return TRUE;
}

VELMORA_API BOOL WINAPI SetConsoleMode(HANDLE console_handle, DWORD mode) {
    return console::send(console_handle, host::CONSOLE_SET_MODE, &mode, sizeof mode) ? TRUE : FALSE;
}
