// Readers of the character data on the generated blocks: delta tables (basic plane and surrogate
// pairs), casing sets, the character type index, the mapping tables and the normalization lookups.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <string>

#include "nls/nls_internal.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

DWORD map_code_point(const BYTE* table, DWORD cp) {
    if (cp < 0x10000) return delta_map(table, static_cast<WCHAR>(cp));
    return delta_map_pair(table, static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10)), static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
}

TEST(CharData, DefaultCasingMapsBothPlanes) {
    casing_tables set = casing_set(sort_table(), 0);
    ASSERT_TRUE(delta_maps_supplementary(set.upper));
    ASSERT_TRUE(delta_maps_supplementary(set.lower));
    struct Case { DWORD from, upper, lower; };
    const Case cases[] = {
        {u'a', u'A', u'a'},          {u'A', u'A', u'a'},          {u'1', u'1', u'1'},
        {0x00DF, 0x00DF, 0x00DF},    // ß has no simple uppercase
        {0x00B5, 0x039C, 0x00B5},    // µ → Μ
        {0x01C5, 0x01C4, 0x01C6},    // ǅ
        {0x0130, 0x0130, 0x0069},    // İ → i
        {0x0131, 0x0049, 0x0131},    // ı → I
        {0x0069, 0x0049, 0x0069},
        {0xFF41, 0xFF21, 0xFF41},    // full-width a
        {0x10428, 0x10400, 0x10428}, // Deseret, through the surrogate level
        {0x10400, 0x10400, 0x10428},
        {0x1E922, 0x1E900, 0x1E922}, // Adlam
        {0x1F600, 0x1F600, 0x1F600},
        {0xD800, 0xD800, 0xD800},    // a lone surrogate maps to itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::unit_name(static_cast<char16_t>(c.from)));
        EXPECT_EQ(map_code_point(set.upper, c.from), c.upper) << std::hex << c.from;
        EXPECT_EQ(map_code_point(set.lower, c.from), c.lower) << std::hex << c.from;
    }
}

TEST(CharData, DefaultCasingAgreesWithIcuForEveryCodePoint) {
    casing_tables set = casing_set(sort_table(), 0);
    for (DWORD cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        auto simple = [cp](UChar32 m) { return cp < 0x10000 && m > 0xFFFF ? cp : static_cast<DWORD>(m); };
        ASSERT_EQ(map_code_point(set.upper, cp), simple(u_toupper(static_cast<UChar32>(cp)))) << std::hex << cp;
        ASSERT_EQ(map_code_point(set.lower, cp), simple(u_tolower(static_cast<UChar32>(cp)))) << std::hex << cp;
    }
}

TEST(CharData, TurkicCasingSetOfTheTurkishSort) {
    const BYTE* tr = sort_for_locale(u"tr-TR");
    ASSERT_NE(tr, nullptr);
    DWORD index = read_u32(tr + sort_field::CASING_SET);
    ASSERT_NE(index, 0u);
    casing_tables set = casing_set(sort_table(), index);
    EXPECT_EQ(delta_map(set.upper, u'i'), u'\u0130');
    EXPECT_EQ(delta_map(set.lower, u'I'), u'\u0131');
    EXPECT_EQ(delta_map(set.upper, u'\u0131'), u'I');
    EXPECT_EQ(delta_map(set.lower, u'\u0130'), u'i');
    EXPECT_EQ(delta_map(set.upper, u'a'), u'A');
    EXPECT_EQ(map_code_point(set.upper, 0x10428), 0x10400u);
    EXPECT_EQ(read_u32(default_sort_descriptor() + sort_field::CASING_SET), 0u);
}

TEST(CharData, CharacterTypesThroughTheByteIndex) {
    struct Case { WCHAR unit; WORD ctype1, ctype2, ctype3; };
    const Case cases[] = {
        {u'A', 0x381, 1, 0x8040},
        {u'0', 0x284, 3, 0x40},
        {u' ', 0x248, 10, 0x48},
        {u'\u0301', 0x200, 11, 3},
        {u'\u3042', 0x300, 1, 0x8020},
        {u'a', 0x382, 1, 0x8040},
        {u'-', 0x210, 4, 0x48},
        {u'\u05D0', 0x300, 2, 0x8000},  // Hebrew alef: right to left
        {u'\u4E00', 0x300, 1, 0x100},   // an ideograph
        {u'\uFF21', 0x381, 1, 0x8080},  // full-width A
        {0xD800, 0x200, 0, 0x800},      // high surrogate
        {0xDC00, 0x200, 0, 0x1000},     // low surrogate
    };
    sort_sections t = sort_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::unit_name(c.unit));
        EXPECT_EQ(char_type(t, c.unit, 0), c.ctype1) << std::hex << static_cast<int>(c.unit);
        EXPECT_EQ(char_type(t, c.unit, 1), c.ctype2) << std::hex << static_cast<int>(c.unit);
        EXPECT_EQ(char_type(t, c.unit, 2), c.ctype3) << std::hex << static_cast<int>(c.unit);
    }
    EXPECT_EQ(char_type(t, 0, 0), 0x220);  // NUL
}

TEST(CharData, PairMappingReadsTheSurrogateBitsOnly) {
    // Units that do not form a surrogate pair are read by their low ten bits, so no unit leads
    // outside the table's supplementary level.
    const BYTE* upper = casing_set(sort_table(), 0).upper;
    struct Case { WCHAR high, low; DWORD expected; };
    const Case cases[] = {
        {0xD801, 0xDC28, 0x10400},   // a pair: Deseret small long i
        {0x0001, 0xDC28, 0x10400},   // high unit below the surrogates
        {0xDC01, 0xDC28, 0x10400},   // two low surrogates
        {0xD801, 0x0028, 0x10400},   // low unit below the surrogates
        {0xFC01, 0xFC28, 0x10400},   // both above the surrogates
        {0xFFFF, 0xFFFF, 0x10FFFF},
        {0x0000, 0x0000, 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(delta_map_pair(upper, c.high, c.low), c.expected)
            << std::hex << static_cast<int>(c.high) << " " << static_cast<int>(c.low);
}

TEST(CharData, CharacterTypePastTheThirdIsZero) {
    sort_sections t = sort_table();
    for (int unit : {0x41, 0x30, 0x20, 0x3042}) {
        for (DWORD type : {3u, 4u, 0xFFFFFFFFu})
            EXPECT_EQ(char_type(t, static_cast<WCHAR>(unit), type), 0) << std::hex << unit << " " << type;
    }
}

TEST(CharData, MappingTables) {
    struct Case { char_mapping table; WCHAR from, to; };
    const Case cases[] = {
        {char_mapping::hiragana, u'\u30A2', u'\u3042'},    // ア → あ
        {char_mapping::hiragana, u'\u30FD', u'\u309D'},    // ヽ → ゝ
        {char_mapping::hiragana, u'\u30F7', u'\u30F7'},    // ヷ has no hiragana
        {char_mapping::hiragana, u'A', u'A'},
        {char_mapping::katakana, u'\u3042', u'\u30A2'},    // あ → ア
        {char_mapping::katakana, u'\u3094', u'\u30F4'},    // ゔ → ヴ
        {char_mapping::halfwidth, u'\uFF21', u'A'},        // Ａ → A
        {char_mapping::halfwidth, u'\u3000', u' '},
        {char_mapping::halfwidth, u'\u30AB', u'\uFF76'},   // カ → ｶ
        {char_mapping::halfwidth, u'\u3042', u'\u3042'},   // あ has no half-width form
        {char_mapping::halfwidth, u'\u3131', u'\uFFA1'},   // ㄱ → ﾡ
        {char_mapping::fullwidth, u'A', u'\uFF21'},
        {char_mapping::fullwidth, u'\uFF71', u'\u30A2'},   // ｱ → ア
        {char_mapping::fullwidth, u'\uFF9E', u'\u3099'},   // ﾞ → the combining voiced mark
        {char_mapping::fullwidth, u' ', u'\u3000'},
        {char_mapping::simplified, u'\u500B', u'\u4E2A'},  // 個 → 个
        {char_mapping::simplified, u'\u4E2A', u'\u4E2A'},
        {char_mapping::traditional, u'\u4E2A', u'\u500B'}, // 个 → 個
        {char_mapping::traditional, u'a', u'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "table " << static_cast<int>(c.table) << ", " << velmora::test::unit_name(c.from));
        const BYTE* table = char_mapping_table(c.table);
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(delta_maps_supplementary(table));
        EXPECT_EQ(delta_map(table, c.from), c.to) << static_cast<int>(c.table) << " " << std::hex << static_cast<int>(c.from);
    }
    EXPECT_EQ(char_mapping_table(static_cast<char_mapping>(6)), nullptr);
    // Without a supplementary level a pair maps to its own code point.
    EXPECT_EQ(delta_map_pair(char_mapping_table(char_mapping::hiragana), 0xD801, 0xDC00), 0x10400u);
}

TEST(CharData, NormalizationDecompositions) {
    struct Case { WCHAR unit; std::u16string expected; };
    const Case cases[] = {
        {u'\u00E9', u"e\u0301"},
        {u'\u00C0', u"A\u0300"},
        {u'\u01D6', u"u\u0308\u0304"},         // full decomposition, not one level
        {u'\u1E69', u"s\u0323\u0307"},
        {u'\u212B', u"A\u030A"},               // Ångström sign
        {u'\u0344', u"\u0308\u0301"},
        {u'\u0958', u"\u0915\u093C"},
        {u'\uFB2C', u"\u05E9\u05BC\u05C1"},
        {u'\u30AC', u"\u30AB\u3099"},          // ガ
        {u'\uF900', u"\u8C48"},                // a compatibility ideograph: one unit
        {u'\u1F80', u"\u03B1\u0313\u0345"},
        {u'a', u""},
        {u'\u0301', u""},
        {u'\uAC00', u""},                      // Hangul is algorithmic, not in the table
        {u'\uFB01', u""},                      // ﬁ: compatibility only
        {u'\u00BD', u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::unit_name(c.unit));
        WCHAR out[16] = {};
        DWORD n = normalization_decomposition(c.unit, out, 16);
        EXPECT_EQ(std::u16string(out, n), c.expected) << std::hex << static_cast<int>(c.unit);
    }
    // A short buffer gets the first units and the full length.
    WCHAR two[2] = {};
    EXPECT_EQ(normalization_decomposition(u'\u01D6', two, 2), 3u);
    EXPECT_EQ(two[0], u'u');
    EXPECT_EQ(two[1], u'\u0308');
}

TEST(CharData, NormalizationDecompositionsAgreeWithIcuForEveryUnit) {
    // Every hash slot, direct or through its overflow run, up to the last run's terminator.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (DWORD u = 0; u < 0x10000; ++u) {
        // Surrogates have no decomposition of their own; Hangul is algorithmic.
        if ((u >= 0xD800 && u <= 0xDFFF) || (u >= 0xAC00 && u <= 0xD7A3)) continue;
        icu::UnicodeString expected;
        if (!nfd->getDecomposition(static_cast<UChar32>(u), expected)) expected.remove();
        WCHAR out[32] = {};
        DWORD n = normalization_decomposition(static_cast<WCHAR>(u), out, 32);
        ASSERT_LE(n, 32u) << std::hex << u;
        std::u16string icu_units(expected.getBuffer(), static_cast<std::size_t>(expected.length()));
        EXPECT_EQ(std::u16string(out, n), icu_units) << std::hex << u;
    }
}

TEST(CharData, NormalizationPropertyMarksDirectSlots) {
    // Units with a decomposition of their own slot carry 0xBF; others never do.
    int direct = 0;
    for (DWORD u = 0; u < 0x10000; ++u) {
        WCHAR out[8];
        DWORD n = normalization_decomposition(static_cast<WCHAR>(u), out, 8);
        if (normalization_property(static_cast<WCHAR>(u)) == 0xBF) {
            ++direct;
            EXPECT_NE(n, 0u) << std::hex << u;
        }
    }
    EXPECT_GT(direct, 0);
    EXPECT_NE(normalization_property(u'a'), 0xBF);
}

}  // namespace
