// Casing sets of the sort table: the default simple case mapping and the Turkic set.
#include <unicode/uchar.h>

#include "chardata.h"

namespace nlsgen {

namespace {

// A casing set: one word with the word offset (from the following word) of the lowercase table,
// then the uppercase table, then the lowercase table.
void append_set(std::vector<std::uint16_t>& out, const std::function<std::uint32_t(std::uint32_t)>& upper,
                const std::function<std::uint32_t(std::uint32_t)>& lower) {
    auto up = build_delta_table(upper, true);
    auto low = build_delta_table(lower, true);
    out.push_back(static_cast<std::uint16_t>(up.size()));
    out.insert(out.end(), up.begin(), up.end());
    out.insert(out.end(), low.begin(), low.end());
}

std::uint32_t simple_upper(std::uint32_t c) { return static_cast<std::uint32_t>(u_toupper(static_cast<UChar32>(c))); }
std::uint32_t simple_lower(std::uint32_t c) { return static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace

std::vector<std::uint16_t> casing_section(std::vector<std::uint32_t>& set_index) {
    std::vector<std::uint16_t> out{1};
    set_index.clear();
    set_index.push_back(static_cast<std::uint32_t>(out.size() - 1));
    append_set(out, simple_upper, simple_lower);
    // Turkic: i pairs with İ and ı with I.
    set_index.push_back(static_cast<std::uint32_t>(out.size() - 1));
    append_set(out, [](std::uint32_t c) { return c == 0x69 ? 0x130u : simple_upper(c); },
               [](std::uint32_t c) { return c == 0x49 ? 0x131u : simple_lower(c); });
    return out;
}

}  // namespace nlsgen
