// Console fonts: GetConsoleFontSize, GetCurrentConsoleFont(Ex), SetCurrentConsoleFontEx.
#include <cstring>

#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

constexpr DWORD FACE_UNITS = 32;

// The query, after the handle checks that every screen-buffer operation makes first.
bool query_font(HANDLE output, BOOL maximum_window, host::console_font_block* block) {
    *block = {};
    block->maximum_window = maximum_window != 0 ? 1 : 0;
    return console::send(output, host::CONSOLE_GET_CURRENT_FONT, block, sizeof *block);
}

}  // namespace

VELMORA_API COORD WINAPI GetConsoleFontSize(HANDLE output, DWORD font) {
    if (!console::check_screen_buffer(output, false)) return COORD{0, 0};
    host::console_font_size_block block{font, {0, 0}};
    if (!console::send(output, host::CONSOLE_GET_FONT_SIZE, &block, sizeof block)) return COORD{0, 0};
    return block.size;
}

VELMORA_API BOOL WINAPI GetCurrentConsoleFont(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFO* font) {
    if (!console::check_screen_buffer(output, false)) return FALSE;
    if (font == nullptr) return frame::fail_with(ERROR_INVALID_ACCESS);
    host::console_font_block block;
    if (!query_font(output, maximum_window, &block)) return FALSE;
    font->nFont = block.font;
    font->dwFontSize = block.size;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFOEX* font) {
    if (!console::check_screen_buffer(output, false)) return FALSE;
    if (font == nullptr || font->cbSize != sizeof(CONSOLE_FONT_INFOEX)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::console_font_block block;
    if (!query_font(output, maximum_window, &block)) return FALSE;
    block.face[FACE_UNITS - 1] = 0;
    std::memcpy(font, &block, sizeof block);
    font->cbSize = sizeof(CONSOLE_FONT_INFOEX);
    return TRUE;
}

VELMORA_API BOOL WINAPI SetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFOEX* font) {
    if (!console::check_screen_buffer(output, true)) return FALSE;
    if (font == nullptr || font->cbSize != sizeof(CONSOLE_FONT_INFOEX)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::console_font_block block;
    std::memcpy(&block, font, sizeof block);
    block.face[FACE_UNITS - 1] = 0;
    block.maximum_window = maximum_window != 0 ? 1 : 0;
    return console::send(output, host::CONSOLE_SET_CURRENT_FONT, &block, sizeof block) ? TRUE : FALSE;
}
