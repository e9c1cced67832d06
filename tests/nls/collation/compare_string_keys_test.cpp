// CompareStringEx's shortcuts (leading weights of the first differing units, the fast path
// for exact NORM_IGNORECASE, the shared prefix), its contractions across a common prefix and
// its linguistic casing, against the internal sort key writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

// A copy of the default sort's descriptor without its contraction table: the sort that the
// fast path for exact NORM_IGNORECASE serves.
struct PlainSort {
    BYTE bytes[36];
    PlainSort() {
        std::memcpy(bytes, default_sort_descriptor(), sizeof bytes);
        const DWORD none = NO_CONTRACTION_TABLE;
        std::memcpy(bytes + sort_field::CONTRACTION_TABLE, &none, 4);
    }
};

// A sort without exception pages weighs with the default keys under NORM_LINGUISTIC_CASING
// too, even where its descriptor names a linguistic-casing base: a copy of tr-TR's without its
// plain base.
TEST(CompareStringEx, LinguisticCasingNeedsExceptionPages) {
    BYTE sort[36];
    std::memcpy(sort, sort_for_locale(u"tr-TR"), sizeof sort);
    ASSERT_NE(read_u32(sort + sort_field::LINGUISTIC_BASE), 0u);
    std::memset(sort + sort_field::EXCEPTION_BASE, 0, 4);
    const std::u16string units[] = {u"I", u"i", u"\u0131", u"\u0130", u"Ia", u"\u0131a"};
    for (const std::u16string& a : units) {
        SCOPED_TRACE(velmora::test::text_name(a));
        BYTE plain[64], linguistic[64];
        const int n = write_sort_key(sort, 0, a.data(), static_cast<DWORD>(a.size()), plain, sizeof plain);
        ASSERT_EQ(write_sort_key(sort, NORM_LINGUISTIC_CASING, a.data(), static_cast<DWORD>(a.size()), linguistic,
                                 sizeof linguistic),
                  n);
        EXPECT_EQ(std::memcmp(plain, linguistic, static_cast<std::size_t>(n)), 0);
        for (const std::u16string& b : units)
            EXPECT_EQ(compare_linguistic(sort, NORM_LINGUISTIC_CASING, a.data(), static_cast<DWORD>(a.size()), b.data(),
                                         static_cast<DWORD>(b.size())),
                      compare_linguistic(sort, 0, a.data(), static_cast<DWORD>(a.size()), b.data(),
                                         static_cast<DWORD>(b.size())));
    }
}

std::u16string random_text(std::mt19937& rng, const std::vector<char16_t>& alphabet, int max_length) {
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u16string s(length(rng), u' ');
    for (char16_t& c : s) c = alphabet[pick(rng)];
    return s;
}

int key_order(const BYTE* sort, DWORD flags, const std::u16string& a, const std::u16string& b) {
    BYTE ka[512], kb[512];
    const int na = write_sort_key(sort, flags, a.data(), static_cast<DWORD>(a.size()), ka, sizeof ka);
    const int nb = write_sort_key(sort, flags, b.data(), static_cast<DWORD>(b.size()), kb, sizeof kb);
    const int d = std::memcmp(ka, kb, static_cast<std::size_t>(na < nb ? na : nb));
    if (d) return d < 0 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return na == nb ? CSTR_EQUAL : na < nb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// The shortcuts (leading weights of the first differing units, the fast path for exact
// NORM_IGNORECASE, the shared prefix) against the sort keys, on ASCII with a few units of
// each class that leaves them: marks, expansions, width and kana forms, Cyrillic, Greek,
// Han, iteration marks and jamo.
TEST(CompareStringEx, ShortcutsAgreeWithTheKeys) {
    PlainSort plain;
    std::vector<char16_t> alphabet;
    for (char16_t c = u' '; c < 0x7F; ++c) alphabet.push_back(c);
    for (char16_t c : {u'\u00E9', u'\u00C9', u'\u00E5', u'\u00DF', u'\u00E6', u'\u0301', u'\uFF21', u'\u3042',
                       u'\u30A2', u'\u30FC', u'\u309D', u'\u0416', u'\u03B1', u'\u4E00', u'\u4E2D', u'\u1100',
                       u'\u1161', u'\u0000'})
        alphabet.push_back(c);
    struct Sort {
        const char16_t* locale;  // null: the plain sort, through compare_linguistic
        const BYTE* bytes;
    };
    const Sort sorts[] = {{nullptr, plain.bytes}, {u"en-US", nullptr}, {u"ja-JP", nullptr}, {u"zh-CN", nullptr}};
    std::mt19937 rng(7);
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(sort.locale ? velmora::test::narrow(sort.locale) : "the plain sort");
        const BYTE* bytes = sort.bytes ? sort.bytes : sort_for_locale(sort.locale);
        for (DWORD flags : {DWORD{0}, NORM_IGNORECASE, NORM_IGNORENONSPACE | NORM_IGNORECASE, SORT_STRINGSORT}) {
            for (int i = 0; i < 3000; ++i) {
                std::u16string a = random_text(rng, alphabet, 6), b = random_text(rng, alphabet, 6);
                if (i % 3 == 0) b = a.substr(0, a.size() / 2) + b;
                if (i % 7 == 0) b = a;
                const int compared =
                    sort.locale ? CompareStringEx(sort.locale, flags, a.data(), static_cast<int>(a.size()), b.data(),
                                                  static_cast<int>(b.size()), nullptr, nullptr, 0)
                                : compare_linguistic(bytes, flags, a.data(), static_cast<DWORD>(a.size()), b.data(),
                                                     static_cast<DWORD>(b.size()));
                ASSERT_EQ(compared, key_order(bytes, flags, a, b))
                    << "sort " << (sort.locale ? "by name" : "plain") << ", flags 0x" << std::hex << flags
                    << std::dec << ", case " << i;
            }
        }
    }
}

// The same on units drawn from the whole of the BMP, with prefixes in common, for sorts of
// every kind: whatever class a unit's key has, a shortcut either decides as the keys do or
// leaves the pair to the levels.
TEST(CompareStringEx, ShortcutsAgreeWithTheKeysOnAnyUnits) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> unit(1, 0xFFFF), latin(0x20, 0x24F), length(0, 7), coin(0, 3);
    auto random_units = [&] {
        std::u16string s(length(rng), u' ');
        for (char16_t& c : s) c = static_cast<char16_t>(coin(rng) ? latin(rng) : unit(rng));
        return s;
    };
    for (const char16_t* locale : {u"en-US", u"ja-JP", u"zh-CN", u"ko-KR", u"cs-CZ", u"fr-CA", u"th-TH", u"tr-TR"}) {
        const BYTE* sort = sort_for_locale(locale);
        for (DWORD flags : {DWORD{0}, NORM_IGNORECASE, SORT_DIGITSASNUMBERS, NORM_LINGUISTIC_CASING | NORM_IGNORENONSPACE}) {
            for (int i = 0; i < 4000; ++i) {
                std::u16string a = random_units(), b = coin(rng) ? random_units() : a;
                if (coin(rng) == 0 && !b.empty()) b.back() = static_cast<char16_t>(unit(rng));
                const std::u16string prefix = coin(rng) == 0 ? random_units() : std::u16string();
                a = prefix + a;
                b = prefix + b;
                ASSERT_EQ(CompareStringEx(locale, flags, a.data(), static_cast<int>(a.size()), b.data(),
                                          static_cast<int>(b.size()), nullptr, nullptr, 0),
                          key_order(sort, flags, a, b))
                    << "flags 0x" << std::hex << flags << std::dec << ", case " << i;
            }
        }
    }
}

// Strings that share the first units of a contraction of three units or more, after a
// prefix longer than the units the comparison steps through one by one: the shared prefix
// ends inside a step that only one of them completes, whatever unit follows in the other.
TEST(CompareStringEx, ContractionsAcrossACommonPrefix) {
    const sort_sections& table = collation_table();
    int pairs = 0;
    for (const char16_t* locale : {u"en-US", u"hu-HU", u"cs-CZ", u"es-ES_tradnl", u"vi-VN", u"bo-CN", u"lo-LA"}) {
        const BYTE* sort = sort_for_locale(locale);
        const DWORD index = read_u32(sort + sort_field::CONTRACTION_TABLE);
        contraction_table contractions;
        if (index == NO_CONTRACTION_TABLE || !sort_contraction_table(table, index, &contractions)) continue;
        for (DWORD length = 3; length <= 8; ++length) {
            const contraction_group& group = contractions.by_length[length - 2];
            for (DWORD e = 0; e < group.count; ++e) {
                std::u16string contraction;
                for (DWORD k = 0; k < length; ++k)
                    contraction += static_cast<char16_t>(read_u16(group.entries + e * group.stride + 2 * k));
                for (DWORD cut = 1; cut < length; ++cut) {
                    for (char16_t next : {u'a', u'\u0001', u'\u0301'}) {
                        const std::u16string a = u"abcdef" + contraction, b = u"abcdef" + contraction.substr(0, cut) + next;
                        ++pairs;
                        ASSERT_EQ(CompareStringEx(locale, 0, a.data(), static_cast<int>(a.size()), b.data(),
                                                  static_cast<int>(b.size()), nullptr, nullptr, 0),
                                  key_order(sort, 0, a, b))
                            << "contraction " << e << " of " << length << " units, cut after " << cut;
                    }
                }
            }
        }
    }
    EXPECT_GT(pairs, 0);
}

}  // namespace
