// The console's title and window: GetConsoleTitleW, SetConsoleTitleW, GetConsoleWindow.
#include "base/errors.h"
#include "base/wide_length.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

VELMORA_API DWORD WINAPI GetConsoleTitleW(LPWSTR title, DWORD size) {
    if (title == nullptr || static_cast<int>(size) <= 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::console_unicode_block block{0, 1};
    DWORD produced = 0;
    const console::console_message message{&block, sizeof block, nullptr, 0, title, size * 2};
    if (!console::send(nullptr, host::CONSOLE_GET_TITLE, message, &produced)) return 0;
    DWORD length = produced / 2 < size - 1 ? produced / 2 : size - 1;
    if (length > 0 && title[length - 1] == 0) --length;
    title[length] = 0;
    return length;
}

VELMORA_API BOOL WINAPI SetConsoleTitleW(LPCWSTR title) {
    if (title == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const auto length = static_cast<DWORD>(base::wide_length(title));
    std::uint8_t unicode = 1;
    const console::console_message message{&unicode, sizeof unicode, title, length * 2, nullptr, 0};
    return console::send(nullptr, host::CONSOLE_SET_TITLE, message) ? TRUE : FALSE;
}

VELMORA_API HANDLE WINAPI GetConsoleWindow() {
    host::console_window_block block{0};
    if (!console::send(nullptr, host::CONSOLE_GET_WINDOW, &block, sizeof block)) return nullptr;
    return reinterpret_cast<HANDLE>(block.window);
}
