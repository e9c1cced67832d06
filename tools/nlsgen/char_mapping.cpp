// The character mapping block: kana, width and Chinese mapping tables.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "chardata.h"

namespace nlsgen {

namespace {

// Single-unit compatibility decomposition of `type` (wide or narrow), or 0.
std::uint32_t width_decomposition(std::uint32_t c, UDecompositionType type) {
    // The raw decomposition does not carry its type, so the type is tested first; otherwise a
    // canonical or other compatibility mapping would pass as a width pair.
    if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE) != type) return 0;
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&st);
    UChar buf[8];
    int32_t n = unorm2_getRawDecomposition(nfkd, static_cast<UChar32>(c), buf, 8, &st);
    // A character without a decomposition gives a negative length, and one that maps to several
    // units gives more than 1. Both return 0, which the caller reads as no pair.
    if (U_FAILURE(st) || n != 1) return 0;
    return buf[0];
}

// `half` leads to the narrower form and `full` to the wider one. Characters without a counterpart
// are absent.
struct WidthMaps {
    std::map<std::uint32_t, std::uint32_t> half, full;
};

// Enters each pair in both directions. U+FF21 is the wide form of U+0041, so half[FF21] = 41 and
// full[41] = FF21; U+FF76 is the narrow form of U+30AB, so full[FF76] = 30AB and half[30AB] =
// FF76. Since emplace keeps an existing key, the lowest code point wins when several claim the
// same counterpart.
WidthMaps width_maps() {
    WidthMaps m;
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        if (std::uint32_t d = width_decomposition(c, U_DT_WIDE)) {  // c is the wide form of d
            m.half.emplace(c, d);
            m.full.emplace(d, c);
        }
        if (std::uint32_t d = width_decomposition(c, U_DT_NARROW)) {  // c is the narrow form of d
            m.full.emplace(c, d);
            m.half.emplace(d, c);
        }
    }
    return m;
}

// Turns a sparse map into a total function in which unmapped characters map to themselves. The
// lambda holds a reference, so the map must outlive it; a temporary must not be passed.
std::function<std::uint32_t(std::uint32_t)> from_map(const std::map<std::uint32_t, std::uint32_t>& m) {
    return [&m](std::uint32_t c) {
        auto it = m.find(c);
        return it == m.end() ? c : it->second;
    };
}

// The two kana blocks lie 0x60 apart, so U+30A2 becomes U+3042. Only letters and iteration marks
// with a hiragana counterpart move; U+30F7 to U+30FA and the long vowel mark U+30FC stay as they
// are.
std::uint32_t katakana_to_hiragana(std::uint32_t c) {
    if (c >= 0x30A1 && c <= 0x30F6) return c - 0x60;
    if (c == 0x30FD || c == 0x30FE) return c - 0x60;
    return c;
}

// The exact inverse of katakana_to_hiragana over the same ranges, shifted down by 0x60.
std::uint32_t hiragana_to_katakana(std::uint32_t c) {
    if (c >= 0x3041 && c <= 0x3096) return c + 0x60;
    if (c == 0x309D || c == 0x309E) return c + 0x60;
    return c;
}

// Used on lookups through the finished tables, so it covers the delta encoding as well as the
// source mappings.
void check(bool ok, const char* what) {
    if (!ok) fail(std::string("character mapping check failed: ") + what);
}

}  // namespace

// Streams the compressed file through bzcat and keeps the lines whose second column is `field`.
// Each character gets at most one target, and characters without a usable one are left out of the
// map.
std::map<std::uint32_t, std::uint32_t> unihan_variants(const Inputs& in, const std::string& field) {
    std::map<std::uint32_t, std::uint32_t> out;
    std::string cmd = "bzcat " + in.unicode_dir + "/Unihan_Variants.txt.bz2";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) fail("cannot read Unihan_Variants.txt.bz2");
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        // Data lines begin with "U+"; this skips the '#' comments and blank lines.
        if (line[0] != 'U') continue;
        std::istringstream s(line);
        std::string code, name, value;
        s >> code >> name;
        if (name != field) continue;
        // Skips the "U+" prefix and reads the hex digits, so "U+500B" gives 0x500B.
        auto from = static_cast<std::uint32_t>(std::strtoul(code.c_str() + 2, nullptr, 16));
        // The first variant other than the character itself.
        while (s >> value) {
            auto to = static_cast<std::uint32_t>(std::strtoul(value.c_str() + 2, nullptr, 16));
            if (to == from) continue;
            // The search ends at the first differing variant even if it lies outside the basic
            // plane; later values are not tried, and the character then has no mapping.
            if (from < 0x10000 && to < 0x10000) out.emplace(from, to);
            break;
        }
    }
    // pclose reports a failed bzcat, which popen cannot show because it only starts the shell. An
    // empty map catches a field name that matches no line.
    if (pclose(p) != 0 || out.empty()) fail("cannot read " + field + " from Unihan_Variants.txt.bz2");
    return out;
}

// Builds the six delta tables, checks sample mappings, then lays the tables out in one block and
// records their final offsets in the layout.
bool build_char_mapping(BuildContext& ctx) {
    auto widths = width_maps();
    auto simplified = unihan_variants(ctx.in, "kSimplifiedVariant");
    auto traditional = unihan_variants(ctx.in, "kTraditionalVariant");

    struct Table {
        const char* name;
        std::uint32_t offset;  // where the layout wants it
        std::vector<std::uint16_t> words;
    };
    std::vector<Table> tables = {
        {"HIRAGANA", 0x402A, build_delta_table(katakana_to_hiragana, false)},
        {"KATAKANA", 0x42AA, build_delta_table(hiragana_to_katakana, false)},
        {"HALFWIDTH", 0x4536, build_delta_table(from_map(widths.half), false)},
        {"FULLWIDTH", 0x49D8, build_delta_table(from_map(widths.full), false)},
        {"TRADITIONAL", 0x73CE, build_delta_table(from_map(traditional), false)},
        {"SIMPLIFIED", 0xB390, build_delta_table(from_map(simplified), false)},
    };

    // The indexes follow the order of the initializer above, so reordering the tables means
    // changing these checks too.
    check(delta_map(tables[1].words, 0x3042) == 0x30A2, "katakana of U+3042");
    check(delta_map(tables[0].words, 0x30A2) == 0x3042, "hiragana of U+30A2");
    check(delta_map(tables[2].words, 0xFF21) == 0x41, "half-width of U+FF21");
    check(delta_map(tables[2].words, 0x3000) == 0x20, "half-width of U+3000");
    check(delta_map(tables[2].words, 0x30AB) == 0xFF76, "half-width of U+30AB");
    check(delta_map(tables[3].words, 0xFF76) == 0x30AB, "full-width of U+FF76");
    check(delta_map(tables[3].words, 0x41) == 0xFF21, "full-width of A");
    check(delta_map(tables[5].words, 0x500B) == 0x4E2A, "simplified of U+500B");
    check(delta_map(tables[4].words, 0x4E2A) == 0x500B, "traditional of U+4E2A");

    // The unread leading table: the default uppercase mapping of the basic plane, where it fits.
    Bytes out;
    auto upper = build_delta_table([](std::uint32_t c) { return static_cast<std::uint32_t>(u_toupper(static_cast<UChar32>(c))); }, false);
    // Table sizes are in words and offsets in bytes, hence the factor 2. If the uppercase table is
    // too large, it is left out and the loop below fills the space with zeros.
    if (upper.size() * 2 <= tables[0].offset)
        for (std::uint16_t w : upper) out.u16(w);
    for (Table& t : tables) {
        // A table keeps its offset when what precedes it fits; otherwise it follows directly and
        // the layout header carries where it went.
        if (out.size() < t.offset) out.zeros(t.offset - out.size());
        out.align(2);
        // Replaces the wanted offset with the real one. It is read only after padding and
        // alignment, so the layout entry points at the table's first word.
        t.offset = static_cast<std::uint32_t>(out.size());
        for (std::uint16_t w : t.words) out.u16(w);
        ctx.layout.set(std::string("CHAR_MAPPING_") + t.name, t.offset);
        std::printf("nlsgen: character mapping %-11s at 0x%05X, %6zu bytes\n", t.name, t.offset, t.words.size() * 2);
    }
    // The size must be recorded before emit, which is given `out` by move.
    ctx.layout.set("CHAR_MAPPING_SIZE", static_cast<std::uint32_t>(out.size()));
    ctx.emit("char_mapping.nlsbin", std::move(out));
    return true;
}

}  // namespace nlsgen
