// The built-in upper-case table against ICU's u_toupper (Unicode 15.0) on every unit.
//
// Intended differences, each row with the rule that causes it:
//  - a unit whose upper case does not lower-case back to it stays itself (round trip);
//  - pairs Unicode 16.0 adds in the basic plane map (ICU 72 predates them);
//  - the seven extra pairs map.
// ICU answers in the basic plane for every unit here, so no supplementary result is discarded.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <map>

#include "base/upcase.h"

namespace {

using velmora::base::upcase;

enum class why { round_trip, unicode16, extra };

struct difference {
    char16_t unit;
    char16_t table;  // what the table gives; ICU gives something else
    why rule;
};

constexpr difference DIFFERENCES[] = {
    {0x00B5, 0x00B5, why::round_trip},  // micro sign: upper is Greek capital mu, which lowers to mu
    {0x0131, 0x0131, why::round_trip},  // dotless i: I lowers to i
    {0x017F, 0x017F, why::round_trip},  // long s: S lowers to s
    {0x01C5, 0x01C5, why::round_trip},  // titlecase digraphs: the capital lowers to the small one
    {0x01C8, 0x01C8, why::round_trip},
    {0x01CB, 0x01CB, why::round_trip},
    {0x01F2, 0x01F2, why::round_trip},
    {0x0345, 0x0345, why::round_trip},  // ypogegrammeni: iota lowers to iota
    {0x03C2, 0x03C2, why::round_trip},  // final sigma: sigma lowers to sigma
    {0x03D0, 0x03D0, why::round_trip},  // Greek symbol variants
    {0x03D1, 0x03D1, why::round_trip},
    {0x03D5, 0x03D5, why::round_trip},
    {0x03D6, 0x03D6, why::round_trip},
    {0x03F0, 0x03F0, why::round_trip},
    {0x03F1, 0x03F1, why::round_trip},
    {0x03F5, 0x03F5, why::round_trip},
    {0x1C80, 0x1C80, why::round_trip},  // Cyrillic letter variants
    {0x1C81, 0x1C81, why::round_trip},
    {0x1C82, 0x1C82, why::round_trip},
    {0x1C83, 0x1C83, why::round_trip},
    {0x1C84, 0x1C84, why::round_trip},
    {0x1C85, 0x1C85, why::round_trip},
    {0x1C86, 0x1C86, why::round_trip},
    {0x1C87, 0x1C87, why::round_trip},
    {0x1C88, 0x1C88, why::round_trip},
    {0x1E9B, 0x1E9B, why::round_trip},  // long s with dot above
    {0x1FBE, 0x1FBE, why::round_trip},  // prosgegrammeni
    {0x019B, 0xA7DC, why::unicode16},
    {0x0264, 0xA7CB, why::unicode16},
    {0x1C8A, 0x1C89, why::unicode16},
    {0xA7CD, 0xA7CC, why::unicode16},
    {0xA7DB, 0xA7DA, why::unicode16},
    {0x0277, 0xA7DD, why::extra},
    {0x027C, 0xA7E2, why::extra},
    {0xA7CF, 0xA7CE, why::extra},
    {0xA7D3, 0xA7D2, why::extra},
    {0xA7D5, 0xA7D4, why::extra},
    {0xAB4B, 0xAB6C, why::extra},
    {0xAB4C, 0xAB6D, why::extra},
};

TEST(upcase, matches_icu_on_every_unit_but_the_listed_rows) {
    std::map<char16_t, difference> listed;
    for (const difference& d : DIFFERENCES) listed.emplace(d.unit, d);
    for (unsigned c = 0; c < 0x10000; ++c) {
        const auto unit = static_cast<char16_t>(c);
        const UChar32 icu = u_toupper(static_cast<UChar32>(c));
        ASSERT_LE(icu, 0xFFFF) << std::hex << c;
        auto it = listed.find(unit);
        if (it == listed.end()) {
            EXPECT_EQ(upcase(unit), icu) << std::hex << "U+" << c;
        } else {
            EXPECT_NE(upcase(unit), icu) << std::hex << "U+" << c << " is listed but agrees";
            EXPECT_EQ(upcase(unit), it->second.table) << std::hex << "U+" << c;
            if (it->second.rule == why::round_trip) {
                EXPECT_NE(u_tolower(icu), static_cast<UChar32>(c)) << std::hex << "U+" << c;
            }
        }
    }
}

TEST(upcase, named_values) {
    struct row {
        char16_t unit, upper;
    } rows[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'0', u'0'}, {0x00FF, 0x0178}, {0x00DF, 0x00DF},
        {0x00E0, 0x00C0}, {0x03C3, 0x03A3}, {0x0430, 0x0410}, {0x01C6, 0x01C4}, {0xFF41, 0xFF21},
        {0xD800, 0xD800}, {0xDBFF, 0xDBFF}, {0xDC00, 0xDC00}, {0xFFFF, 0xFFFF},
    };
    for (const row& r : rows) EXPECT_EQ(upcase(r.unit), r.upper) << std::hex << unsigned(r.unit);
    static_assert(upcase(u'q') == u'Q');
}

}  // namespace
