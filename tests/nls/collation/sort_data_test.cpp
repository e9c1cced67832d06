// The sort table readers on the generated table: unit keys, exception pages of locale sorts,
// expansions, contraction tables, Hangul jamo entries and the descriptors' order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nls/collation/collation_internal.h"
#include "nls/nls_internal.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

DWORD primary_of(DWORD key) { return static_cast<DWORD>(key_script(key)) << 8 | key_primary(key); }

DWORD default_key(WCHAR u) { return unit_key(sort_table().keys, 0, u); }

// Key of a unit under the sort that a locale name chooses.
DWORD locale_key(const char16_t* locale, WCHAR u, bool linguistic = false) {
    const BYTE* sort = sort_for_locale(locale);
    EXPECT_NE(sort, nullptr) << "no sort for the locale";
    if (!sort) return 0;
    return unit_key(sort_table().keys, sort_exception_base(sort, linguistic), u);
}

contraction_table contractions_of(const BYTE* sort) {
    contraction_table t{};
    EXPECT_TRUE(sort_contraction_table(sort_table(), read_u32(sort + sort_field::CONTRACTION_TABLE), &t));
    return t;
}

TEST(SortData, DescriptorsAscendByGuidWithTheDefaultFirst) {
    sort_sections t = sort_table();
    ASSERT_GE(t.sort_count, 2u);
    ASSERT_LE(t.sort_count, 75u);
    EXPECT_EQ(t.descriptors, default_sort_descriptor());
    EXPECT_EQ(read_u32(t.descriptors + sort_field::EXCEPTION_BASE), 0u);
    for (DWORD i = 1; i < t.sort_count; ++i)
        EXPECT_LT(std::memcmp(t.descriptors + 36 * (i - 1), t.descriptors + 36 * i, 16), 0) << "descriptor " << i;
}

TEST(SortData, DefaultKeysCarryCaseDiacriticAndClass) {
    DWORD a = default_key(u'a'), upper = default_key(u'A');
    EXPECT_EQ(key_case(a), 0x02);
    EXPECT_EQ(key_case(upper), 0x12);
    EXPECT_EQ(primary_of(a), primary_of(upper));
    EXPECT_LT(primary_of(a), primary_of(default_key(u'b')));
    EXPECT_GE(key_script(a), 14);

    DWORD e = default_key(u'e'), acute = default_key(u'\u00E9'), mark = default_key(u'\u0301');
    EXPECT_EQ(primary_of(e), primary_of(acute));
    EXPECT_EQ(key_script(mark), 1);
    // é weighs like e followed by the combining acute.
    EXPECT_EQ(key_diacritic(acute), static_cast<BYTE>(key_diacritic(e) + key_diacritic(mark)));

    EXPECT_EQ(default_key(0), 0u);                          // ignorable
    EXPECT_EQ(key_script(default_key(u'0')), 13);           // digits
    EXPECT_GE(key_primary(default_key(u'0')), 3);           // above the numeric form's marker
    EXPECT_EQ(key_script(default_key(u'-')), 6);            // word-sort punctuation
    EXPECT_EQ(key_script(default_key(u'\u3042')), 3);       // kana
    EXPECT_EQ(key_script(default_key(u'\u1100')), 4);       // conjoining jamo
    EXPECT_EQ(key_script(default_key(0xD800)), 5);          // a lone surrogate
    EXPECT_EQ(key_script(default_key(u'\u4E00')), 0xAA);    // Han, three-byte primary
    EXPECT_EQ(key_script(default_key(u'\uAC00')), 0xA9);    // Hangul syllables
}

TEST(SortData, KanaPrimariesKeepTheVowelInTheLowBits) {
    // The prolonged sound mark reuses the preceding kana's primary AND 0x87: the vowel.
    struct Case { char16_t kana, vowel_kana; };
    const Case cases[] = {{u'\u30AB', u'\u30A2'}, {u'\u30AD', u'\u30A4'}, {u'\u30B3', u'\u30AA'}, {u'\u3093', 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::unit_name(c.kana));
        DWORD k = default_key(c.kana);
        EXPECT_GE(key_primary(k), 2) << static_cast<int>(c.kana);
        if (c.vowel_kana) { EXPECT_EQ(key_primary(k) & 0x87, key_primary(default_key(c.vowel_kana))); }
    }
    EXPECT_EQ(key_primary(default_key(u'\u30FC')), 1);  // ー
    EXPECT_EQ(key_primary(default_key(u'\u309D')), 0);  // ゝ
    // Hiragana and katakana share primaries; katakana carry bit 5, small kana lack bit 1.
    EXPECT_EQ(key_primary(default_key(u'\u3042')), key_primary(default_key(u'\u30A2')));
    EXPECT_EQ(key_case(default_key(u'\u30A2')) & 0x20, 0x20);
    EXPECT_EQ(key_case(default_key(u'\u3041')) & 0x02, 0);
    EXPECT_EQ(key_case(default_key(u'\uFF71')) & 0x01, 0);  // half-width
    // が is か with the voiced mark's diacritic.
    EXPECT_EQ(key_primary(default_key(u'\u304C')), key_primary(default_key(u'\u304B')));
    EXPECT_GT(key_diacritic(default_key(u'\u304C')), key_diacritic(default_key(u'\u304B')));
}

TEST(SortData, ExpansionsChainToTheirElements) {
    sort_sections t = sort_table();
    DWORD ffi = default_key(u'\uFB03');
    ASSERT_EQ(key_script(ffi), 2);
    expansion_pair x = sort_expansion(t, key_expansion_index(ffi));
    EXPECT_EQ(x.first, u'f');
    // The rest is ﬁ, itself f + i.
    DWORD rest = default_key(x.second);
    if (key_script(rest) == 2) {
        expansion_pair y = sort_expansion(t, key_expansion_index(rest));
        EXPECT_EQ(y.first, u'f');
        EXPECT_EQ(y.second, u'i');
    } else {
        EXPECT_EQ(x.second, u'f');
    }
    expansion_pair ae = sort_expansion(t, key_expansion_index(default_key(u'\u00E6')));
    EXPECT_EQ(ae.first, u'a');
    EXPECT_EQ(ae.second, u'e');
}

TEST(SortData, DefaultContractionsHoldThaiPrevowelsAndSupplementaryCharacters) {
    const BYTE* sort = default_sort_descriptor();
    contraction_table table = contractions_of(sort);
    EXPECT_LE(table.low, 0x0E40);
    EXPECT_GE(table.high, 0xDFFF);

    // เก weighs as ก then เ.
    EXPECT_GE(key_contraction_length(default_key(u'\u0E40')), 2u);
    const WCHAR thai[] = {u'\u0E40', u'\u0E01'};
    DWORD key = 0;
    ASSERT_TRUE(find_contraction(table, thai, 2, &key));
    ASSERT_EQ(key_script(key), 2);
    expansion_pair e = sort_expansion(sort_table(), key_expansion_index(key));
    EXPECT_EQ(e.first, u'\u0E01');
    EXPECT_EQ(e.second, u'\u0E40');

    // 𐐀 (U+10400) is a contraction of its surrogate pair, with a letter's key; its lowercase
    // 𐐨 shares the primary.
    EXPECT_GE(key_contraction_length(default_key(0xD801)), 2u);
    const WCHAR deseret[] = {0xD801, 0xDC00}, deseret_small[] = {0xD801, 0xDC28};
    DWORD capital = 0, small = 0;
    ASSERT_TRUE(find_contraction(table, deseret, 2, &capital));
    ASSERT_TRUE(find_contraction(table, deseret_small, 2, &small));
    EXPECT_GE(key_script(capital), 14);
    EXPECT_EQ(primary_of(capital), primary_of(small));
    EXPECT_EQ(key_case(capital), 0x12);

    const WCHAR none[] = {u'a', u'b'};
    EXPECT_FALSE(find_contraction(table, none, 2, &key));
    EXPECT_FALSE(find_contraction(table, none, 1, &key));
}

TEST(SortData, LocaleSortsReadTheirExceptionPages) {
    // Swedish: ä is a letter after z; in the default sort it is a with a diacritic.
    EXPECT_EQ(primary_of(default_key(u'\u00E4')), primary_of(default_key(u'a')));
    DWORD z = locale_key(u"sv-SE", u'z'), ae = locale_key(u"sv-SE", u'\u00E4');
    EXPECT_GT(primary_of(ae), primary_of(z));
    EXPECT_LT(primary_of(ae), primary_of(default_key(u'\u01C0')));  // before ǀ, which follows the Latin letters
    EXPECT_EQ(locale_key(u"sv-SE", u'b'), default_key(u'b'));       // untouched pages are the default's

    // Spanish traditional: ch is one letter between c and d.
    const BYTE* trad = sort_for_locale(u"es-ES_tradnl");
    ASSERT_NE(trad, nullptr);
    ASSERT_NE(trad, default_sort_descriptor());
    contraction_table table = contractions_of(trad);
    DWORD c = locale_key(u"es-ES_tradnl", u'c');
    EXPECT_GE(key_contraction_length(c), 2u);
    const WCHAR ch[] = {u'c', u'h'};
    DWORD key = 0;
    ASSERT_TRUE(find_contraction(table, ch, 2, &key));
    EXPECT_GT(primary_of(key), primary_of(c));
    EXPECT_LT(primary_of(key), primary_of(locale_key(u"es-ES_tradnl", u'd')));
    // And ñ is a letter after n.
    EXPECT_GT(primary_of(locale_key(u"es-ES_tradnl", u'\u00F1')), primary_of(locale_key(u"es-ES_tradnl", u'n')));
}

TEST(SortData, TurkishLinguisticCasingPairsDotlessI) {
    const BYTE* tr = sort_for_locale(u"tr-TR");
    ASSERT_NE(tr, nullptr);
    DWORD base = sort_exception_base(tr, false), linguistic = sort_exception_base(tr, true);
    ASSERT_NE(base, 0u);
    ASSERT_NE(linguistic, 0u);
    EXPECT_NE(base, linguistic);
    sort_sections t = sort_table();
    // Plain keys: I is the capital of i; linguistic keys: the capital of ı.
    EXPECT_EQ(primary_of(unit_key(t.keys, base, u'I')), primary_of(unit_key(t.keys, base, u'i')));
    EXPECT_EQ(primary_of(unit_key(t.keys, linguistic, u'I')), primary_of(unit_key(t.keys, linguistic, u'\u0131')));
    EXPECT_NE(primary_of(unit_key(t.keys, linguistic, u'I')), primary_of(unit_key(t.keys, linguistic, u'i')));
    // Without a linguistic base the flag changes nothing.
    const BYTE* sv = sort_for_locale(u"sv-SE");
    EXPECT_EQ(sort_exception_base(sv, true), sort_exception_base(sv, false));
}

TEST(SortData, LinguisticCasingBaseOnlyOverExceptionPages) {
    // A sort that keeps the default keys keeps them under linguistic casing too.
    struct Case {
        DWORD base, linguistic;
        bool linguistic_casing;
        DWORD expected;
    };
    const Case cases[] = {
        {0, 0, false, 0},
        {0, 0, true, 0},
        {0x10E00, 0, true, 0x10E00},
        {0x11B00, 0x11E00, false, 0x11B00},
        {0x11B00, 0x11E00, true, 0x11E00},
        {0, 0x11E00, false, 0},
        {0, 0x11E00, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "base " << std::hex << c.base << ", linguistic " << c.linguistic << (c.linguistic_casing ? " with linguistic casing" : ""));
        BYTE descriptor[36] = {};
        for (int i = 0; i < 4; ++i) {
            descriptor[sort_field::EXCEPTION_BASE + i] = static_cast<BYTE>(c.base >> 8 * i);
            descriptor[sort_field::LINGUISTIC_BASE + i] = static_cast<BYTE>(c.linguistic >> 8 * i);
        }
        EXPECT_EQ(sort_exception_base(descriptor, c.linguistic_casing), c.expected)
            << std::hex << c.base << " " << c.linguistic << " " << c.linguistic_casing;
    }
}

// Every sort names a contraction table below the bound that the weigher honours; an index
// at or above it names none.
TEST(SortData, ContractionTablesWithinTheirBound) {
    const sort_sections t = sort_table();
    EXPECT_LE(t.contraction_table_count, CONTRACTION_TABLE_LIMIT);
    for (DWORD s = 0; s < t.sort_count; ++s) {
        const BYTE* d = t.descriptors + 36 * s;
        EXPECT_TRUE(has_contraction_table(d)) << s;
        EXPECT_LT(read_u32(d + sort_field::CONTRACTION_TABLE), t.contraction_table_count) << s;
    }
    for (DWORD index : {DWORD{0}, CONTRACTION_TABLE_LIMIT - 1, CONTRACTION_TABLE_LIMIT, NO_CONTRACTION_TABLE}) {
        BYTE descriptor[36] = {};
        std::memcpy(descriptor + sort_field::CONTRACTION_TABLE, &index, 4);
        EXPECT_EQ(has_contraction_table(descriptor), index < CONTRACTION_TABLE_LIMIT) << index;
    }
}

TEST(SortData, ExpansionsPastTheCountAreEmpty) {
    sort_sections t = sort_table();
    ASSERT_GT(t.expansion_count, 0u);
    expansion_pair last = sort_expansion(t, t.expansion_count - 1);
    EXPECT_NE(last.first, 0);
    for (DWORD index : {t.expansion_count, t.expansion_count + 1, 0x3FFFu, 0xFFFFFFFFu}) {
        expansion_pair e = sort_expansion(t, index);
        EXPECT_EQ(e.first, 0) << index;
        EXPECT_EQ(e.second, 0) << index;
    }
}

// Invariants the weigher relies on, over every table and the sorts that share it: entries in
// order within the table's unit range, each found by the search and reachable from some sort
// of the table (its first unit announces a contraction at least that long). A table may hold
// entries that one of its sorts cannot reach: they are another's.
TEST(SortData, ContractionEntriesAreSortedAndReachable) {
    sort_sections t = sort_table();
    for (DWORD index = 0; index < t.contraction_table_count; ++index) {
        std::vector<DWORD> bases;
        for (DWORD s = 0; s < t.sort_count; ++s) {
            const BYTE* sort = t.descriptors + 36 * s;
            if (read_u32(sort + sort_field::CONTRACTION_TABLE) == index) bases.push_back(sort_exception_base(sort, false));
        }
        ASSERT_FALSE(bases.empty()) << "table " << index << " has no sort";
        contraction_table table{};
        ASSERT_TRUE(sort_contraction_table(t, index, &table)) << "table " << index;
        for (DWORD length = 2; length <= 8; ++length) {
            const contraction_group& g = table.by_length[length - 2];
            for (DWORD i = 0; i < g.count; ++i) {
                WCHAR units[8];
                for (DWORD k = 0; k < length; ++k) units[k] = static_cast<WCHAR>(read_u16(g.entries + i * g.stride + 2 * k));
                if (i) {
                    WCHAR previous[8];
                    for (DWORD k = 0; k < length; ++k) previous[k] = static_cast<WCHAR>(read_u16(g.entries + (i - 1) * g.stride + 2 * k));
                    bool ascending = false;
                    for (DWORD k = 0; k < length; ++k)
                        if (previous[k] != units[k]) { ascending = previous[k] < units[k]; break; }
                    ASSERT_TRUE(ascending) << "table " << index << " length " << length << " entry " << i;
                }
                bool reachable = false;
                for (DWORD base : bases) reachable |= key_contraction_length(unit_key(t.keys, base, units[0])) >= length;
                ASSERT_TRUE(reachable) << "table " << index << " length " << length << " entry " << i;
                for (DWORD k = 0; k < length; ++k) ASSERT_TRUE(units[k] >= table.low && units[k] <= table.high);
                DWORD key = 0;
                ASSERT_TRUE(find_contraction(table, units, length, &key));
            }
        }
    }
}

TEST(SortData, ExpansionElementsAreNeverIgnorableOrMarks) {
    // Sort keys and comparisons treat members 0 and 1 differently inside expansions, so no
    // expansion may use them.
    sort_sections t = sort_table();
    ASSERT_GT(t.expansion_count, 0u);
    for (DWORD s = 0; s < t.sort_count; ++s) {
        DWORD base = sort_exception_base(t.descriptors + 36 * s, false);
        for (DWORD u = 0; u < 0x10000; ++u) {
            DWORD key = unit_key(t.keys, base, static_cast<WCHAR>(u));
            if (key_script(key) != 2) continue;
            ASSERT_LT(key_expansion_index(key), t.expansion_count);
            expansion_pair e = sort_expansion(t, key_expansion_index(key));
            EXPECT_GT(key_script(unit_key(t.keys, base, e.first)), 1) << "sort " << s << " unit " << std::hex << u;
            EXPECT_GT(key_script(unit_key(t.keys, base, e.second)), 1) << "sort " << s << " unit " << std::hex << u;
        }
    }
}

TEST(SortData, JamoEntriesIndexModernAndOldJamo) {
    sort_sections t = sort_table();
    ASSERT_EQ(t.jamo_count, 357u);
    struct Case { DWORD index; jamo_entry expected; };
    const Case cases[] = {
        {0x00, {0, 0, 0, 0, 2}},    // ᄀ
        {0x12, {0, 18, 0, 0, 2}},   // ᄒ, the last modern leading consonant
        {0x61, {0, 0, 0, 0, 2}},    // ᅡ, vowel 0
        {0x75, {0, 0, 20, 0, 2}},   // ᅵ
        {0xA8, {0, 0, 0, 1, 2}},    // ᆨ, trailing 1
        {0xC2, {0, 0, 0, 27, 2}},   // ᇂ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "jamo entry " << std::hex << c.index);
        jamo_entry e = sort_jamo(t, c.index);
        EXPECT_EQ(e.old_jamo, c.expected.old_jamo) << c.index;
        EXPECT_EQ(e.leading, c.expected.leading) << c.index;
        EXPECT_EQ(e.vowel, c.expected.vowel) << c.index;
        EXPECT_EQ(e.trailing, c.expected.trailing) << c.index;
        EXPECT_EQ(e.weight, c.expected.weight) << c.index;
    }
    // ᄓ (NIEUN-KIYEOK) is an old jamo; the root order puts the old leading consonants after ᄒ.
    // The extended ranges are old jamo too.
    jamo_entry old = sort_jamo(t, 0x13);
    EXPECT_EQ(old.old_jamo, 1);
    EXPECT_EQ(old.leading, 18);
    EXPECT_GT(old.weight, 2);
    EXPECT_EQ(sort_jamo(t, 0xA960 - 0xA860).old_jamo, 1);
    EXPECT_EQ(sort_jamo(t, 0xD7CB - 0xD697).old_jamo, 1);
}

}  // namespace
