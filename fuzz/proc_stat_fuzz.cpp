// The times services' outside input: /proc stat lines through the stand-in's
// parser, which must read no byte past the line and accept only lines whose
// fields it found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/native/proc_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::platform::stat_fields fields{};
    velmora::platform::stat_identity identity{};
    const auto* line = reinterpret_cast<const char*>(data);
    const bool times = velmora::platform::parse_stat_line(line, size, &fields);
    const bool ids = velmora::platform::parse_stat_identity(line, size, &identity);
    if (!times && !ids) return 0;
    // A parsed line names a command: it holds a ')' and no NUL.
    if (std::memchr(line, ')', size) == nullptr || std::memchr(line, 0, size) != nullptr) std::abort();
    return 0;
}
