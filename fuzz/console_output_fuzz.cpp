// Fuzzes text written into the console model: control characters under every
// output mode, on buffers of small sizes. The cursor and the window always
// stay inside the buffer, and the cells keep the buffer's size.
//
// Input: byte 0 the output mode (low 5 bits), byte 1 the width (1..32),
// byte 2 the height (1..16); the rest is UTF-16 text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/console_model.h"

namespace console = velmora::platform::host::console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 3) return 0;
    console::screen_buffer buffer;
    buffer.width = 0;
    buffer.height = 0;
    console::resize_buffer(buffer, static_cast<SHORT>(data[1] % 32 + 1), static_cast<SHORT>(data[2] % 16 + 1));
    buffer.mode = data[0] & 0x1F;
    std::vector<char16_t> text((size - 3) / 2);
    if (!text.empty()) std::memcpy(text.data(), data + 3, text.size() * 2);
    // In pieces, as a program writes: a sequence may be cut between writes.
    const size_t half = text.size() / 2;
    console::write_text(buffer, text.data(), half);
    console::write_text(buffer, text.data() + half, text.size() - half);
    const SMALL_RECT& w = buffer.window;
    if (buffer.cells.size() != size_t(buffer.width) * buffer.height) std::abort();
    if (buffer.cursor.X < 0 || buffer.cursor.Y < 0 || buffer.cursor.X >= buffer.width ||
        buffer.cursor.Y >= buffer.height) {
        std::abort();
    }
    if (w.Left < 0 || w.Top < 0 || w.Right >= buffer.width || w.Bottom >= buffer.height || w.Left > w.Right ||
        w.Top > w.Bottom) {
        std::abort();
    }
    return 0;
}
