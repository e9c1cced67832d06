// The screen buffer's state: GetConsoleScreenBufferInfo(Ex),
// SetConsoleTextAttribute, SetConsoleCursorPosition, Get/SetConsoleCursorInfo.
#include <cstring>

#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

// The query, after the handle checks that every screen-buffer operation makes first.
bool query_screen_buffer(HANDLE output, host::console_screen_buffer_block* block) {
    *block = {};
    return console::send(output, host::CONSOLE_GET_SCREEN_BUFFER_INFO, block, sizeof *block);
}

// The window as a rectangle: the extent is added to the origin as the host gives it.
SMALL_RECT window_of(const host::console_screen_buffer_block& block) {
    return SMALL_RECT{block.window_origin.X, block.window_origin.Y,
                      static_cast<SHORT>(block.window_origin.X + block.window_extent.X),
                      static_cast<SHORT>(block.window_origin.Y + block.window_extent.Y)};
}

}  // namespace

VELMORA_API BOOL WINAPI GetConsoleScreenBufferInfoEx(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFOEX info) {
    if (!console::check_screen_buffer(output, false)) return FALSE;
    if (info == nullptr || info->cbSize != sizeof(CONSOLE_SCREEN_BUFFER_INFOEX)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    host::console_screen_buffer_block block;
    if (!query_screen_buffer(output, &block)) return FALSE;
    info->dwSize = block.size;
    info->dwCursorPosition = block.cursor;
    info->wAttributes = block.attributes;
    info->srWindow = window_of(block);
    info->dwMaximumWindowSize = block.maximum_window;
    info->wPopupAttributes = block.popup_attributes;
    info->bFullscreenSupported = block.full_screen_supported != 0;
    std::memcpy(info->ColorTable, block.colors, sizeof info->ColorTable);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info) {
    if (!console::check_screen_buffer(output, false)) return FALSE;
    host::console_screen_buffer_block block;
    if (!query_screen_buffer(output, &block)) return FALSE;
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_ACCESS);
    info->dwSize = block.size;
    info->dwCursorPosition = block.cursor;
    info->wAttributes = block.attributes;
    info->srWindow = window_of(block);
    info->dwMaximumWindowSize = block.maximum_window;
    return TRUE;
}

VELMORA_API BOOL WINAPI SetConsoleTextAttribute(HANDLE output, WORD attributes) {
    if (!console::check_screen_buffer(output, true)) return FALSE;
    return console::send(output, host::CONSOLE_SET_TEXT_ATTRIBUTE, &attributes, sizeof attributes) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI SetConsoleCursorPosition(HANDLE output, COORD position) {
    if (!console::check_screen_buffer(output, true)) return FALSE;
    return console::send(output, host::CONSOLE_SET_CURSOR_POSITION, &position, sizeof position) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI GetConsoleCursorInfo(HANDLE output, CONSOLE_CURSOR_INFO* info) {
    if (!console::check_screen_buffer(output, false)) return FALSE;
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_ACCESS);
    host::console_cursor_block block{};
    if (!console::send(output, host::CONSOLE_GET_CURSOR_INFO, &block, sizeof block)) return FALSE;
    info->dwSize = block.size;
    info->bVisible = block.visible != 0;
    return TRUE;
}

VELMORA_API BOOL WINAPI SetConsoleCursorInfo(HANDLE output, const CONSOLE_CURSOR_INFO* info) {
    if (!console::check_screen_buffer(output, true)) return FALSE;
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_ACCESS);
    host::console_cursor_block block{info->dwSize, static_cast<std::uint8_t>(info->bVisible != 0), {}};
    return console::send(output, host::CONSOLE_SET_CURSOR_INFO, &block, sizeof block) ? TRUE : FALSE;
}
