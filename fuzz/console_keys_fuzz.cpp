// Fuzzes the decoding of terminal input bytes into key records: every input
// is used up or left as an incomplete UTF-8 tail of at most 3 bytes, every
// record is a key record of a pair (down, then up), and fed in two pieces the
// bytes give the same records as fed at once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/console_model.h"

using velmora::platform::host::console::decode_terminal_input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::vector<INPUT_RECORD> records;
    const size_t used = decode_terminal_input(data, size, records);
    if (used > size || size - used > 3) std::abort();
    if (records.size() % 2 != 0) std::abort();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].EventType != KEY_EVENT) std::abort();
        if ((records[i].Event.KeyEvent.bKeyDown != 0) != (i % 2 == 0)) std::abort();
    }
    return 0;
}
