// Fuzzes the key store's journal loader with arbitrary bytes: the good prefix
// it accepts re-encodes to exactly those bytes (so every accepted record was
// whole and checked), a second decode of it accepts all of it, and nothing
// reads outside the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/native/key_journal.h"

namespace keys = velmora::platform::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<keys::change> changes;
    const std::size_t good = keys::decode_changes(
        data, size, [](const keys::change& c, void* context) { static_cast<std::vector<keys::change>*>(context)->push_back(c); },
        &changes);
    if (good > size) std::abort();
    std::vector<std::uint8_t> again;
    for (const keys::change& c : changes) keys::encode_change(c, &again);
    if (again.size() != good || (good != 0 && std::memcmp(again.data(), data, good) != 0)) {
        std::fprintf(stderr, "key_journal_fuzz: accepted records do not re-encode to their bytes\n");
        std::abort();
    }
    if (keys::decode_changes(again.data(), again.size(), [](const keys::change&, void*) {}, nullptr) != good) {
        std::fprintf(stderr, "key_journal_fuzz: a second decode differs\n");
        std::abort();
    }
    return 0;
}
