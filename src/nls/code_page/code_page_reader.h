// The one reader of the generated code page tables (layout in nls/data/code_page_layout.h):
// the library's converters and the native layer's ANSI routines both read a table through it.
// Dependency-free, so that the stand-in includes it as the library does.
#pragma once

#include <cstdint>

#include "nls/data/code_page_layout.h"

namespace velmora::nls {

struct code_page_table {
    std::uint16_t code_page;
    std::uint16_t max_char_size;
    std::uint16_t default_char;             // a byte, or lead << 8 | trail
    char16_t unicode_default_char;
    std::uint16_t translated_default_char;  // what the Unicode default char converts to
    char16_t translated_unicode_default_char;
    const std::uint8_t* lead_ranges;        // (first, last) pairs, ended by a first byte of 0
    const char16_t* multibyte;              // 256 units
    const std::uint16_t* dbcs_offsets;      // 256 words, null for a single-byte table
    const std::uint8_t* wide_bytes;         // single-byte table
    const std::uint16_t* wide_words;        // double-byte table

    bool is_dbcs() const { return dbcs_offsets != nullptr; }
    bool is_lead(std::uint8_t b) const { return dbcs_offsets != nullptr && dbcs_offsets[b] != 0; }
    char16_t pair_unit(std::uint8_t lead, std::uint8_t trail) const {
        return static_cast<char16_t>(dbcs_offsets[dbcs_offsets[lead] + trail]);
    }
    // The code page character of a unit: a byte, or lead << 8 | trail.
    std::uint16_t char_of(char16_t unit) const { return wide_words != nullptr ? wide_words[unit] : wide_bytes[unit]; }
    // The unit that a code page character (byte or pair) converts back to.
    char16_t unit_of(std::uint16_t ch) const {
        return ch < 0x100 ? multibyte[ch] : dbcs_offsets[ch >> 8] != 0 ? pair_unit(ch >> 8, ch & 0xFF) : 0;
    }
};

inline code_page_table read_code_page_table(const std::uint16_t* t) {
    namespace header = code_page_header;
    namespace body = code_page_body;
    code_page_table r{};
    r.code_page = t[header::CODE_PAGE];
    r.max_char_size = t[header::MAX_CHAR_SIZE];
    r.default_char = t[header::DEFAULT_CHAR];
    r.unicode_default_char = static_cast<char16_t>(t[header::UNICODE_DEFAULT_CHAR]);
    r.translated_default_char = t[header::TRANSLATED_DEFAULT_CHAR];
    r.translated_unicode_default_char = static_cast<char16_t>(t[header::TRANSLATED_UNICODE_DEFAULT_CHAR]);
    r.lead_ranges = reinterpret_cast<const std::uint8_t*>(t + header::LEAD_RANGES);
    const std::uint16_t* w = t + t[header::SIZE];
    const std::uint16_t* wide = w + 1 + w[0];
    r.multibyte = reinterpret_cast<const char16_t*>(w + 1);
    const std::uint16_t* p = w + 1 + body::MULTIBYTE_UNITS;  // the glyph flag
    if (*p != 0) p += body::GLYPH_WORDS;                     // a glyph table, never used
    ++p;                                                     // the DBCS flag
    if (*p != 0) {
        r.dbcs_offsets = p + 1;
        r.wide_words = wide;
    } else {
        r.wide_bytes = reinterpret_cast<const std::uint8_t*>(wide);
    }
    return r;
}

}  // namespace velmora::nls
