// The stand-in's view of the ANSI code page (950): the generated table that the
// library converts with too (linked by code_page_data.S), read by its header.
// Layout: a 13-word header, W, the 256-unit multibyte table, the glyph flag
// (and a skipped glyph table), the DBCS flag, the 256 DBCS offsets (word offset
// of each lead byte's trail table from the offsets table, 0 for no lead byte),
// the trail tables; the wide-char table (one word per unit, values of 256 and
// more are lead << 8 | trail) starts 2W + 2 bytes after W.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" const std::uint16_t velmora_platform_cp950[];

namespace velmora::platform {

struct AnsiCodePage {
    const char16_t* multibyte;      // 256 units; 0 for lead bytes
    const std::uint16_t* offsets;   // 256 DBCS offsets
    const std::uint16_t* wide;      // 65536 code page characters

    bool is_lead(unsigned char b) const { return offsets[b] != 0; }
    char16_t pair(unsigned char lead, unsigned char trail) const {
        return static_cast<char16_t>(offsets[offsets[lead] + trail]);
    }
};

inline AnsiCodePage ansi_code_page() {
    const std::uint16_t* t = velmora_platform_cp950;
    const std::uint16_t* w = t + t[0];
    const std::uint16_t* p = w + 1 + 256;  // the glyph flag
    if (*p != 0) p += 256;
    p += 2;                                // past the DBCS flag
    return {reinterpret_cast<const char16_t*>(w + 1), p, w + 1 + w[0]};
}

}  // namespace velmora::platform
