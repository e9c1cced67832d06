// UTF-8 text of UTF-16 strings and back for the velmora tool and the tests, over the library's
// scalar rules (nls/code_page/utf8_scalar.h): each ill-formed piece becomes U+FFFD, as the
// library's CP_UTF8 conversions without flags make it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nls/code_page/utf8_scalar.h"

namespace velmora::text {

inline std::string to_utf8(std::u16string_view s) {
    std::string out;
    nls::utf8::append_utf8(s.data(), s.size(), out, false);
    return out;
}

inline std::string to_utf8(const char16_t* s, std::size_t units) { return to_utf8(std::u16string_view(s, units)); }

inline std::u16string to_utf16(std::string_view s) {
    std::u16string out;
    nls::utf8::append_utf16(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), out, false);
    return out;
}

}  // namespace velmora::text
