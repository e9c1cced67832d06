// Order checks of the generated sorts against ICU's collators: the primary level that the sort
// table's weigher produces (string sort, so punctuation weighs) against ICU at primary strength,
// on adjacent pairs of each sort's ordered repertoire and on words from each locale's exemplar
// characters. Inversions among Latin, Greek and Cyrillic letters, digits and tailored letters fail
// the check; the others are reported per script. Then the second level on the same corpora: the
// diacritic steps ICU takes between Latin, Greek and Cyrillic letters of one primary weight, where
// an inversion or a tie fails the check when each side has one diacritic the weights can order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/ulocdata.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>

#include "sort_keys.h"

namespace nlsgen {

using namespace sortkeys;

namespace {

// The primary level of a string under one sort, by the weigher's rules for level 0.
struct Weigher {
    // Both members are references, so the view and the sort must outlive the weigher;
    // verify_sort_order builds one per sort inside its loop.
    const SortTableView& v;
    const SortModel& sort;

    // With a nonzero exception_base, 256 entries from that base, one per high byte, each hold the
    // start of a page of 256 keys. U+0130 reads the page start at base + 1 and then the key at
    // page + 0x30. A base of 0 means that the sort has no pages of its own and the unit indexes
    // the shared keys directly.
    std::uint32_t key(std::uint32_t u) const {
        std::uint32_t base = sort.exception_base;
        if (!base) return v.keys[u];
        return v.keys[v.keys[base + (u >> 8)] + (u & 0xFF)];
    }

    // The diacritic level, filled when a caller asks for it, and whether an expansion or a
    // contraction weighed.
    mutable std::vector<std::uint8_t>* dia = nullptr;
    // Weighing only sets this; two_levels clears it at its start. A caller must therefore read it
    // before the next two_levels call, as check_second does between its two strings.
    mutable bool composite = false;

    // A nonspacing mark has no entry of its own after a letter: its weight is added to the last
    // one, so a letter of 2 followed by a mark of 12 leaves a single 14. With nothing before it,
    // the mark opens the level. The primary level gets no bytes, so a string of marks alone has an
    // empty primary.
    void mark(std::uint8_t d) const {
        if (!dia) return;
        if (dia->empty()) dia->push_back(d);
        else dia->back() = static_cast<std::uint8_t>(dia->back() + d);
    }

    // The third weight of a key goes to exactly one level: into the primary for the scripts that
    // three_byte_primary accepts, otherwise to the diacritic level when one is being collected.
    void standard(std::vector<std::uint8_t>& out, std::uint32_t k) const {
        std::uint8_t m = key_sm(k);
        out.push_back(m);
        out.push_back(key_aw(k));
        if (three_byte_primary(m, (sort.flags & 1) != 0)) out.push_back(key_dw(k));
        else if (dia) dia->push_back(key_dw(k));
    }

    // An expansion holds two keys. The first is written out directly and only the second may
    // expand again, so longer expansions chain to the right, as a + (b + c), with depth bounding
    // the chain. A key below 6 that no branch takes adds nothing, which is how a unit without
    // weight ends up with an empty primary.
    void weigh_key(std::vector<std::uint8_t>& out, std::uint32_t k, int depth) const {
        std::uint8_t m = key_sm(k);
        if (m == SM_EXPANSION && depth < 8) {
            composite = true;
            auto [a, b] = v.expansions.at(key_expansion_index_of(k));
            std::uint32_t ka = key(a), kb = key(b);
            if (key_sm(ka) > 1) standard(out, ka);
            else if (key_sm(ka) == SM_NONSPACING) mark(key_dw(ka));
            if (key_sm(kb) == SM_EXPANSION) weigh_key(out, kb, depth + 1);
            else if (key_sm(kb) > 1) standard(out, kb);
            else if (key_sm(kb) == SM_NONSPACING) mark(key_dw(kb));
            return;
        }
        if (m == SM_FOUR_BYTE) {
            // Both weights of the key go into the primary behind the FD FF lead, so the diacritic
            // level takes a plain 2 to keep an entry for this unit.
            out.insert(out.end(), {0xFD, 0xFF, key_aw(k), key_dw(k)});
            if (dia) dia->push_back(2);
            return;
        }
        if (m == SM_NONSPACING) mark(key_dw(k));
        else if (m >= 6) standard(out, k);
    }

    // Levels 0 and 1 as a comparison finalizes them: the diacritic level reversed for sorts that
    // compare it backwards, without its trailing bytes of 2 or less.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> two_levels(const std::u16string& s) const {
        std::vector<std::uint8_t> d;
        // Points at a local vector, so it has to be null again before returning; otherwise a later
        // direct call of primary() would append to a vector that no longer exists.
        dia = &d;
        composite = false;
        std::vector<std::uint8_t> p = primary(s);
        dia = nullptr;
        // Reversing has to come before the trimming, because it decides which end is dropped.
        // Weights {2, 14} stay as they are in a forward sort, but turn into {14, 2} and then {14}
        // in a backward one.
        if (sort.flags & 0x10) std::reverse(d.begin(), d.end());
        while (!d.empty() && d.back() <= 2) d.pop_back();
        return {std::move(p), std::move(d)};
    }

    // Bits 16 to 29 hold the index. The top two bits are masked off because primary() reads them
    // as the contraction class: 0x40050000 gives index 5.
    static std::uint32_t key_expansion_index_of(std::uint32_t k) { return (k >> 16) & 0x3FFF; }

    // Walks the UTF-16 units from left to right. Each round weighs one key and advances by the
    // units it covered: one as a rule, the matched length for a contraction, or what jamo()
    // reports. Diacritic weights are collected on the way only while dia is set.
    std::vector<std::uint8_t> primary(const std::u16string& s) const {
        std::vector<std::uint8_t> out;
        // An index past the last table means that the sort has no contractions; the null pointer
        // then turns the lookup off.
        const SortTableView::Contractions* table =
            sort.contraction_table < v.contraction_tables.size() ? &v.contraction_tables[sort.contraction_table] : nullptr;
        std::size_t n = s.size();
        for (std::size_t p = 0; p < n;) {
            std::uint32_t k = key(s[p]);
            std::size_t used = 1;
            // The top two bits of a key say that its unit can start a contraction and how long
            // that may be: class 1 up to 3 units, class 2 up to 5, class 3 up to 8. The limit is
            // also cut to what is left of the string.
            if (k >= 0x40000000 && table) {
                static const std::size_t longest[4] = {0, 3, 5, 8};
                std::size_t limit = std::min(longest[k >> 30], n - p), c = 0;
                while (c < limit && s[p + c] >= table->low && s[p + c] <= table->high) ++c;
                // Longest match first, so that a three-unit contraction wins over a two-unit one
                // with the same start. by_length[0] holds the strings of two units, and each group
                // must be sorted by string for the binary search. The key found replaces k and
                // goes through the same branches below, so it can itself be an expansion.
                for (std::size_t len = c; len >= 2; --len) {
                    const auto& group = table->by_length[len - 2];
                    std::u16string want = s.substr(p, len);
                    auto it = std::lower_bound(group.begin(), group.end(), want, [](const auto& e, const std::u16string& w) { return e.first < w; });
                    if (it != group.end() && it->first == want) {
                        k = it->second;
                        used = len;
                        composite = true;
                        break;
                    }
                }
            }
            std::uint8_t m = key_sm(k);
            if (m == SM_KANA) {
                std::uint8_t u = key_aw(k);
                if (u >= 2) {
                    out.push_back(SM_KANA_WEIGHT);
                    out.push_back(u);
                    if (dia) dia->push_back(key_dw(k));
                } else {
                    // Iteration and prolonged marks repeat the kana before them.
                    bool done = false;
                    // The decrement in the condition makes the search start at p - 1 and end after
                    // unit 0. It passes over units with a script member of 1 or less and over
                    // other repeat marks, so in a run of marks each one resolves to the same kana.
                    // The units behind are looked up singly, without contractions.
                    for (std::size_t q = p; q-- > 0 && !done;) {
                        std::uint32_t pk = key(s[q]);
                        std::uint8_t pm = key_sm(pk);
                        if (pm <= 1) continue;
                        if (pm == SM_KANA && key_aw(pk) < 2) continue;
                        if (pm == SM_KANA) {
                            out.push_back(SM_KANA_WEIGHT);
                            // A mark of weight 1 keeps only the bits in 0x87 of the repeated
                            // weight, while weight 0 repeats it whole: 0x2A becomes 0x02 or stays
                            // 0x2A.
                            out.push_back(static_cast<std::uint8_t>(u == 1 ? (key_aw(pk) & 0x87) : key_aw(pk)));
                            // The diacritic weight is that of the mark itself, not of the kana it
                            // repeats.
                            if (dia) dia->push_back(key_dw(k));
                        } else if (pm == SM_EXPANSION) {
                            out.insert(out.end(), {0xFF, 0xFF});
                        } else {
                            standard(out, pk);
                        }
                        done = true;
                    }
                    // A mark with nothing to repeat, as at the start of a string, gets FF FF and
                    // so sorts near the end.
                    if (!done) out.insert(out.end(), {0xFF, 0xFF});
                }
            } else if (m == SM_JAMO) {
                used = jamo(out, s, p);
            } else {
                weigh_key(out, k, 0);
            }
            p += used;
        }
        return out;
    }

    // Weighs one run of conjoining jamo starting at p, of at most a leading consonant, a vowel and
    // a trailing consonant, and returns how many units it took. The result is at least 1.
    std::size_t jamo(std::vector<std::uint8_t>& out, const std::u16string& s, std::size_t p) const {
        // Maps a jamo to its row, or -1 if it is not of the wanted kind. The main block fills rows
        // 0 to 255, and the extended leading (256 to 284), vowel (285 to 307) and trailing (308 to
        // 356) ranges follow without gaps, so the subtracted constants and the row order of v.jamo
        // must change together.
        auto index = [](std::uint32_t u, int kind) -> int {
            if (kind == 0) {
                if (u >= 0x1100 && u <= 0x115F) return static_cast<int>(u - 0x1100);
                if (u >= 0xA960 && u <= 0xA97C) return static_cast<int>(u - 0xA860);
            } else if (kind == 1) {
                if (u >= 0x1160 && u <= 0x11A7) return static_cast<int>(u - 0x1100);
                if (u >= 0xD7B0 && u <= 0xD7C6) return static_cast<int>(u - 0xD693);
            } else {
                if (u >= 0x11A8 && u <= 0x11FF) return static_cast<int>(u - 0x1100);
                if (u >= 0xD7CB && u <= 0xD7FB) return static_cast<int>(u - 0xD697);
            }
            return -1;
        };
        std::size_t q = p;
        int l = index(s[q], 0);
        // A missing leading consonant or vowel is replaced by the row of its filler: 95 is U+115F
        // and 96 is U+1160.
        if (l >= 0) ++q; else l = 95;
        int vi = q < s.size() ? index(s[q], 1) : -1;
        if (vi >= 0) ++q; else vi = 96;
        int t = q < s.size() ? index(s[q], 2) : -1;
        if (t >= 0) ++q;
        const auto& L = v.jamo[static_cast<std::size_t>(l)];
        const auto& V = v.jamo[static_cast<std::size_t>(vi)];
        // If none of the rows found has its first field set, the run is not weighed as a unit: the
        // vowel and trailing parts are dropped and one unit is consumed, leaving the next jamo to
        // a later call.
        if (!L[0] && !V[0]) {
            if (t < 0 || !v.jamo[static_cast<std::size_t>(t)][0]) {
                vi = 96;
                t = -1;
                q = p + 1;
            }
        }
        // Guarantees progress: a return of 0 would keep primary() on the same unit forever.
        if (q == p) q = p + 1;
        const auto& V2 = v.jamo[static_cast<std::size_t>(vi)];
        int n = (vi == 96 || l == 95) ? 1 : 0;
        std::uint32_t tt = std::max(L[3], V2[3]);
        if (t >= 0) tt = std::max<std::uint32_t>(tt, v.jamo[static_cast<std::size_t>(t)][3]);
        // The usual Hangul composition, with 588 = 21 * 28 and a base of 0xAC00 reached by 16-bit
        // wraparound, since -0x5400 is 0xAC00 modulo 0x10000. Indexes 1, 0, 0 with n = 0 give
        // 0xAC00 + 588 = 0xAE4C. All zero with n = 1 gives 0xABFF, just below the syllables, and
        // is replaced by 0x3260.
        auto syllable = static_cast<std::uint16_t>(std::max(L[1], V2[1]) * 588 + std::max(L[2], V2[2]) * 28 + tt - n - 0x5400);
        if (syllable < 0xAC00) syllable = 0x3260;
        std::uint32_t k = key(syllable);
        // The key of the syllable places the run among the modern syllables; three weights, each
        // behind an FF, then separate runs that share it. A filled-in part sets the top bit of the
        // first of these, and a missing trailing consonant counts as 2.
        out.insert(out.end(), {key_sm(k), key_aw(k), 0xFF, static_cast<std::uint8_t>(n * 128 | L[4]), 0xFF, V2[4], 0xFF,
                               static_cast<std::uint8_t>(t >= 0 ? v.jamo[static_cast<std::size_t>(t)][4] : 2)});
        if (dia) dia->push_back(2);
        return q - p;
    }
};

// Labels a string for the report by its first decisive character: a digit or a character of a
// specific script. Common and inherited characters are passed over, so "-a" counts as Latin, and a
// string with nothing else is "symbols".
std::string script_name(const std::u16string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        UChar32 c = s[i];
        if (U16_IS_LEAD(s[i]) && i + 1 < s.size()) c = U16_GET_SUPPLEMENTARY(s[i], s[i + 1]);
        if (u_isdigit(c)) return "digits";
        UErrorCode e = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(c, &e);
        if (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED) continue;
        return uscript_getName(sc);
    }
    return "symbols";
}

// Decides whether an inversion may fail the check. A tailored string passes whole; any other needs
// every unit to be a digit or a cased or other letter of the three scripts, so one combining mark
// or punctuation sign excludes it. Surrogates are no letters, so supplementary characters pass
// only when tailored.
bool gated(const std::u16string& s, const std::set<std::u16string>& tailored) {
    if (tailored.count(s)) return true;
    for (char16_t c : s) {
        if (u_isdigit(c)) continue;
        auto gc = u_charType(c);
        bool letter = gc == U_UPPERCASE_LETTER || gc == U_LOWERCASE_LETTER || gc == U_TITLECASE_LETTER || gc == U_OTHER_LETTER;
        UErrorCode e = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(c, &e);
        if (!letter || (sc != USCRIPT_LATIN && sc != USCRIPT_GREEK && sc != USCRIPT_CYRILLIC)) return false;
    }
    return !s.empty();
}

// Gives the units as four-digit hex with spaces between, such as "0069 0307". A space, four digits
// and the terminator fit the buffer.
std::string hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Whether the diacritic weights can order a string as the collator does: at most one non-common
// secondary, none below the common one. Stacked marks are summed and secondaries below the common
// one (pinyin tones) have no weight below a plain letter's, accepted losses.
bool one_diacritic(UCollator* coll, const std::u16string& s) {
    UErrorCode st = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(coll, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &st);
    std::size_t n = 0;
    bool below = false;
    int32_t raw;
    while ((raw = ucol_next(it, &st)) != UCOL_NULLORDER) {
        auto ce = static_cast<std::uint32_t>(raw);
        auto sec = static_cast<std::uint8_t>(ce >> 8);
        // The secondary weight sits in bits 8 to 15. Elements with both 0xC0 bits set are
        // continuations of the one before and would count a letter twice; 0 is no secondary
        // weight, and 0x05 is the common one of a plain letter.
        if ((ce & 0xC0) == 0xC0 || !sec || sec == 0x05) continue;
        ++n;
        below |= sec < 0x05;
    }
    ucol_closeElements(it);
    return n <= 1 && !below;
}

// Inversions and ties exclude each other and are both included in pairs.
struct Tally {
    std::size_t pairs = 0, inversions = 0, ties = 0;
};

}  // namespace

// Runs both levels for each sort, tallies everything and reports at the end, so one run shows all
// failing sorts. False comes from gated inversions at the primary level, or from inversions and
// ties between strings of one diacritic at the second; primary ties are only reported.
bool verify_sort_order(const SortTableView& view) {
    bool ok = true;
    std::map<std::string, Tally> total;  // script → counts over every sort
    std::size_t gated_inversions = 0, gated_pairs = 0;
    // Sort → second-level steps among Latin, Greek and Cyrillic letters: between strings of one
    // diacritic step each, and the others (stacked marks, expansions, pinyin tones, Turkic i).
    std::map<std::string, Tally> second_level, stacked_level;
    for (const SortModel& sort : view.sorts) {
        UErrorCode st = U_ZERO_ERROR;
        UCollator* coll = ucol_open(sort.collation == "root" ? "" : sort.collation.c_str(), &st);
        if (U_FAILURE(st)) fail("cannot open collator " + sort.collation);
        // Clears the script reordering that some locales bring along, so that scripts are compared
        // in ICU's root order.
        ucol_setReorderCodes(coll, nullptr, 0, &st);
        // This collator has to stay at primary strength: check_second uses it to tell whether two
        // strings share a primary weight.
        ucol_setStrength(coll, UCOL_PRIMARY);
        Weigher w{view, sort};
        std::set<std::u16string> tailored(sort.tailored.begin(), sort.tailored.end());

        // Corpus: every unit with a weight, the tailored strings, and words from the exemplars.
        std::vector<std::u16string> items;
        for (std::uint32_t u = 0; u < 0x10000; ++u) {
            if ((u >= 0xD800 && u <= 0xDFFF) || !u_isdefined(static_cast<UChar32>(u))) continue;
            std::u16string s(1, static_cast<char16_t>(u));
            // Units without a primary weight, such as nonspacing marks, have no order to check at
            // this level.
            if (!w.primary(s).empty()) items.push_back(s);
        }
        for (const auto& t : sort.tailored) items.push_back(t);
        std::vector<std::u16string> exemplars;
        // A loop over a single locale, so that break can leave the block for root, which gets no
        // exemplar words.
        for (const char* locale : {sort.collation.c_str()}) {
            std::string loc = locale;
            // Drops collation keywords, as locale data is opened by language:
            // "de@collation=phonebook" becomes "de".
            loc = loc.substr(0, loc.find('@'));
            if (loc == "root") break;
            ULocaleData* ld = ulocdata_open(loc.c_str(), &st);
            USet* ex = ulocdata_getExemplarSet(ld, nullptr, USET_ADD_CASE_MAPPINGS, ULOCDATA_ES_STANDARD, &st);
            if (U_SUCCESS(st) && ex) {
                for (int32_t i = 0, n = uset_getItemCount(ex); i < n; ++i) {
                    UChar32 a, b;
                    UChar buf[16];
                    int32_t len = uset_getItem(ex, i, &a, &b, buf, 16, &st);
                    // A length of 0 means a range from a to b, of which the part in the basic
                    // plane is taken; otherwise the item is a string in buf.
                    if (len == 0) { for (UChar32 c = a; c <= b && c < 0x10000; ++c) exemplars.emplace_back(1, static_cast<char16_t>(c)); }
                    else exemplars.emplace_back(buf, buf + len);
                }
                uset_close(ex);
            }
            ulocdata_close(ld);
            // ICU calls do nothing once the status holds an error, so a failure to load exemplars
            // must not carry over to the calls below.
            st = U_ZERO_ERROR;
        }
        // Bounds the words below, one for each ordered pair, to 90 * 90 = 8100.
        if (exemplars.size() > 90) exemplars.resize(90);
        std::vector<std::u16string> words;
        for (const auto& a : exemplars)
            for (const auto& b : exemplars) words.push_back(a + b);

        // Sorts the corpus by ICU's key and compares only neighbours under the weigher. The index
        // in each pair breaks ties, so the order is the same on each run.
        auto check_corpus = [&](std::vector<std::u16string> corpus, const char* what) {
            std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> icu;
            for (std::size_t i = 0; i < corpus.size(); ++i) {
                std::uint8_t buf[512];
                int32_t n = ucol_getSortKey(coll, reinterpret_cast<const UChar*>(corpus[i].data()), static_cast<int32_t>(corpus[i].size()), buf, sizeof buf);
                // ucol_getSortKey returns the full length even when the key does not fit, so the
                // copy is limited to the buffer.
                icu.emplace_back(std::vector<std::uint8_t>(buf, buf + std::min<int32_t>(n, sizeof buf)), i);
            }
            std::sort(icu.begin(), icu.end());
            std::size_t local = 0;
            for (std::size_t i = 1; i < icu.size(); ++i) {
                // Equal ICU keys demand no order. This also drops tailored letters that the
                // repertoire already holds.
                if (icu[i].first == icu[i - 1].first) continue;
                const auto& x = corpus[icu[i - 1].second];
                const auto& y = corpus[icu[i].second];
                auto px = w.primary(x), py = w.primary(y);
                std::string script = script_name(x);
                if (script != script_name(y)) script = script + "/" + script_name(y);
                Tally& t = total[script];
                ++t.pairs;
                bool gate = gated(x, tailored) && gated(y, tailored);
                gated_pairs += gate;
                if (px == py) { ++t.ties; continue; }
                if (px < py) continue;
                ++t.inversions;
                if (gate) {
                    ++gated_inversions;
                    // Only the first five per corpus are printed; the count above takes them all.
                    if (++local <= 5)
                        std::fprintf(stderr, "nlsgen: verify: %s: %s: %s sorts after %s, ICU has it before\n", sort.name.c_str(), what,
                                     hex(x).c_str(), hex(y).c_str());
                }
            }
        };
        check_corpus(items, "repertoire");
        if (!words.empty()) check_corpus(words, "exemplar words");

        // Second level: the steps ICU takes between strings of one primary weight (diacritics,
        // tailored secondary letters) must keep their order and stay apart in the diacritic level.
        UCollator* second = ucol_clone(coll, &st);
        ucol_setStrength(second, UCOL_SECONDARY);
        Tally& two = second_level[sort.name];
        Tally& stacked = stacked_level[sort.name];
        auto check_second = [&](const std::vector<std::u16string>& corpus, const char* what) {
            auto icu_key = [](UCollator* c, const std::u16string& x) {
                std::uint8_t buf[512];
                int32_t n = ucol_getSortKey(c, reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()), buf, sizeof buf);
                return std::vector<std::uint8_t>(buf, buf + std::min<int32_t>(n, sizeof buf));
            };
            std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> icu;
            for (std::size_t i = 0; i < corpus.size(); ++i)
                if (gated(corpus[i], {})) icu.emplace_back(icu_key(second, corpus[i]), i);
            std::sort(icu.begin(), icu.end());
            std::size_t local = 0;
            for (std::size_t i = 1; i < icu.size(); ++i) {
                if (icu[i].first == icu[i - 1].first) continue;
                const auto& x = corpus[icu[i - 1].second];
                const auto& y = corpus[icu[i].second];
                // A step between different primary weights belongs to check_corpus. Secondary keys
                // begin with the primary level, so strings of one primary weight stand together in
                // the sorted list.
                if (icu_key(coll, x) != icu_key(coll, y)) continue;
                auto lx = w.two_levels(x);
                bool composite = w.composite;
                auto ly = w.two_levels(y);
                composite |= w.composite;
                // Expansions weigh as their two letters on every level; the Turkic plain keys
                // keep I and İ as the case forms of i.
                bool turkic = (sort.collation == "tr" || sort.collation == "az") &&
                              (x.find_first_of(u"I\u0130") != std::u16string::npos || y.find_first_of(u"I\u0130") != std::u16string::npos);
                bool single = one_diacritic(coll, x) && one_diacritic(coll, y) && !composite && !turkic;
                Tally& t = single ? two : stacked;
                ++t.pairs;
                // The pair compares the primary level first, so where the weigher separates two
                // strings that ICU holds equal at that level, the primary bytes decide the outcome
                // and not the diacritics.
                if (lx < ly) continue;
                ++(lx == ly ? t.ties : t.inversions);
                if (single && ++local <= 5)
                    std::fprintf(stderr, "nlsgen: verify: %s: %s: %s %s %s at the second level, ICU has it before\n", sort.name.c_str(), what,
                                 hex(x).c_str(), lx == ly ? "ties with" : "sorts after", hex(y).c_str());
            }
        };
        check_second(items, "repertoire");
        if (!words.empty()) check_second(words, "exemplar words");
        ucol_close(second);
        ucol_close(coll);
    }
    std::printf("nlsgen: verify: primary-level order against ICU, %zu sorts; per script: pairs, inversions, ties\n", view.sorts.size());
    for (const auto& [script, t] : total)
        if (t.inversions || t.ties) std::printf("nlsgen: verify:   %-28s %8zu %7zu %7zu\n", script.c_str(), t.pairs, t.inversions, t.ties);
    std::size_t pairs = 0;
    for (const auto& [script, t] : total) pairs += t.pairs;
    std::printf("nlsgen: verify: %zu pairs, %zu of them among Latin, Greek and Cyrillic letters, digits and tailored letters, "
                "where %zu are inverted\n", pairs, gated_pairs, gated_inversions);
    std::size_t second_pairs = 0, second_faults = 0, stacked_pairs = 0, stacked_faults = 0;
    std::printf("nlsgen: verify: second-level steps among Latin, Greek and Cyrillic letters; per sort: steps of one diacritic, "
                "inversions, ties; other steps, inversions, ties\n");
    for (const auto& [name, t] : second_level) {
        // Both maps received this name in the sort loop, so the lookup finds an existing tally.
        const Tally& m = stacked_level[name];
        second_pairs += t.pairs;
        second_faults += t.inversions + t.ties;
        stacked_pairs += m.pairs;
        stacked_faults += m.inversions + m.ties;
        if (t.inversions || t.ties || m.inversions || m.ties)
            std::printf("nlsgen: verify:   %-28s %8zu %7zu %7zu %8zu %7zu %7zu\n", name.c_str(), t.pairs, t.inversions, t.ties, m.pairs,
                        m.inversions, m.ties);
    }
    std::printf("nlsgen: verify: %zu second-level steps of one diacritic, %zu inverted or tied; %zu others, %zu inverted or tied\n",
                second_pairs, second_faults, stacked_pairs, stacked_faults);
    // Only steps of one diacritic count here; faults among the others are printed above but leave
    // the result alone.
    if (second_faults) {
        std::fprintf(stderr, "nlsgen: verify: %zu second-level inversions or ties among Latin, Greek and Cyrillic letters of one diacritic\n",
                     second_faults);
        ok = false;
    }
    if (gated_inversions) {
        std::fprintf(stderr, "nlsgen: verify: %zu inversions among Latin, Greek and Cyrillic letters, digits or tailored letters\n", gated_inversions);
        ok = false;
    }
    return ok;
}

bool verify_sort_table() { return verify_sort_order(sort_table_view()); }

}  // namespace nlsgen
