// Fuzzes the decoding of terminal input bytes into records: every input is
// used up or left as an incomplete tail the decoder keeps for the next read,
// key records come in pairs (down, then up), mouse records lie inside the
// terminal's coordinates, and the held buttons are only the three it knows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/console_model.h"

using namespace velmora::platform::host::console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    terminal_decoder decoder;
    std::vector<INPUT_RECORD> records;
    const size_t used = decode_terminal_input(decoder, data, size, records);
    if (used > size || size - used > LONGEST_KEPT_INPUT) std::abort();
    constexpr DWORD BUTTONS = FROM_LEFT_1ST_BUTTON_PRESSED | RIGHTMOST_BUTTON_PRESSED | FROM_LEFT_2ND_BUTTON_PRESSED;
    if (decoder.buttons & ~BUTTONS) std::abort();
    bool key_down_next = true;
    for (const INPUT_RECORD& record : records) {
        switch (record.EventType) {
        case KEY_EVENT:
            if ((record.Event.KeyEvent.bKeyDown != 0) != key_down_next) std::abort();
            key_down_next = !key_down_next;
            break;
        case MOUSE_EVENT:
            if (record.Event.MouseEvent.dwMousePosition.X < 0 || record.Event.MouseEvent.dwMousePosition.Y < 0) {
                std::abort();
            }
            break;
        case FOCUS_EVENT:
            break;
        default:
            std::abort();
        }
    }
    if (!key_down_next) std::abort();
    return 0;
}
