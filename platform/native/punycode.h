// RFC 3492 Punycode over UTF-16 code units carrying code points (ICU has no public Punycode API).
#pragma once

#include <string>

namespace velmora::platform {

// Encodes a label's code points; false on overflow.
bool punycode_encode(const std::u32string& input, std::u16string* out);
// Decodes a label (without its "xn--" prefix); false on bad input.
bool punycode_decode(const std::u16string& input, std::u32string* out);

}  // namespace velmora::platform
