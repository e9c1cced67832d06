// UTF-16 text helpers for the NLS tests: code points into units, and UTF-8 both ways (the
// shared helper of tools/common/utf8_text.h).
#pragma once

#include <string>

#include "nls/code_page/utf8_scalar.h"
#include "tools/common/utf8_text.h"

namespace velmora::test {

inline void append_code_point(std::u16string& out, char32_t c) {
    char16_t units[2];
    out.append(units, nls::utf8::encode_utf16(c, units));
}

inline std::u16string units_of(char32_t c) {
    std::u16string s;
    append_code_point(s, c);
    return s;
}

inline std::u16string utf8_to_utf16(const std::string& s) { return text::to_utf16(s); }
inline std::string utf16_to_utf8(const std::u16string& s) { return text::to_utf8(s); }

}  // namespace velmora::test
