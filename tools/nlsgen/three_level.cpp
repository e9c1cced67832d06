// Three-level delta tables and byte indexes, with shared and overlapping blocks.
#include <algorithm>
#include <cstring>

#include "chardata.h"

namespace nlsgen {

namespace {

// Places blocks into a growing array: an identical block already placed is reused, and a block
// whose head equals the array's tail overlaps it.
template <typename T>
struct Packer {
    std::vector<T>& out;
    std::size_t floor;  // blocks may not overlap what lies before this (the first levels)
    std::map<std::vector<T>, std::size_t> placed;

    std::size_t place(const std::vector<T>& block) {
        auto it = placed.find(block);
        if (it != placed.end()) return it->second;
        std::size_t best = 0;
        std::size_t limit = std::min(block.size() - 1, out.size() - floor);
        for (std::size_t k = limit; k > 0; --k) {
            if (std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(k), out.end() - static_cast<std::ptrdiff_t>(k))) {
                best = k;
                break;
            }
        }
        std::size_t at = out.size() - best;
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(best), block.end());
        placed.emplace(block, at);
        return at;
    }
};

}  // namespace

std::vector<std::uint16_t> build_delta_table(const std::function<std::uint32_t(std::uint32_t)>& map,
                                             bool supplementary) {
    std::vector<std::uint16_t> t(supplementary ? 0x500 : 0x100, 0);
    Packer<std::uint16_t> pack{t, t.size(), {}};

    // Level 3 blocks of each page; a page of zero deltas everywhere is a zero page.
    std::vector<std::array<std::vector<std::uint16_t>, 16>> pages(256);
    std::vector<bool> zero_page(256, true);
    for (std::uint32_t h = 0; h < 256; ++h) {
        for (std::uint32_t j = 0; j < 16; ++j) {
            std::vector<std::uint16_t> block(16);
            for (std::uint32_t k = 0; k < 16; ++k) {
                std::uint32_t u = h << 8 | j << 4 | k;
                std::uint32_t m = (u >= 0xD800 && u <= 0xDFFF) ? u : map(u);
                if (m > 0xFFFF) m = u;  // a unit maps only within the basic plane
                block[k] = static_cast<std::uint16_t>(m - u);
                if (block[k]) zero_page[h] = false;
            }
            pages[h][j] = std::move(block);
        }
    }
    // Without the supplementary level, when pages 0-15 are unmapped the first words of the first
    // level are zero and serve as the zero block of both lower levels.
    bool zero_at_origin = !supplementary && std::all_of(zero_page.begin(), zero_page.begin() + 16, [](bool z) { return z; });
    for (std::uint32_t h = 0; h < 256; ++h) {
        if (zero_at_origin && zero_page[h]) {
            t[h] = 0;
            continue;
        }
        std::vector<std::uint16_t> level2(16);
        for (std::uint32_t j = 0; j < 16; ++j) {
            bool zero = std::all_of(pages[h][j].begin(), pages[h][j].end(), [](std::uint16_t v) { return v == 0; });
            level2[j] = static_cast<std::uint16_t>(zero && zero_at_origin ? 0 : pack.place(pages[h][j]));
        }
        t[h] = static_cast<std::uint16_t>(pack.place(level2));
    }
    if (supplementary) {
        for (std::uint32_t hs = 0; hs < 1024; ++hs) {
            std::vector<std::uint16_t> level2(32);
            for (std::uint32_t j = 0; j < 32; ++j) {
                std::vector<std::uint16_t> block(64);
                for (std::uint32_t k = 0; k < 32; ++k) {
                    std::uint32_t cp = 0x10000 + (hs << 10) + (j << 5) + k;
                    auto delta = static_cast<std::uint32_t>(static_cast<std::int32_t>(map(cp)) - static_cast<std::int32_t>(cp));
                    block[2 * k] = static_cast<std::uint16_t>(delta);
                    block[2 * k + 1] = static_cast<std::uint16_t>(delta >> 16);
                }
                level2[j] = static_cast<std::uint16_t>(pack.place(block));
            }
            t[0x100 + hs] = static_cast<std::uint16_t>(pack.place(level2));
        }
    }
    if (t.size() > 0x10000) fail("three-level delta table larger than its word offsets reach");
    // Readers tell the two kinds apart by the first word.
    if ((t[0] >= 0x500) != supplementary) fail("three-level delta table: first word does not tell its kind");
    return t;
}

std::uint32_t delta_map(const std::vector<std::uint16_t>& t, std::uint32_t cp) {
    if (cp < 0x10000) {
        std::uint16_t a = t[cp >> 8];
        std::uint16_t b = t[a + ((cp >> 4) & 0xF)];
        return (cp + t[b + (cp & 0xF)]) & 0xFFFF;
    }
    if (t[0] < 0x500) return cp;
    std::uint32_t h = 0xD800 + ((cp - 0x10000) >> 10), l = 0xDC00 + (cp & 0x3FF);
    std::uint16_t a = t[0x100 + (h - 0xD800)];
    std::uint16_t b = t[a + ((l >> 5) & 0x1F)];
    std::uint32_t delta = t[b + 2 * (l & 0x1F)] | static_cast<std::uint32_t>(t[b + 2 * (l & 0x1F) + 1]) << 16;
    return cp + delta;
}

std::vector<std::uint8_t> build_byte_index(const std::vector<std::uint8_t>& value_of_unit) {
    // Built as bytes; level 2 blocks are 16 little-endian words, level 3 blocks 16 bytes.
    std::vector<std::uint8_t> out(512, 0);
    Packer<std::uint8_t> pack{out, out.size(), {}};
    for (std::uint32_t h = 0; h < 256; ++h) {
        std::vector<std::uint8_t> level2(32);
        for (std::uint32_t j = 0; j < 16; ++j) {
            std::vector<std::uint8_t> block(value_of_unit.begin() + (h << 8 | j << 4),
                                            value_of_unit.begin() + (h << 8 | j << 4) + 16);
            std::size_t at = pack.place(block);
            level2[2 * j] = static_cast<std::uint8_t>(at);
            level2[2 * j + 1] = static_cast<std::uint8_t>(at >> 8);
        }
        // Word entries are read at even offsets only where the reader needs it; keep them even.
        if (out.size() % 2) out.push_back(0);
        std::size_t at = pack.place(level2);
        if (at % 2) {  // an overlap put the block at an odd offset: place it again, aligned
            pack.placed.erase(level2);
            if (out.size() % 2) out.push_back(0);
            at = out.size();
            out.insert(out.end(), level2.begin(), level2.end());
            pack.placed.emplace(level2, at);
        }
        out[2 * h] = static_cast<std::uint8_t>(at);
        out[2 * h + 1] = static_cast<std::uint8_t>(at >> 8);
    }
    if (out.size() > 0x10000) fail("byte index larger than its offsets reach");
    return out;
}

}  // namespace nlsgen
