// The region tracker's outside input: lines of /proc/self/maps through the
// stand-in's parser, and VirtualQuery at arbitrary addresses and lengths,
// which must write exactly min(length, 48) bytes of the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/memory.h"
#include "platform/native/regions.h"

namespace {

constexpr unsigned char UNWRITTEN = 0xA5;

void parse(const std::uint8_t* data, std::size_t size) {
    velmora::platform::regions::map_line line{};
    if (!velmora::platform::regions::parse_map_line(reinterpret_cast<const char*>(data), size, &line)) return;
    if (line.end <= line.start) std::abort();
}

void query(const std::uint8_t* data, std::size_t size) {
    std::uint64_t address = 0;
    std::uint16_t length = 0;
    if (size < sizeof address + sizeof length) return;
    std::memcpy(&address, data, sizeof address);
    std::memcpy(&length, data + sizeof address, sizeof length);
    std::vector<unsigned char> buffer(std::size_t{length} + 64, UNWRITTEN);
    const SIZE_T answer =
        VirtualQuery(reinterpret_cast<const void*>(address), reinterpret_cast<PMEMORY_BASIC_INFORMATION>(buffer.data()),
                     length);
    const std::size_t written = answer == 0 ? 0 : (length < 48 ? length : 48);
    if (answer != 0 && answer != 48) std::abort();
    for (std::size_t i = written; i < buffer.size(); ++i) {
        if (buffer[i] != UNWRITTEN) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        query(data + 1, size - 1);
    } else {
        parse(data + 1, size - 1);
    }
    return 0;
}
