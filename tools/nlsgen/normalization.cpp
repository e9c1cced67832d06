// The normalization block: property index, canonical decompositions and composition pairs.
#include <algorithm>
#include <cstdio>
#include <set>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "chardata.h"
#include "nls/data/normalization_layout.h"

namespace nlsgen {

namespace {

// Builds the block in memory from ICU's data, checks it and emits it as normalization.nlsbin. The
// NFD forms of BMP units come first, and the later tables are derived from that one sorted map. A
// unit is looked up in two steps: its property says whether it decomposes, and its hash slot then
// gives the sequence entry or a place in the overflow list. The hash, property and sequence tables
// must agree, so each decomposition is looked up again before the file is emitted.
constexpr std::uint32_t k_decomposition_hash = 944;
constexpr std::uint32_t k_composition_hash = 254;
// The block is written by the names of nls/data/normalization_layout.h.
namespace header = velmora::nls::normalization_header;
using velmora::nls::DIRECT_DECOMPOSITION;
using velmora::nls::ENTRY_FLOOR;
using velmora::nls::OVERFLOW_DECOMPOSITION;
using velmora::nls::normalization_section;

std::uint32_t property(const std::vector<std::uint8_t>& level1, const std::vector<std::uint8_t>& level2, std::uint32_t u) {
    return velmora::nls::property_of(level1.data(), level2.data(), u);
}

}  // namespace

// Maps each BMP unit that NFD changes to its full decomposition. The keys are ascending, which
// fixes the order of everything built from the map.
std::map<std::uint32_t, std::u16string> canonical_decompositions() {
    std::map<std::uint32_t, std::u16string> out;
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&st);
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        // Lone surrogates are not characters, and the 11172 Hangul syllables decompose by
        // arithmetic, so neither gets an entry.
        if ((u >= 0xD800 && u <= 0xDFFF) || (u >= 0xAC00 && u <= 0xD7A3)) continue;
        UChar src = static_cast<UChar>(u);
        UChar buf[32];
        st = U_ZERO_ERROR;
        int32_t n = unorm2_normalize(nfd, &src, 1, buf, 32, &st);
        if (U_FAILURE(st)) fail("NFD failed");
        // Length alone does not decide: U+2126 becomes the single unit U+03A9 and must be kept.
        if (n == 1 && buf[0] == src) continue;
        out.emplace(u, std::u16string(buf, buf + n));
    }
    return out;
}

// Returns only true; a failed check leaves through fail, before anything is emitted.
bool build_normalization(BuildContext& ctx) {
    auto decompositions = canonical_decompositions();

    // Sequences, shared by content; an entry is (length << 13) | word offset.
    std::vector<std::uint16_t> sequences{0};  // offset 0: the empty sequence
    std::map<std::u16string, std::uint16_t> entry_of;
    for (const auto& [u, d] : decompositions) {
        if (entry_of.count(d)) continue;
        auto at = static_cast<std::uint32_t>(sequences.size());
        sequences.insert(sequences.end(), d.begin(), d.end());
        std::uint32_t length = d.size();
        // Three bits hold the length, so 7 means "7 or more" and the real end is the NUL pushed
        // here. Shorter sequences have no terminator.
        if (length >= 7) {
            sequences.push_back(0);
            length = 7;
        }
        if (at >= ENTRY_FLOOR) fail("decomposition sequences exceed their 13-bit offsets");
        // U+00C0 is the first key: A, U+0300 lands at offset 1 with length 2, giving 2 << 13 | 1 =
        // 16385.
        entry_of.emplace(d, static_cast<std::uint16_t>(length << 13 | at));
    }

    // Hash slots: one claimant → its entry directly; several → a run in the overflow list.
    std::vector<std::vector<std::uint32_t>> claimants(k_decomposition_hash);
    for (const auto& [u, d] : decompositions) claimants[u % k_decomposition_hash].push_back(u);
    // An unclaimed slot keeps the floor value, which reads like a direct entry; only the property
    // tells that a unit has no decomposition.
    std::vector<std::uint16_t> hash(k_decomposition_hash, ENTRY_FLOOR);
    std::vector<std::uint16_t> overflow;  // pairs {unit, entry}
    std::vector<std::uint8_t> prop(0x110000, 0);
    for (std::uint32_t s = 0; s < k_decomposition_hash; ++s) {
        const auto& c = claimants[s];
        if (c.size() == 1) {
            hash[s] = entry_of.at(decompositions.at(c[0]));
            prop[c[0]] = DIRECT_DECOMPOSITION;
        } else if (c.size() > 1) {
            std::uint32_t index = overflow.size() / 2;
            // Slot values below ENTRY_FLOOR are overflow pair indexes and the rest are entries, so
            // an index must stay under the floor.
            if (index >= ENTRY_FLOOR) fail("decomposition overflow list too long");
            hash[s] = static_cast<std::uint16_t>(index);
            for (std::uint32_t u : c) {
                overflow.push_back(static_cast<std::uint16_t>(u));
                overflow.push_back(entry_of.at(decompositions.at(u)));
                prop[u] = OVERFLOW_DECOMPOSITION;
            }
        }
    }
    // The zero pair ends the scan of the last run. Unit 0 has no decomposition, so it cannot be
    // mistaken for a real pair.
    overflow.push_back(0);
    overflow.push_back(0);

    // Property index: level 1 bytes per 128 code points; uniform zero blocks are 0.
    std::vector<std::uint8_t> level1(0x110000 >> 7, 0), level2;
    std::map<std::vector<std::uint8_t>, std::uint8_t> block_number;
    for (std::uint32_t b = 0; b < level1.size(); ++b) {
        std::vector<std::uint8_t> block(prop.begin() + b * 128, prop.begin() + b * 128 + 128);
        if (std::all_of(block.begin(), block.end(), [](std::uint8_t v) { return v == 0; })) continue;
        auto it = block_number.find(block);
        if (it == block_number.end()) {
            if (block_number.size() == 250) fail("more than 250 property blocks");
            // Numbers start at 1 because 0 means an all-zero block, so block n occupies level2
            // from (n - 1) * 128. Identical blocks share one number.
            it = block_number.emplace(block, static_cast<std::uint8_t>(block_number.size() + 1)).first;
            level2.insert(level2.end(), block.begin(), block.end());
        }
        level1[b] = it->second;
    }

    // Composition pairs (unread by the library): hash of (first, second) to runs of triples.
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&st);
    std::vector<std::vector<std::array<std::uint16_t, 3>>> pairs(k_composition_hash);
    for (const auto& [u, d] : decompositions) {
        UChar raw[8];
        st = U_ZERO_ERROR;
        // The raw mapping is one step only, as composition needs: U+01D5 gives U+00DC, U+0304, not
        // the three units of its NFD form.
        int32_t n = unorm2_getRawDecomposition(nfc, static_cast<UChar32>(u), raw, 8, &st);
        if (U_FAILURE(st) || n != 2) continue;
        // Drops composition exclusions such as U+0958, and also a single supplementary code point,
        // whose two surrogates pass the length test but compose to nothing.
        if (unorm2_composePair(nfc, raw[0], raw[1]) != static_cast<UChar32>(u)) continue;
        // For U+00C0: (65 * 31 + 768) % 254 = 243.
        pairs[(raw[0] * 31u + raw[1]) % k_composition_hash].push_back({raw[0], raw[1], static_cast<std::uint16_t>(u)});
    }
    std::vector<std::uint16_t> composition_hash(k_composition_hash + 1), composition_sequences;
    for (std::uint32_t s = 0; s < k_composition_hash; ++s) {
        composition_hash[s] = static_cast<std::uint16_t>(composition_sequences.size());
        for (const auto& t : pairs[s]) composition_sequences.insert(composition_sequences.end(), t.begin(), t.end());
    }
    // The extra last element closes the final run: slot s covers words composition_hash[s] up to
    // composition_hash[s + 1], and equal values mean an empty run.
    composition_hash[k_composition_hash] = static_cast<std::uint16_t>(composition_sequences.size());

    std::set<std::uint8_t> classes;
    for (std::uint32_t c = 0; c < 0x110000; ++c)
        if (std::uint8_t cc = u_getCombiningClass(static_cast<UChar32>(c))) classes.insert(cc);

    Bytes out;
    out.text16(u"normnfc.nlp", header::NAME_UNITS);
    // The header's fixed words; the hash sizes and the section starts are put by name.
    for (std::uint32_t w : {0x12u, 0u, 0u, 0u, 1u, 3u, 0u, 0u, 0u, 0u}) out.u16(w);
    out.zeros(2 * header::SECTION_COUNT);
    if (out.size() != header::SIZE) fail("normalization header size");
    out.put_u16(header::DECOMPOSITION_HASH_SIZE, k_decomposition_hash);
    out.put_u16(header::COMPOSITION_HASH_SIZE, k_composition_hash);
    // Call it right before writing a section's bytes, since it records the current position.
    // Starts are counted in 16-bit words, hence the alignment after a byte section of odd length.
    auto section = [&](normalization_section s) {
        out.align(2);
        out.put_u16(velmora::nls::section_word(s), static_cast<std::uint32_t>(out.size() / 2));
    };
    section(normalization_section::classes);
    out.u8(static_cast<std::uint32_t>(classes.size()));
    for (std::uint8_t cc : classes) out.u8(cc);
    section(normalization_section::level1);
    for (std::uint8_t b : level1) out.u8(b);
    section(normalization_section::level2);
    for (std::uint8_t b : level2) out.u8(b);
    section(normalization_section::decomposition_hash);
    for (std::uint16_t w : hash) out.u16(w);
    section(normalization_section::overflow);
    for (std::uint16_t w : overflow) out.u16(w);
    section(normalization_section::sequences);
    for (std::uint16_t w : sequences) out.u16(w);
    section(normalization_section::composition_hash);
    for (std::uint16_t w : composition_hash) out.u16(w);
    section(normalization_section::compositions);
    for (std::uint16_t w : composition_sequences) out.u16(w);

    // Every decomposition reads back through the library's lookup rule.
    for (const auto& [u, d] : decompositions) {
        std::uint16_t slot = hash[u % k_decomposition_hash];
        std::uint16_t e = 0;
        if (slot >= ENTRY_FLOOR) {
            if (property(level1, level2, u) == DIRECT_DECOMPOSITION) e = slot;
        } else {
            // The scan may run on past its own slot's pairs; that is harmless, as a unit occurs
            // only once in the list.
            for (std::size_t i = slot * 2; overflow[i]; i += 2)
                if (overflow[i] == u) e = overflow[i + 1];
        }
        if (e != entry_of.at(d)) fail("normalization lookup check failed");
    }
    // Covers the opposite case: a unit without a decomposition must not be marked as having one.
    if (property(level1, level2, 'a') == DIRECT_DECOMPOSITION) fail("normalization property check failed");
    std::printf("nlsgen: normalization: %zu decompositions, %zu bytes\n", decompositions.size(), out.size());
    ctx.emit("normalization.nlsbin", std::move(out));
    return true;
}

}  // namespace nlsgen
