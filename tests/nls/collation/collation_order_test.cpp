// The order of word lists under several locales' sorts against ICU's collator for the same
// tailoring. Every pair of words is compared both ways; disagreements are printed with the
// agreement figure per locale. Letters of the Latin, Greek and Cyrillic alphabets and the
// locale's tailored letters must agree in full.
#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "tools/common/utf8_text.h"

namespace {

using namespace velmora::nls;

// Measures how far CompareStringEx and ICU's collator order the same strings alike, locale by
// locale. Both tests build a sorted list without duplicates from a common set plus the locale's
// tailored strings, open the ICU collator and pass both to agreement(), which tallies the pairs
// and sorts differences into known and unexplained. The letter test fails on an unexplained
// difference, while the word test only prints its figures. The ICU locale name does double duty:
// it opens the collator and selects the known differences, so the two spellings must match
// exactly.
struct LocaleCase {
    const char16_t* name;
    const char* icu;
    std::vector<std::u16string> tailored;  // letters and words the tailoring changes
};

// Built on the first call and kept for the whole run, so the references that the tests hold into
// it stay valid.
const std::vector<LocaleCase>& locales() {
    static const std::vector<LocaleCase> l = {
        {u"en-US", "en_US", {}},
        {u"de-DE", "de_DE", {u"\u00E4", u"\u00F6", u"\u00FC", u"\u00DF", u"ae", u"af", u"ss", u"st"}},
        {u"de-DE_phoneb",
         "de_DE@collation=phonebook",
         {u"\u00E4", u"\u00F6", u"\u00FC", u"ad", u"ae", u"af", u"od", u"oe", u"of", u"ud", u"ue", u"uf",
          u"M\u00FCller", u"Mueller", u"Muller", u"Mufler"}},
        {u"sv-SE",
         "sv_SE",
         {u"\u00E5", u"\u00C5", u"\u00E4", u"\u00C4", u"\u00F6", u"\u00D6", u"z", u"Z", u"y", u"\u00FC", u"\u00E6",
          u"\u00F8", u"w", u"v"}},
        {u"es-ES_tradnl",
         "es_ES@collation=traditional",
         {u"c", u"ch", u"Ch", u"CH", u"cz", u"d", u"l", u"ll", u"Ll", u"lz", u"m", u"n", u"\u00F1", u"\u00D1",
          u"o"}},
        {u"cs-CZ",
         "cs_CZ",
         {u"c", u"\u010D", u"\u010C", u"ch", u"Ch", u"h", u"i", u"r", u"\u0159", u"\u0158", u"s", u"\u0161",
          u"z", u"\u017E", u"cz", u"hz"}},
        {u"ja-JP", "ja_JP", {}},
        {u"zh-CN", "zh_CN", {}},
    };
    return l;
}

// Single letters: the basic Latin, Greek and Cyrillic alphabets in both cases and the
// accented Latin letters of Western and Central European languages.
std::vector<std::u16string> letters() {
    std::vector<std::u16string> out;
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        out.push_back(std::u16string(1, c));
        // In these three alphabets the capital sits 0x20 below the small letter: 0x61 for a gives
        // 0x41 for A.
        out.push_back(std::u16string(1, static_cast<char16_t>(c - 0x20)));
    }
    const char16_t* latin = u"\u00E0\u00E1\u00E2\u00E3\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF"
                            u"\u00F1\u00F2\u00F3\u00F4\u00F5\u00F9\u00FA\u00FB\u00FD\u00FF\u0107\u0119\u0142"
                            u"\u0144\u015B\u017A\u017C\u0151\u0171\u010F\u0165\u0148\u011B\u016F\u00C9\u00C7";
    // Stops at the literal's terminating zero. These letters are added as written, with no capital
    // derived, because the 0x20 distance does not hold for all of them.
    for (const char16_t* p = latin; *p; ++p) out.push_back(std::u16string(1, *p));
    for (char16_t c = 0x03B1; c <= 0x03C9; ++c) {
        // Subtracting 0x20 would give U+03A2, which is not an assigned character.
        if (c == 0x03C2) continue;  // final sigma
        out.push_back(std::u16string(1, c));
        out.push_back(std::u16string(1, static_cast<char16_t>(c - 0x20)));
    }
    for (char16_t c = 0x0430; c <= 0x044F; ++c) {
        out.push_back(std::u16string(1, c));
        out.push_back(std::u16string(1, static_cast<char16_t>(c - 0x20)));
    }
    // Added by hand because it lies outside the loop's range and its capital is 0x50 below it, not
    // 0x20.
    out.push_back(u"\u0451");  // ё
    out.push_back(u"\u0401");
    return out;
}

// Words, including accented Latin, Greek, Cyrillic, kana and Han.
std::vector<std::u16string> words() {
    // Several groups differ only in accents, such as cote with its three accented forms, or only
    // in kana type, so their order is decided after the base letters have tied.
    return {
        u"apple", u"Apple", u"apples", u"banana", u"band", u"Band", u"b\u00E4nd", u"cab", u"c\u00E1b", u"cote",
        u"cot\u00E9", u"c\u00F4te", u"c\u00F4t\u00E9", u"delta", u"\u00C9clair", u"eclair", u"elephant",
        u"fa\u00E7ade", u"facade", u"gar\u00E7on", u"hello", u"Hello", u"na\u00EFve", u"naive", u"r\u00E9sum\u00E9",
        u"resume", u"Zebra", u"zebra", u"zoo", u"ma\u00F1ana", u"manana", u"\u00FCber", u"uber", u"Ufer",
        u"\u00E6ther", u"aether", u"stra\u00DFe", u"strasse", u"\u0153uvre", u"oeuvre", u"\u00C5ngstr\u00F6m",
        u"angstrom", u"\u00F8rsted", u"orsted", u"\u0142\u00F3d\u017A", u"lodz", u"\u010Daj", u"caj",
        u"\u0161est", u"sest", u"\u017Eena", u"zena", u"\u0159eka", u"reka", u"chata", u"hrad", u"cibule",
        u"llama", u"luz", u"lyra", u"\u00F1u", u"nube", u"oso", u"M\u00FCller", u"Mueller", u"Muller", u"\u00D6l",
        u"Oel", u"\u00C4pfel", u"Apfel", u"\u00E5sna", u"\u00E4rlig", u"\u00F6ga", u"yxa", u"wiki", u"v\u00E5r",
        u"chico", u"cuna", u"dama", u"llave", u"luna", u"mucho", u"ocho", u"ibis", u"ciz\u00ED", u"d\u016Fm",
        u"rak", u"s\u016Fl", u"zima", u"abc10", u"abc9", u"x1", u"x2",
        u"\u03AC\u03BB\u03C6\u03B1", u"\u03B1\u03BB\u03C6\u03B1", u"\u03B2\u03AE\u03C4\u03B1",
        u"\u03B3\u03AC\u03BC\u03BC\u03B1", u"\u03C9\u03BC\u03AD\u03B3\u03B1", u"\u03A9\u03BC\u03AD\u03B3\u03B1",
        u"\u0430\u0440\u0431\u0443\u0437", u"\u0410\u0440\u0431\u0443\u0437", u"\u0451\u0436", u"\u0435\u0436",
        u"\u0436\u0443\u043A", u"\u044F\u0431\u043B\u043E\u043A\u043E", u"\u044E\u043B\u0430",
        u"\u0449\u0443\u043A\u0430", u"\u0448\u0430\u0440", u"\u044D\u0445\u043E", u"\u0439\u043E\u0434",
        u"\u0438\u043D\u0435\u0439",
        u"\u3042\u3044", u"\u30A2\u30A4", u"\u304B\u304D", u"\u30AB\u30AD", u"\u304C\u304D", u"\u30AC\u30AD",
        u"\u3055\u304F\u3089", u"\u30B5\u30AF\u30E9", u"\u3061\u3083", u"\u3061\u3084",
        u"\u3089\u30FC\u3081\u3093", u"\u30E9\u30FC\u30E1\u30F3", u"\u30E9\u30A2\u30E1\u30F3",
        u"\u3072\u3089\u304C\u306A", u"\u30AB\u30BF\u30AB\u30CA", u"\uFF76\uFF80\uFF76\uFF85",
        u"\u65E5\u672C", u"\u6771\u4EAC", u"\u6F22\u5B57", u"\u4E2D\u56FD", u"\u5317\u4EAC", u"\u4E0A\u6D77",
        u"\u963F", u"\u7238", u"\u5403", u"\u7684", u"\u997F", u"\u53D1", u"\u54E5", u"\u548C", u"\u9E21",
        u"\u770B", u"\u62C9", u"\u5988", u"\u4F60", u"\u6015", u"\u53BB", u"\u4EBA", u"\u662F", u"\u4ED6",
        u"\u6211", u"\u897F", u"\u9E2D", u"\u5728",
    };
}

std::string utf8(const std::u16string& s) { return velmora::text::to_utf8(s); }

// Known differences from ICU, each with its cause; they are printed, not failed.
struct KnownDifference {
    // Compared as text with the ICU name in locales(). An entry covers that one sort only: ss
    // against U+00DF is excused for de_DE but not for the phone book sort.
    const char* icu;
    const char16_t* x;  // in ascending code unit order, as the letter sets are
    const char16_t* y;
    const char* cause;
};

constexpr const char* k_expansion = "expansions weigh as their two letters on every level";
constexpr const char* k_tones = "pinyin tones weigh below a plain letter in ICU, above it here";

// Covers a whole class of pairs, so they need no entries in k_known. It applies to zh_CN only, and
// to strings of one unit each; one accented letter on either side is enough, so e against U+00E9
// qualifies.
bool is_tone_pair(const char* icu, const std::u16string& x, const std::u16string& y) {
    if (std::string(icu) != "zh_CN" || x.size() != 1 || y.size() != 1) return false;
    // Takes U+00C0 to U+017F, leaving out the multiplication and division signs, which sit among
    // the letters.
    auto toned = [](char16_t c) { return c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x180; };
    return toned(x[0]) || toned(y[0]);
}

const KnownDifference k_known[] = {
    {"de_DE", u"ss", u"\u00DF", k_expansion},
    {"de_DE@collation=phonebook", u"Mueller", u"M\u00FCller", k_expansion},
    {"de_DE@collation=phonebook", u"ae", u"\u00E4", k_expansion},
    {"de_DE@collation=phonebook", u"oe", u"\u00F6", k_expansion},
    {"de_DE@collation=phonebook", u"ue", u"\u00FC", k_expansion},
};

// Called only once a difference has been seen, so a listed pair that agrees goes unnoticed. Null
// means the difference is unexplained. Pairs match in either order because the word test passes
// its list in collation order, not code unit order.
const char* known_cause(const char* icu, const std::u16string& x, const std::u16string& y) {
    if (is_tone_pair(icu, x, y)) return k_tones;
    for (const KnownDifference& k : k_known)
        if (std::string(icu) == k.icu && ((x == k.x && y == k.y) || (x == k.y && y == k.x))) return k.cause;
    return nullptr;
}

// A coarse script of a word's first unit: Latin, Greek, Cyrillic, kana, Han, other.
int script_of(const std::u16string& s) {
    // Only the first unit counts, so a mixed word belongs to the script it starts with. An empty
    // string yields 0 and falls in the Latin group.
    char16_t c = s.empty() ? 0 : s[0];
    // This also takes in ASCII digits and punctuation.
    if (c < 0x250) return 0;
    if (c >= 0x370 && c < 0x400) return 1;
    if (c >= 0x400 && c < 0x530) return 2;
    // The second range holds the halfwidth katakana, so a word starting with U+FF76 groups with
    // the other kana.
    if ((c >= 0x3040 && c < 0x3100) || (c >= 0xFF66 && c < 0xFFA0)) return 3;
    if (c >= 0x4E00 && c < 0xA000) return 4;
    return 5;
}

struct Agreement {
    int pairs = 0;
    // Includes the known ones, so the unexplained count is this minus known.
    int disagreements = 0;
    int known = 0;
    // Holds at most 12 unexplained differences; known_examples has no such limit.
    std::vector<std::string> examples;
    std::vector<std::string> known_examples;
};

// Every pair of distinct strings, ours against ICU's.
Agreement agreement(const LocaleCase& l, UCollator* icu, const std::vector<std::u16string>& list) {
    Agreement a;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Starting at i + 1 visits each unordered pair once, so 4 strings give 6 pairs. The
        // callers remove duplicates first, since a string paired with itself would count as a
        // trivial agreement.
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            const std::u16string &x = list[i], &y = list[j];
            // CompareStringEx returns 1, 2 or 3 for less, equal or greater; subtracting 2 gives
            // the -1, 0 or 1 that ucol_strcoll uses. A failed call returns 0 and becomes -2, which
            // equals no ICU result and so counts as a disagreement.
            int ours = CompareStringEx(l.name, 0, x.data(), static_cast<int>(x.size()), y.data(),
                                       static_cast<int>(y.size()), nullptr, nullptr, 0) - 2;
            int theirs = ucol_strcoll(icu, x.data(), static_cast<int32_t>(x.size()), y.data(),
                                      static_cast<int32_t>(y.size()));
            ++a.pairs;
            if (ours != theirs) {
                ++a.disagreements;
                std::string text = utf8(x) + (ours < 0 ? " < " : ours > 0 ? " > " : " = ") + utf8(y) + " (ICU " +
                                   (theirs < 0 ? "<" : theirs > 0 ? ">" : "=") + ")";
                // A known difference still adds to disagreements above; it is counted a second
                // time here so that the letter test can compare the two totals.
                if (const char* cause = known_cause(l.icu, x, y)) {
                    ++a.known;
                    a.known_examples.push_back(text + ": " + cause);
                } else if (a.examples.size() < 12) {
                    a.examples.push_back(text);
                }
            }
        }
    }
    return a;
}

TEST(CollationOrder, AgreesWithIcuOnLettersAndTailoredLetters) {
    for (const LocaleCase& l : locales()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* icu = ucol_open(l.icu, &status);
        // A failure here leaves the test at once, so the remaining locales are not compared.
        ASSERT_TRUE(U_SUCCESS(status)) << l.icu;
        std::vector<std::u16string> set = letters();
        set.insert(set.end(), l.tailored.begin(), l.tailored.end());
        // Sorting must come before unique, which drops only neighbouring equals. Duplicates do
        // occur: the Swedish tailored letters repeat z and Z from letters().
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        Agreement a = agreement(l, icu, set);
        std::printf("[ order    ] %-28s letters: %d of %d pairs agree with ICU, %d known differences\n", l.icu,
                    a.pairs - a.disagreements, a.pairs, a.known);
        for (const std::string& e : a.known_examples) std::printf("[ order    ]   known: %s\n", e.c_str());
        for (const std::string& e : a.examples) ADD_FAILURE() << l.icu << ": " << e;
        // Catches what the capped examples cannot: with 20 unexplained differences, 12 are listed
        // as failures and this check gives the full counts.
        EXPECT_EQ(a.disagreements, a.known) << l.icu;
        ucol_close(icu);
    }
}

// Apart from opening the collator, nothing here can fail the test.
TEST(CollationOrder, ReportsAgreementOnWordLists) {
    for (const LocaleCase& l : locales()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* icu = ucol_open(l.icu, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << l.icu;
        std::vector<std::u16string> list = words();
        list.insert(list.end(), l.tailored.begin(), l.tailored.end());
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());

        // Our sorted order, for the record.
        std::vector<std::u16string> ours = list;
        // The list is already in code unit order, and a stable sort keeps that order among words
        // that compare equal, so the result is the same on each run.
        std::stable_sort(ours.begin(), ours.end(), [&](const std::u16string& x, const std::u16string& y) {
            return CompareStringEx(l.name, 0, x.data(), static_cast<int>(x.size()), y.data(),
                                   static_cast<int>(y.size()), nullptr, nullptr, 0) == CSTR_LESS_THAN;
        });
        // Passing the words in our own order changes no count, only which word of a pair is
        // printed first.
        Agreement a = agreement(l, icu, ours);
        // Known differences count against this percentage, and their causes are not printed by
        // this test.
        std::printf("[ order    ] %-28s words: %d of %d pairs agree with ICU (%.2f%%)\n", l.icu,
                    a.pairs - a.disagreements, a.pairs, 100.0 * (a.pairs - a.disagreements) / a.pairs);
        // Script reordering of a tailoring (kana or Han before Latin) is not in the data, so
        // count the pairs within one script apart.
        int same = 0, same_agree = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            for (std::size_t j = i + 1; j < ours.size(); ++j) {
                // A kana word against a Latin one is left out of both counters, so a different
                // order of whole scripts cannot lower this second figure.
                if (script_of(ours[i]) != script_of(ours[j])) continue;
                ++same;
                int x = CompareStringEx(l.name, 0, ours[i].data(), static_cast<int>(ours[i].size()), ours[j].data(),
                                        static_cast<int>(ours[j].size()), nullptr, nullptr, 0) - 2;
                int y = ucol_strcoll(icu, ours[i].data(), static_cast<int32_t>(ours[i].size()), ours[j].data(),
                                     static_cast<int32_t>(ours[j].size()));
                // Both values are on the -1, 0, 1 scale, so equality means the same order, ties
                // included.
                if (x == y) ++same_agree;
            }
        std::printf("[ order    ] %-28s words of one script: %d of %d pairs agree (%.2f%%)\n", l.icu, same_agree,
                    same, 100.0 * same_agree / same);
        // Shows the unexplained differences only, and at most 12 of them, so the list can be
        // shorter than the gap in the figures suggests.
        for (const std::string& e : a.examples) std::printf("[ order    ]   %s\n", e.c_str());
        ucol_close(icu);
    }
}

}  // namespace
