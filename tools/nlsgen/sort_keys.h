// The projection of ICU collation elements onto the sort table's four-byte keys.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unicode/ucol.h>

#include "chardata.h"
#include "nls/data/script_members.h"

namespace nlsgen::sortkeys {

// The script members, as the library's weighers read them.
using enum velmora::nls::script_member;
using velmora::nls::three_byte_primary;

inline std::uint32_t make_key(std::uint8_t sm, std::uint8_t aw, std::uint8_t dw, std::uint8_t cw) {
    return static_cast<std::uint32_t>(aw) | static_cast<std::uint32_t>(sm) << 8 |
           static_cast<std::uint32_t>(dw) << 16 | static_cast<std::uint32_t>(cw) << 24;
}
inline std::uint8_t key_sm(std::uint32_t k) { return static_cast<std::uint8_t>(k >> 8); }
inline std::uint8_t key_aw(std::uint32_t k) { return static_cast<std::uint8_t>(k); }
inline std::uint8_t key_dw(std::uint32_t k) { return static_cast<std::uint8_t>(k >> 16); }
inline std::uint8_t key_cw(std::uint32_t k) { return static_cast<std::uint8_t>(k >> 24); }

// A primary collation element with the diacritic weight summed from its secondaries.
struct Group {
    std::uint32_t primary;
    std::uint32_t dw;   // 2 + increments of the non-common secondaries (not yet reduced mod 256)
    bool upper;
};

// Collation elements of a string, grouped at each primary; `leading` receives the secondary
// increments before the first primary.
struct Elements {
    std::vector<Group> groups;
    std::uint32_t leading = 0;
    bool any = false;  // some non-zero element
};

// The keys of one sort: all units, the contractions it needs and the expansions they use.
struct SortKeys {
    std::vector<std::uint32_t> keys;                           // 65,536
    std::map<std::u16string, std::uint32_t> contractions;     // strings of 2-8 units → key
    std::vector<std::u16string> tailored;                      // for the order checks
    std::size_t approximations = 0;                            // components or slots not found
};

// The projection state shared by every sort: the root's primary slots, secondary increments,
// the expansion list.
struct Projector {
    UCollator* root = nullptr;
    std::vector<std::uint32_t> root_primaries;          // sorted
    std::map<std::uint32_t, std::uint32_t> slot_of;     // root primary → (SM << 8 | AW)
    // Sixteen-bit secondaries, sorted: the root's (all, and those of primary elements), and the
    // ranks of the sort being projected.
    std::vector<std::uint16_t> root_secondaries, root_base_secondaries;
    std::vector<std::uint16_t> secondaries, base_secondaries;
    std::set<std::uint32_t> jamo_primaries;
    std::map<std::uint32_t, std::uint8_t> kana_of_primary;  // ICU primary of a kana → kana primary
    std::vector<std::pair<std::uint16_t, std::uint16_t>> expansions;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint32_t> expansion_index;
    SortKeys root_keys;
    std::vector<std::uint16_t> carrier_units;  // units free to carry an expansion element
    std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, std::uint16_t> carriers;  // element → unit
    std::map<std::vector<std::uint32_t>, std::uint16_t> tail_carriers;  // rest of an expansion → unit

    void init(const std::vector<UCollator*>& tailorings);
    Elements elements(UCollator* coll, const std::u16string& s) const;
    std::uint32_t increment(std::uint16_t secondary) const;
    std::uint32_t base_increment(std::uint16_t secondary) const;
    void use_secondaries(UCollator* coll);

    // A collation element with the low halves of its continuation joined in; the continuation
    // itself stays as a marker.
    struct Element {
        std::uint32_t primary;
        std::uint16_t secondary;
        bool upper, continuation;
    };
    static std::vector<Element> raw_elements(UCollator* coll, const std::u16string& s);
    SortKeys project(UCollator* coll, bool is_root, std::map<std::string, std::size_t>* notes);
    std::uint32_t expansion_key(std::uint16_t a, std::uint16_t b);
};

// Kana primary (row << 3 | vowel), case bits and voicing of a kana unit, or false.
struct Kana {
    std::uint8_t primary;
    std::uint8_t case_bits;
    std::uint8_t voicing;  // 0 none, 1 voiced, 2 semi-voiced
};
bool kana_of(std::uint32_t u, Kana& k);

}  // namespace nlsgen::sortkeys
