// Layout of the generated code page tables (cp*.nls): what tools/cpgen writes and the readers
// (the library's converters and the native layer's ANSI routines) read. Dependency-free.
//
// Little-endian words: the header (HEADER_WORDS words, its first word its own length), then
// one word W (the wide-char table starts W + 1 words after it), the multibyte table
// (MULTIBYTE_UNITS units), the glyph flag (a nonzero flag is followed by a GLYPH_WORDS-word glyph
// table, skipped), the DBCS flag; when that is nonzero, DBCS_OFFSET_WORDS offsets (0: no lead
// byte; else the word offset of the lead byte's 256-unit trail table, counted from the offsets
// table) and the trail tables. Last, the wide-char table: one entry per UTF-16 unit, bytes
// (single-byte) or words (double-byte, values of 256 and more are lead << 8 | trail).
#pragma once

#include <cstdint>

namespace velmora::nls::code_page_header {

// Word indexes of the header's fields.
inline constexpr std::uint32_t SIZE = 0;                             // the header's words
inline constexpr std::uint32_t CODE_PAGE = 1;
inline constexpr std::uint32_t MAX_CHAR_SIZE = 2;                    // 1 or 2
inline constexpr std::uint32_t DEFAULT_CHAR = 3;                     // a byte, or lead << 8 | trail
inline constexpr std::uint32_t UNICODE_DEFAULT_CHAR = 4;
inline constexpr std::uint32_t TRANSLATED_DEFAULT_CHAR = 5;          // what the Unicode default char converts to
inline constexpr std::uint32_t TRANSLATED_UNICODE_DEFAULT_CHAR = 6;  // what the default char converts to
inline constexpr std::uint32_t LEAD_RANGES = 7;                      // LEAD_RANGE_BYTES bytes: (first, last) pairs,
inline constexpr std::uint32_t LEAD_RANGE_BYTES = 12;                // ended by a first byte of 0
inline constexpr std::uint32_t HEADER_WORDS = LEAD_RANGES + LEAD_RANGE_BYTES / 2;
static_assert(HEADER_WORDS == 13);

}  // namespace velmora::nls::code_page_header

namespace velmora::nls::code_page_body {

inline constexpr std::uint32_t MULTIBYTE_UNITS = 256;
inline constexpr std::uint32_t GLYPH_WORDS = 256;
inline constexpr std::uint32_t DBCS_OFFSET_WORDS = 256;
inline constexpr std::uint32_t TRAIL_UNITS = 256;    // one trail table per lead byte
inline constexpr std::uint32_t WIDE_ENTRIES = 0x10000;

}  // namespace velmora::nls::code_page_body
