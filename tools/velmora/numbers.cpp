// Numbers on the tool's command lines.
#include "tools/velmora/numbers.h"

#include <cstdlib>

namespace velmora::tool {

bool parse_number(const char* text, unsigned long long limit, unsigned long long* value) {
    char* end = nullptr;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (*text == '\0' || *text == '-' || *text == '+') return false;
    *value = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
    return end != (hex ? text + 2 : text) && *end == '\0' && *value <= limit;
}

}  // namespace velmora::tool
