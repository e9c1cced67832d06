// Numbers on the tool's command lines: decimal, or hexadecimal after 0x.
#pragma once

namespace velmora::tool {

// The whole of `text` as a number no greater than `limit`; false for anything else
// (empty, signed, trailing characters, too large).
bool parse_number(const char* text, unsigned long long limit, unsigned long long* value);

}  // namespace velmora::tool
