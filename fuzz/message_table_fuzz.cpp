// Fuzzes the message-table resource walk with arbitrary bytes: the first four
// bytes are the identifier, the rest the resource, in a block of its exact
// size. A text found must lie inside the resource with its terminator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "message/message_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    DWORD id;
    std::memcpy(&id, data, 4);
    std::vector<BYTE> resource(data + 4, data + size);
    velmora::message::table_text found{};
    const NTSTATUS status = velmora::message::find_table_text(resource.data(), resource.size(), id, &found);
    if (status != STATUS_SUCCESS) return 0;
    const BYTE* text = static_cast<const BYTE*>(found.text);
    const BYTE* end = resource.data() + resource.size();
    if (text < resource.data() + 4 || text >= end) std::abort();
    if (found.wide) {
        for (const BYTE* p = text;; p += 2) {
            if (p + 2 > end) std::abort();
            if (p[0] == 0 && p[1] == 0) break;
        }
    } else if (std::memchr(text, 0, end - text) == nullptr) {
        std::abort();
    }
    return 0;
}
