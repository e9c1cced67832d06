// Comparison gives the order of the sort keys: for random strings, the sign of
// CompareStringEx equals the sign of the byte-wise comparison of the two keys, under every
// flag combination that keys honour, on sorts with contractions, kana, reversed diacritics
// and Han tailorings.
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

// Flags that the weigher reads, and so that a key honours.
constexpr DWORD k_key_flags[] = {
    NORM_IGNORECASE,       NORM_IGNORENONSPACE, NORM_IGNORESYMBOLS,  SORT_DIGITSASNUMBERS,
    LINGUISTIC_IGNORECASE, LINGUISTIC_IGNOREDIACRITIC, SORT_STRINGSORT, NORM_IGNOREKANATYPE,
    NORM_IGNOREWIDTH,      NORM_LINGUISTIC_CASING,
};
constexpr int k_flag_count = sizeof k_key_flags / sizeof k_key_flags[0];

DWORD flags_of(unsigned combination) {
    DWORD flags = 0;
    for (int i = 0; i < k_flag_count; ++i)
        if (combination & (1u << i)) flags |= k_key_flags[i];
    return flags;
}

// Families of units that differ only on the later levels (case, marks, kana forms, width,
// word-sort punctuation, digit blocks, contractions and expansions); together they cover every
// weigher class. A pair of strings differs in one or two members of a family, so that the
// comparison reaches every level.
using Family = std::vector<std::u16string>;
const std::vector<Family>& families() {
    static const std::vector<Family> f = {
        {u"a", u"A", u"\u00E4", u"\u00C4", u"\u00E5", u"\u00C5", u"\uFF41", u"a\u0308", u"\u00E1"},
        {u"e", u"E", u"\u00E9", u"\u00C9", u"e\u0301", u"\u00E8", u"e\u0301\u0327", u"\u0301"},
        {u"o", u"\u00F6", u"\u00D6", u"\u00F8", u"oe", u"\u0153"},
        {u"i", u"I", u"\u0131", u"\u0130"},
        {u"c", u"C", u"ch", u"Ch", u"CH", u"\u010D", u"cz", u"h"},
        {u"l", u"ll", u"L", u"Ll", u"ly"},
        {u"n", u"\u00F1", u"N", u"ny"},
        {u"s", u"ss", u"\u00DF", u"S", u"\u0161", u"sz"},
        {u"ae", u"\u00E6", u"\u00C6", u"\u00E4"},
        {u"f", u"\uFB03", u"ffi", u"\uFB01"},
        {u"-", u"'", u" ", u"", u"\u2010", u"!", u"$"},
        {u"0", u"\u0660", u"\uFF10", u"00", u"007", u"7", u"\u0667", u"10", u"9", u"12345678901234567890"},
        {u"\u3042", u"\u30A2", u"\uFF71", u"\u3041", u"\u30A1", u"\u30FC", u"\u309D", u"\u30FD"},
        {u"\u3084", u"\u3083", u"\u30E4", u"\u30E3", u"\uFF94"},
        {u"\u304B", u"\u304C", u"\u30AB", u"\u30AC", u"\u309E", u"\u30FE", u"\uFF76\uFF9E"},
        {u"\u1100", u"\u1100\u1161", u"\u1100\u1161\u11A8", u"\uAC00", u"\uAC01", u"\u1161", u"\u11A8",
         u"\uA960", u"\u1100\uD7B0"},
        {u"\u4E00", u"\u4E2D", u"\u56FD", u"\u570B", u"\u3007"},
        {u"\u0416", u"\u0436", u"\u0451", u"\u0435", u"\u0401"},
        {u"\u03B1", u"\u0391", u"\u03AC", u"\u1F00"},
        {u"\u0E40\u0E01", u"\u0E01", u"\u0E40"},
        {u"\U0001F600", u"\U00010400", u"\U00010428", std::u16string(1, char16_t{0xD800}),
         std::u16string(1, u'\0')},
    };
    return f;
}

struct Pair {
    std::u16string a, b;
};

Pair random_pair(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 5);
    std::uniform_int_distribution<std::size_t> family(0, families().size() - 1);
    std::vector<std::size_t> chosen;
    std::vector<std::u16string> a, b;
    for (int i = length(rng); i > 0; --i) {
        const Family& f = families()[family(rng)];
        std::uniform_int_distribution<std::size_t> member(0, f.size() - 1);
        a.push_back(f[member(rng)]);
        b.push_back(f[member(rng)]);
    }
    // Mostly the same members, so that the strings tie on the early levels.
    std::uniform_int_distribution<int> coin(0, 3);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (coin(rng)) b[i] = a[i];
    if (coin(rng) == 0 && !a.empty()) a.pop_back();
    Pair p;
    for (const auto& x : a) p.a += x;
    for (const auto& x : b) p.b += x;
    return p;
}

std::vector<BYTE> key_of(const BYTE* sort, DWORD flags, const std::u16string& s) {
    int size = write_sort_key(sort, flags, s.data(), static_cast<DWORD>(s.size()), nullptr, 0);
    std::vector<BYTE> key(static_cast<std::size_t>(size));
    write_sort_key(sort, flags, s.data(), static_cast<DWORD>(s.size()), key.data(), static_cast<DWORD>(size));
    return key;
}

int key_order(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int d = std::memcmp(a.data(), b.data(), n);
    if (d) return d < 0 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return a.size() == b.size() ? CSTR_EQUAL : a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// Strings that share a prefix of at least `prefix_units` units of random family members, so that the
// comparison starts after a common prefix that ends in any weigher class, and the levels
// outgrow their inline room.
void check_locale(const char16_t* locale, unsigned combinations, int pairs_per_combination, unsigned seed,
                  int prefix_units = 0) {
    const BYTE* sort = sort_for_locale(locale);
    ASSERT_NE(sort, nullptr);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> any_combination(0, (1u << k_flag_count) - 1);
    for (unsigned i = 0; i < combinations; ++i) {
        const DWORD flags = combinations == (1u << k_flag_count) ? flags_of(i) : flags_of(any_combination(rng));
        for (int j = 0; j < pairs_per_combination; ++j) {
            auto [a, b] = random_pair(rng);
            if (prefix_units) {
                std::u16string prefix;
                while (static_cast<int>(prefix.size()) < prefix_units) prefix += random_pair(rng).a;
                a = prefix + a;
                b = prefix + b;
            }
            int compared = CompareStringEx(locale, flags, a.data(), static_cast<int>(a.size()), b.data(),
                                           static_cast<int>(b.size()), nullptr, nullptr, 0);
            int by_keys = key_order(key_of(sort, flags, a), key_of(sort, flags, b));
            if (compared != by_keys) {
                std::string ua, ub;
                for (char16_t c : a) ua += testing::PrintToString(static_cast<unsigned>(c)) + " ";
                for (char16_t c : b) ub += testing::PrintToString(static_cast<unsigned>(c)) + " ";
                FAIL() << "flags 0x" << std::hex << flags << std::dec << ": [" << ua << "] against [" << ub
                       << "]: compared " << compared << ", keys " << by_keys;
            }
        }
    }
}

TEST(CollationProperty, ComparisonAgreesWithSortKeysUnderEveryFlagCombination) {
    check_locale(u"en-US", 1u << k_flag_count, 40, 1);
}

TEST(CollationProperty, ComparisonAgreesWithSortKeysOnTailoredSorts) {
    // Contractions (cs, es traditional), expansions (de phone book), reversed diacritics (fr-CA),
    // kana, Han tailorings and linguistic casing (tr).
    const char16_t* locales[] = {u"cs-CZ", u"es-ES_tradnl", u"de-DE_phoneb", u"fr-CA", u"ja-JP",
                                 u"zh-CN", u"ko-KR", u"tr-TR", u"sv-SE", u"th-TH"};
    unsigned seed = 100;
    for (const char16_t* locale : locales) {
        SCOPED_TRACE(velmora::test::narrow(locale));
        check_locale(locale, 256, 40, seed++);
    }
}

TEST(CollationProperty, ComparisonAgreesWithSortKeysAfterACommonPrefix) {
    const char16_t* locales[] = {u"en-US", u"cs-CZ", u"es-ES_tradnl", u"de-DE_phoneb", u"fr-CA", u"ja-JP", u"ko-KR"};
    unsigned seed = 200;
    for (const char16_t* locale : locales) {
        SCOPED_TRACE(velmora::test::narrow(locale));
        for (int members : {1, 3, 40}) check_locale(locale, 128, 20, seed++, members);
    }
}

}  // namespace
