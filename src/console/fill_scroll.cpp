// Filling and scrolling the screen buffer: FillConsoleOutputCharacterW,
// FillConsoleOutputAttribute, ScrollConsoleScreenBufferW.
#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

BOOL fill(HANDLE output, std::uint32_t kind, WORD value, DWORD length, COORD start, LPDWORD written) {
    if (written != nullptr) *written = 0;
    if (!console::check_screen_buffer(output, true)) return FALSE;
    host::console_fill_block block{start, kind, value, 0, length};
    if (!console::send(output, host::CONSOLE_FILL_OUTPUT, &block, sizeof block)) return FALSE;
    if (written != nullptr) *written = block.count;
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI FillConsoleOutputCharacterW(HANDLE output, WCHAR character, DWORD length, COORD start,
                                                    LPDWORD written) {
    return fill(output, host::CONSOLE_FILL_CHARACTER, character, length, start, written);
}

VELMORA_API BOOL WINAPI FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD start,
                                                   LPDWORD written) {
    return fill(output, host::CONSOLE_FILL_ATTRIBUTE, attribute, length, start, written);
}

VELMORA_API BOOL WINAPI ScrollConsoleScreenBufferW(HANDLE output, const SMALL_RECT* scroll, const SMALL_RECT* clip,
                                                   COORD destination, const CHAR_INFO* fill_cell) {
    if (!console::check_screen_buffer(output, true)) return FALSE;
    if (scroll == nullptr || fill_cell == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::console_scroll_block block{};
    block.scroll = *scroll;
    if (clip != nullptr) block.clip = *clip;
    block.clip_present = clip != nullptr ? 1 : 0;
    block.unicode = 1;
    block.destination = destination;
    block.fill = *fill_cell;
    return console::send(output, host::CONSOLE_SCROLL, &block, sizeof block) ? TRUE : FALSE;
}
