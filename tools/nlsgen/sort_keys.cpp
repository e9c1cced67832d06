// Projects ICU's collation elements onto four-byte sort keys: script members and primary weights
// allocated in root order with gaps for tailorings, diacritic weights summed from secondaries, case
// weights from character properties, expansions for units with several primaries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <unicode/ucoleitr.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>

#include "sort_keys.h"

namespace nlsgen::sortkeys {

namespace {

constexpr std::uint16_t k_word_punctuation[] = {0x0027, 0x002D, 0x2010, 0x2011, 0x2019, 0xFE63, 0xFF07, 0xFF0D};

// First units of the decimal digit blocks the weigher knows.
constexpr std::uint16_t k_digit_blocks[] = {
    0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946,
    0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0xFF10};

// Stands for "no single unit" where a primary first appears in a contraction; above every code
// point, so it belongs to no script or block.
constexpr std::uint32_t k_no_unit = 0x1FFFFF;

constexpr std::uint16_t k_common_secondary = 0x0500;

bool is_jamo(std::uint32_t u) {
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0xA960 && u <= 0xA97C) || (u >= 0xD7B0 && u <= 0xD7FB);
}
bool is_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool is_private(std::uint32_t u) { return u >= 0xE000 && u <= 0xF8FF; }
bool is_syllable(std::uint32_t u) { return u >= 0xAC00 && u <= 0xD7A3; }

// Slot ordinals: SM << 8 | AW with AW 2-255, skipping the members the weigher reserves.
std::uint32_t next_ordinal(std::uint32_t o) {
    std::uint32_t sm = o >> 8, aw = (o & 0xFF) + 1;
    if (aw > 0xFF) {
        aw = 2;
        ++sm;
        while (sm == SM_KANA_WEIGHT || sm == SM_UNUSED) ++sm;
    }
    return sm << 8 | aw;
}
std::uint32_t next_member(std::uint32_t o) {
    std::uint32_t sm = (o >> 8) + 1;
    while (sm == SM_KANA_WEIGHT || sm == SM_UNUSED) ++sm;
    return sm << 8 | 2;
}

// Han primaries: the root's implicit weights and the weights tailorings give Han characters sit
// above every script's lead bytes.
bool is_han_primary(std::uint32_t p) { return (p >> 24) >= 0x80 && (p >> 24) <= 0xFD; }


std::u16string unit_string(std::uint32_t cp) {
    std::u16string s;
    if (cp < 0x10000) {
        s.push_back(static_cast<char16_t>(cp));
    } else {
        s.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    return s;
}

// What a tailoring changes: its tailored set and its contractions, as the BMP units of their
// ranges and the strings of up to 8 units.
std::vector<std::u16string> tailored_strings(const UCollator* coll) {
    UErrorCode e = U_ZERO_ERROR;
    USet* set = ucol_getTailoredSet(coll, &e);
    USet* cs = uset_openEmpty();
    USet* es = uset_openEmpty();
    ucol_getContractionsAndExpansions(coll, cs, es, false, &e);
    uset_addAll(set, cs);
    std::vector<std::u16string> items;
    for (int32_t i = 0, n = uset_getItemCount(set); i < n; ++i) {
        UChar32 a, b;
        UChar buf[16];
        int32_t len = uset_getItem(set, i, &a, &b, buf, 16, &e);
        if (len == 0) { for (UChar32 c = a; c <= b && c < 0x10000; ++c) items.push_back(unit_string(static_cast<std::uint32_t>(c))); }
        else if (len <= 8) items.emplace_back(buf, buf + len);
    }
    uset_close(set);
    uset_close(cs);
    uset_close(es);
    return items;
}

std::uint8_t contraction_case(const std::u16string& s) {
    bool first_upper = false, all_upper = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool up = case_weight_of(s[i]) & 0x10;
        if (i == 0) first_upper = up;
        if (!up && u_isalpha(s[i])) all_upper = false;
    }
    if (first_upper && all_upper) return 0x12;
    if (first_upper) return 0x0A;
    return 0x02;
}

}  // namespace

bool kana_of(std::uint32_t u, Kana& k) {
    // Base hiragana in gojūon order: (unit, row, vowel); vowels a i u e o = 2..6, ん = 7.
    struct Base { std::uint16_t unit; std::uint8_t row, vowel; };
    static const Base bases[] = {
        {0x3042, 0, 2}, {0x3044, 0, 3}, {0x3046, 0, 4}, {0x3048, 0, 5}, {0x304A, 0, 6},
        {0x304B, 1, 2}, {0x304D, 1, 3}, {0x304F, 1, 4}, {0x3051, 1, 5}, {0x3053, 1, 6},
        {0x3055, 2, 2}, {0x3057, 2, 3}, {0x3059, 2, 4}, {0x305B, 2, 5}, {0x305D, 2, 6},
        {0x305F, 3, 2}, {0x3061, 3, 3}, {0x3064, 3, 4}, {0x3066, 3, 5}, {0x3068, 3, 6},
        {0x306A, 4, 2}, {0x306B, 4, 3}, {0x306C, 4, 4}, {0x306D, 4, 5}, {0x306E, 4, 6},
        {0x306F, 5, 2}, {0x3072, 5, 3}, {0x3075, 5, 4}, {0x3078, 5, 5}, {0x307B, 5, 6},
        {0x307E, 6, 2}, {0x307F, 6, 3}, {0x3080, 6, 4}, {0x3081, 6, 5}, {0x3082, 6, 6},
        {0x3084, 7, 2}, {0x3086, 7, 4}, {0x3088, 7, 6},
        {0x3089, 8, 2}, {0x308A, 8, 3}, {0x308B, 8, 4}, {0x308C, 8, 5}, {0x308D, 8, 6},
        {0x308F, 9, 2}, {0x3090, 9, 3}, {0x3091, 9, 5}, {0x3092, 9, 6}, {0x3093, 10, 7},
    };
    std::uint8_t case_bits = 0x03;  // not small, wide
    std::uint8_t voicing = 0;
    std::uint32_t h = u;
    if (u == 0x309D || u == 0x30FD || u == 0x309E || u == 0x30FE) {  // iteration marks
        k = {0, static_cast<std::uint8_t>(u >= 0x30A0 ? 0x23 : 0x03), static_cast<std::uint8_t>(u == 0x309E || u == 0x30FE ? 1 : 0)};
        return true;
    }
    if (u == 0x30FC || u == 0xFF70) {  // prolonged sound marks
        k = {1, static_cast<std::uint8_t>(u == 0x30FC ? 0x23 : 0x22), 0};
        return true;
    }
    if (u >= 0xFF66 && u <= 0xFF9D) {  // half-width katakana: their full-width form without width
        UErrorCode st = U_ZERO_ERROR;
        const UNormalizer2* nfkd = unorm2_getNFKDInstance(&st);
        UChar buf[4];
        if (unorm2_getRawDecomposition(nfkd, static_cast<UChar32>(u), buf, 4, &st) != 1) return false;
        if (!kana_of(buf[0], k)) return false;
        k.case_bits &= static_cast<std::uint8_t>(~0x01);
        return true;
    }
    if (u >= 0x30A1 && u <= 0x30FA) {
        case_bits |= 0x20;
        if (u == 0x30F5) h = 0x304B;       // small ka
        else if (u == 0x30F6) h = 0x3051;  // small ke
        else if (u >= 0x30F7) {            // ヷ ヸ ヹ ヺ: wa wi we wo voiced
            static const std::uint16_t w[] = {0x308F, 0x3090, 0x3091, 0x3092};
            h = w[u - 0x30F7];
            voicing = 1;
        } else h = u - 0x60;
    }
    if (h < 0x3041 || h > 0x3096) return false;
    if (h == 0x3095) { h = 0x304B; case_bits &= static_cast<std::uint8_t>(~0x02); }
    if (h == 0x3096) { h = 0x3051; case_bits &= static_cast<std::uint8_t>(~0x02); }
    if (h == 0x3094) { h = 0x3046; voicing = 1; }
    static const std::uint16_t small[] = {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E};
    if (std::find(std::begin(small), std::end(small), h) != std::end(small)) {
        ++h;
        case_bits &= static_cast<std::uint8_t>(~0x02);
    }
    if (u == 0x30F5 || u == 0x30F6) case_bits &= static_cast<std::uint8_t>(~0x02);
    for (const Base& b : bases) {
        if (h == b.unit) { k = {static_cast<std::uint8_t>(b.row << 3 | b.vowel), case_bits, voicing}; return true; }
        if (h == b.unit + 1u && (b.row == 1 || b.row == 2 || b.row == 3 || b.row == 5)) {  // voiced
            k = {static_cast<std::uint8_t>(b.row << 3 | b.vowel), case_bits, 1};
            return true;
        }
        if (h == b.unit + 2u && b.row == 5) {  // semi-voiced
            k = {static_cast<std::uint8_t>(b.row << 3 | b.vowel), case_bits, 2};
            return true;
        }
    }
    return false;
}

std::vector<Projector::Element> Projector::raw_elements(UCollator* coll, const std::u16string& s) {
    std::vector<Element> out;
    UErrorCode st = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(coll, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &st);
    if (U_FAILURE(st)) fail("ucol_openElements failed");
    int32_t raw;
    while ((raw = ucol_next(it, &st)) != UCOL_NULLORDER) {
        auto ce = static_cast<std::uint32_t>(raw);
        if (ce == 0) continue;
        if ((ce & 0xC0) == 0xC0) {  // continuation: the low halves of the element before
            if (!out.empty()) {
                if (out.back().primary) out.back().primary |= ce >> 16;
                out.back().secondary = static_cast<std::uint16_t>(out.back().secondary | ((ce >> 8) & 0xFF));
            }
            out.push_back({0, 0, false, true});
            continue;
        }
        out.push_back({ce >> 16 << 16, static_cast<std::uint16_t>(ce & 0xFF00), (ce & 0xC0) == 0x80, false});
    }
    ucol_closeElements(it);
    return out;
}

Elements Projector::elements(UCollator* coll, const std::u16string& s) const {
    Elements e;
    UErrorCode st = U_ZERO_ERROR;
    // A collator that compares secondaries from the end meets an element's own secondary after
    // the marks that follow it, so there it ranks among the marks by its value.
    bool backwards = ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &st) == UCOL_ON;
    for (const Element& x : raw_elements(coll, s)) {
        e.any = true;
        if (x.continuation) continue;
        std::uint16_t sec = x.secondary;
        bool common = sec == 0 || sec == k_common_secondary;
        if (x.primary) {
            e.groups.push_back({x.primary, 2 + (common ? 0 : backwards ? increment(sec) : base_increment(sec)), x.upper});
        } else if (!common) {
            if (e.groups.empty()) e.leading += increment(sec);
            else e.groups.back().dw += increment(sec);
        }
    }
    return e;
}

std::uint32_t Projector::increment(std::uint16_t secondary) const {
    auto it = std::lower_bound(secondaries.begin(), secondaries.end(), secondary);
    return static_cast<std::uint32_t>(it - secondaries.begin()) + 1;
}

// A secondary on a primary element outranks any single mark after a common one (the collator
// compares the element's own secondary first), so these increments start above every mark's.
std::uint32_t Projector::base_increment(std::uint16_t secondary) const {
    auto it = std::lower_bound(base_secondaries.begin(), base_secondaries.end(), secondary);
    return static_cast<std::uint32_t>(secondaries.size() + (it - base_secondaries.begin())) + 1;
}

// The ranks of one sort: the root's secondaries and those its tailoring adds between them (the
// Swedish letters after a and o, the Vietnamese tones), each distinct one with a rank of its own.
// Sorts that add none keep the default's weights.
void Projector::use_secondaries(UCollator* coll) {
    std::set<std::uint16_t> marks(root_secondaries.begin(), root_secondaries.end());
    std::set<std::uint16_t> bases(root_base_secondaries.begin(), root_base_secondaries.end());
    // Those of other scripts than Latin, Greek and Cyrillic join only when all fit.
    std::set<std::uint16_t> other_marks = marks, other_bases = bases;
    if (coll != root) {
        auto collect = [&](const std::u16string& s) {
            UErrorCode sc_error = U_ZERO_ERROR;
            UScriptCode sc = uscript_getScript(s[0], &sc_error);
            bool alphabet = sc == USCRIPT_LATIN || sc == USCRIPT_GREEK || sc == USCRIPT_CYRILLIC || sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED;
            // Han and Hangul weigh their secondaries in the primary's third byte, kana by voicing.
            bool own = false;
            for (const Element& x : raw_elements(coll, s)) {
                if (x.continuation) continue;
                if (x.primary) own = is_han_primary(x.primary) || jamo_primaries.count(x.primary) || kana_of_primary.count(x.primary);
                if (own || !x.secondary || x.secondary == k_common_secondary) continue;
                (x.primary ? other_bases : other_marks).insert(x.secondary);
                if (alphabet) (x.primary ? bases : marks).insert(x.secondary);
            }
        };
        for (const std::u16string& item : tailored_strings(coll)) collect(item);
    }
    if (2 + other_marks.size() + other_bases.size() <= 0xFF) {
        marks = std::move(other_marks);
        bases = std::move(other_bases);
    }
    secondaries.assign(marks.begin(), marks.end());
    base_secondaries.assign(bases.begin(), bases.end());
    if (2 + secondaries.size() + base_secondaries.size() > 0xFF) {
        UErrorCode e = U_ZERO_ERROR;
        std::fprintf(stderr, "nlsgen: %s: %zu secondaries of marks and %zu of primary elements\n", ucol_getLocaleByType(coll, ULOC_ACTUAL_LOCALE, &e),
                     secondaries.size(), base_secondaries.size());
        fail("secondaries do not fit the diacritic weight");
    }
}

std::uint32_t Projector::expansion_key(std::uint16_t a, std::uint16_t b) {
    auto pair = std::make_pair(a, b);
    auto it = expansion_index.find(pair);
    if (it == expansion_index.end()) {
        if (expansions.size() >= 0x4000) fail("more expansions than the key's 14 index bits hold");
        it = expansion_index.emplace(pair, static_cast<std::uint32_t>(expansions.size())).first;
        expansions.push_back(pair);
    }
    return it->second << 16 | static_cast<std::uint32_t>(SM_EXPANSION) << 8;
}

void Projector::init(const std::vector<UCollator*>& tailorings) {
    // Carriers: units that Unicode leaves unassigned, from the top of the plane down (the
    // noncharacters stay out: tailorings use them as index characters).
    for (std::uint32_t u = 0xFFFD; u > 0; --u)
        if (!u_isdefined(static_cast<UChar32>(u)) && !(u >= 0xFDD0 && u <= 0xFDEF) && !(u >= 0xD800 && u <= 0xDFFF))
            carrier_units.push_back(static_cast<std::uint16_t>(u));
    UErrorCode st = U_ZERO_ERROR;
    root = ucol_open("", &st);
    if (U_FAILURE(st)) fail("cannot open the root collator");

    // Secondary weights in use, ranked: a mark's increment is its rank + 1; the secondaries of
    // primary elements rank again above them.
    {
        std::set<std::uint16_t> all, bases;
        for (std::uint32_t u = 0; u < 0x10000; ++u) {
            if (is_surrogate(u)) continue;
            for (const Element& x : raw_elements(root, unit_string(u))) {
                if (x.continuation || !x.secondary || x.secondary == k_common_secondary) continue;
                all.insert(x.secondary);
                if (x.primary) bases.insert(x.secondary);
            }
        }
        root_secondaries.assign(all.begin(), all.end());
        root_base_secondaries.assign(bases.begin(), bases.end());
        use_secondaries(root);
    }

    // Primaries of the units the sort table keys through slots, with a representative unit each.
    std::map<std::uint32_t, std::uint32_t> rep;  // primary → lowest single-element unit, or first user
    auto note = [&](std::uint32_t cp, const Elements& e) {
        for (const Group& g : e.groups) {
            if (is_han_primary(g.primary)) continue;
            auto it = rep.find(g.primary);
            if (it == rep.end()) rep.emplace(g.primary, e.groups.size() == 1 ? cp : cp | 0x80000000u);
            else if (e.groups.size() == 1 && (it->second & 0x80000000u)) it->second = cp;
        }
    };
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        if (is_surrogate(u) || is_private(u) || is_syllable(u)) continue;
        Elements e = elements(root, unit_string(u));
        if (is_jamo(u)) {
            for (const Group& g : e.groups) jamo_primaries.insert(g.primary);
            continue;
        }
        Kana k;
        if (kana_of(u, k)) {
            if (e.groups.size() == 1) kana_of_primary.emplace(e.groups[0].primary, k.primary);
            continue;
        }
        note(u, e);
    }
    for (std::uint32_t cp = 0x10000; cp < 0x110000; ++cp) {
        if (!u_isdefined(static_cast<UChar32>(cp)) || u_charType(static_cast<UChar32>(cp)) == U_PRIVATE_USE_CHAR) continue;
        if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_IDEOGRAPHIC)) continue;
        note(cp, elements(root, unit_string(cp)));
    }
    USet* contractions = uset_openEmpty();
    USet* expansions_set = uset_openEmpty();
    ucol_getContractionsAndExpansions(root, contractions, expansions_set, false, &st);
    for (int32_t i = 0, n = uset_getItemCount(contractions); i < n; ++i) {
        UChar32 a, b;
        UChar buf[16];
        int32_t len = uset_getItem(contractions, i, &a, &b, buf, 16, &st);
        if (len >= 2) note(k_no_unit, elements(root, std::u16string(buf, buf + len)));
    }
    uset_close(contractions);
    uset_close(expansions_set);
    for (std::uint32_t p : jamo_primaries) rep.erase(p);
    for (const auto& [p, k] : kana_of_primary) rep.erase(p);

    // Free slots each root primary needs after it: the most that one tailoring puts there.
    std::map<std::uint32_t, std::uint32_t> needed;
    {
        std::vector<std::uint32_t> sorted;
        for (const auto& [p, r] : rep) sorted.push_back(p);
        for (UCollator* t : tailorings) {
            std::map<std::uint32_t, std::set<std::uint32_t>> fresh;
            for (const std::u16string& item : tailored_strings(t)) {
                for (const Group& g : elements(t, item).groups) {
                    if (rep.count(g.primary) || is_han_primary(g.primary) || jamo_primaries.count(g.primary) || kana_of_primary.count(g.primary)) continue;
                    auto next = std::upper_bound(sorted.begin(), sorted.end(), g.primary);
                    if (next != sorted.begin()) fresh[*(next - 1)].insert(g.primary);
                }
            }
            for (const auto& [pred, ps] : fresh) needed[pred] = std::max<std::uint32_t>(needed[pred], static_cast<std::uint32_t>(ps.size()));
        }
    }

    // Allocation in root order: word punctuation, compressed symbols, digits, letters.
    std::uint32_t digit_first = elements(root, u"0").groups.at(0).primary;
    std::uint32_t letter_first = elements(root, u"a").groups.at(0).primary;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> symbols, digits, letters;
    std::uint32_t word_aw = 2;
    for (const auto& [p, r] : rep) {
        root_primaries.push_back(p);
        std::uint32_t cp = r & 0x1FFFFF;
        if (std::find(std::begin(k_word_punctuation), std::end(k_word_punctuation), cp) != std::end(k_word_punctuation)) {
            slot_of[p] = static_cast<std::uint32_t>(SM_PUNCTUATION) << 8 | word_aw++;
            continue;
        }
        if (p < digit_first) symbols.emplace_back(p, cp);
        else if (p < letter_first) digits.emplace_back(p, cp);
        else letters.emplace_back(p, cp);
    }

    // Symbols: the frequent blocks keep a weight per primary; a rare block's run of primaries shares
    // one weight and differs in the diacritic byte; runs are merged further until they fit.
    auto important = [](std::uint32_t cp) {
        return cp < 0x2000 || (cp >= 0x2000 && cp <= 0x22FF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFFEF);
    };
    std::vector<std::vector<std::size_t>> runs;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        std::uint32_t cp = symbols[i].second;
        bool join = !runs.empty() && !important(cp) && !important(symbols[runs.back().back()].second) &&
                    ublock_getCode(static_cast<UChar32>(cp)) == ublock_getCode(static_cast<UChar32>(symbols[runs.back().back()].second)) &&
                    runs.back().size() < 200;
        if (join) runs.back().push_back(i);
        else runs.push_back({i});
    }
    constexpr std::size_t symbol_capacity = 6 * 254;
    while (runs.size() > symbol_capacity) {
        std::vector<std::vector<std::size_t>> merged;
        for (auto& r : runs) {
            bool small_rare = !important(symbols[r.front()].second);
            if (!merged.empty() && small_rare && !important(symbols[merged.back().front()].second) && merged.back().size() + r.size() <= 200 && (merged.size() % 2)) {
                merged.back().insert(merged.back().end(), r.begin(), r.end());
            } else {
                merged.push_back(std::move(r));
            }
        }
        if (merged.size() == runs.size()) fail("symbol primaries do not fit their script members");
        runs = std::move(merged);
    }
    std::uint32_t o = static_cast<std::uint32_t>(SM_SYMBOL_FIRST) << 8 | 2;
    for (const auto& r : runs) {
        for (std::size_t k = 0; k < r.size(); ++k) slot_of[symbols[r[k]].first] = o | static_cast<std::uint32_t>(k) << 16;
        o = next_ordinal(o);
    }
    o = static_cast<std::uint32_t>(SM_DIGIT) << 8 | 3;
    for (const auto& [p, cp] : digits) {
        if ((o >> 8) != SM_DIGIT) fail("digit primaries do not fit their script member");
        slot_of[p] = o;
        o = next_ordinal(o);
    }

    // Letters: a script starts a new member while the members left can still hold what follows;
    // gaps after each letter of the alphabets that tailorings extend, and at the end of a script.
    auto gap_for = [](std::uint32_t cp) -> std::uint32_t {
        if (cp >= 'a' && cp <= 'z') return 4;
        UErrorCode e = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(static_cast<UChar32>(cp), &e);
        if (sc == USCRIPT_LATIN || sc == USCRIPT_GREEK || sc == USCRIPT_CYRILLIC) return 1;
        if (sc == USCRIPT_ARABIC || sc == USCRIPT_HEBREW || sc == USCRIPT_ARMENIAN || sc == USCRIPT_GEORGIAN) return 1;
        return 0;
    };
    auto gap_after = [&](std::uint32_t p, std::uint32_t cp) -> std::uint32_t {
        auto it = needed.find(p);
        return std::max(gap_for(cp), it == needed.end() ? 0u : it->second);
    };
    auto script_of = [](std::uint32_t cp, UScriptCode previous) {
        UErrorCode e = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(static_cast<UChar32>(cp), &e);
        return (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED || cp > 0x10FFFF) ? previous : sc;
    };
    std::uint32_t remaining = 0;
    {
        UScriptCode sc = USCRIPT_LATIN;
        for (const auto& [p, cp] : letters) {
            UScriptCode next = script_of(cp, sc);
            remaining += 1 + gap_after(p, cp) + (next != sc ? 4 : 0);
            sc = next;
        }
    }
    o = static_cast<std::uint32_t>(SM_LETTER_FIRST) << 8 | 2;
    UScriptCode script = USCRIPT_LATIN;
    bool first = true;
    for (const auto& [p, cp] : letters) {
        UScriptCode sc = script_of(cp, script);
        if (!first && sc != script) {
            for (int g = 0; g < 4; ++g) o = next_ordinal(o);
            remaining -= 4;
            std::uint32_t members_left = SM_LETTER_LAST - (next_member(o) >> 8) + 1;
            if ((next_member(o) >> 8) < SM_KANA_WEIGHT) members_left -= 2;
            else if ((next_member(o) >> 8) < SM_UNUSED) members_left -= 1;
            if ((o & 0xFF) != 2 && members_left * 254 >= remaining + 254) o = next_member(o);
        }
        first = false;
        script = sc;
        if ((o >> 8) > SM_LETTER_LAST) {
            std::fprintf(stderr, "nlsgen: %zu letter primaries, %u slots left at U+%04X\n", letters.size(), remaining, cp);
            fail("letter primaries do not fit their script members");
        }
        slot_of[p] = o;
        o = next_ordinal(o);
        std::uint32_t gap = gap_after(p, cp);
        for (std::uint32_t g = 0; g < gap; ++g) o = next_ordinal(o);
        remaining -= 1 + gap;
    }
    std::sort(root_primaries.begin(), root_primaries.end());
    std::printf("nlsgen: sort: %zu symbol, %zu digit and %zu letter primaries; symbols in %zu weights; letters end at member 0x%X\n",
                symbols.size(), digits.size(), letters.size(), runs.size(), o >> 8);

    std::map<std::string, std::size_t> notes;
    root_keys = project(root, true, &notes);
    for (const auto& [what, n] : notes) std::printf("nlsgen: sort: default: %zu %s\n", n, what.c_str());
}

SortKeys Projector::project(UCollator* coll, bool is_root, std::map<std::string, std::size_t>* notes) {
    use_secondaries(is_root ? root : coll);
    SortKeys out;
    out.keys.assign(0x10000, 0);
    std::vector<Elements> el(0x10000);
    auto count = [&](const char* what) { if (notes) ++(*notes)[what]; ++out.approximations; };

    // New primaries of a tailoring take the free slots after their root predecessor.
    std::map<std::uint32_t, std::uint32_t> new_slot;
    std::map<std::uint32_t, std::uint32_t> last_in_gap;  // root predecessor → last ordinal used
    std::set<std::uint32_t> han_primaries;
    std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> hangul;  // primaries → unit
    std::set<std::uint32_t> fresh;

    auto slot = [&](std::uint32_t p, bool& ok) -> std::uint32_t {
        ok = true;
        auto it = slot_of.find(p);
        if (it != slot_of.end()) return it->second;
        auto n = new_slot.find(p);
        if (n != new_slot.end()) return n->second;
        ok = false;
        return 0;
    };

    std::vector<std::u16string> contraction_strings;
    {
        UErrorCode st = U_ZERO_ERROR;
        USet* cs = uset_openEmpty();
        USet* es = uset_openEmpty();
        ucol_getContractionsAndExpansions(coll, cs, es, false, &st);
        for (int32_t i = 0, n = uset_getItemCount(cs); i < n; ++i) {
            UChar32 a, b;
            UChar buf[16];
            int32_t len = uset_getItem(cs, i, &a, &b, buf, 16, &st);
            if (len < 2 || len > 8) continue;
            std::u16string s(buf, buf + len);
            if (std::any_of(s.begin(), s.end(), [](char16_t c) { return is_surrogate(c); })) continue;
            contraction_strings.push_back(s);
        }
        if (is_root) {
            for (std::uint32_t cp = 0x10000; cp < 0x110000; ++cp) {
                if (!u_isdefined(static_cast<UChar32>(cp)) || u_charType(static_cast<UChar32>(cp)) == U_PRIVATE_USE_CHAR) continue;
                if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_IDEOGRAPHIC)) continue;
                contraction_strings.push_back(unit_string(cp));
            }
        }
        USet* tailored = ucol_getTailoredSet(coll, &st);
        for (int32_t i = 0, n = uset_getItemCount(tailored); i < n; ++i) {
            UChar32 a, b;
            UChar buf[16];
            int32_t len = uset_getItem(tailored, i, &a, &b, buf, 16, &st);
            if (len == 0) {
                for (UChar32 c = a; c <= b; ++c) if (c < 0x10000) out.tailored.push_back(unit_string(static_cast<std::uint32_t>(c)));
            } else if (len <= 8) {
                out.tailored.emplace_back(buf, buf + len);
            }
        }
        uset_close(tailored);
        uset_close(cs);
        uset_close(es);
    }
    std::vector<Elements> cel;
    for (const auto& s : contraction_strings) cel.push_back(elements(coll, s));

    // Pass 1: elements of every unit; classify the primaries a tailoring added.
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        if (is_surrogate(u) || is_private(u) || is_jamo(u)) continue;
        Kana k;
        if (kana_of(u, k)) continue;
        el[u] = elements(coll, unit_string(u));
        const Elements& e = el[u];
        bool all_jamo = !e.groups.empty() && std::all_of(e.groups.begin(), e.groups.end(), [&](const Group& g) { return jamo_primaries.count(g.primary) > 0; });
        if (is_syllable(u) || all_jamo) {
            std::vector<std::uint32_t> ps;
            for (const Group& g : e.groups) ps.push_back(g.primary);
            hangul.emplace_back(ps, u);
            continue;
        }
        if (e.groups.size() == 1 && is_han_primary(e.groups[0].primary)) han_primaries.insert(e.groups[0].primary);
    }
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        for (const Group& g : el[u].groups) {
            if (!slot_of.count(g.primary) && !jamo_primaries.count(g.primary) && !kana_of_primary.count(g.primary) &&
                !is_han_primary(g.primary))
                fresh.insert(g.primary);
        }
    }
    for (const Elements& e : cel)
        for (const Group& g : e.groups)
            if (is_han_primary(g.primary)) han_primaries.insert(g.primary);
    for (const Elements& e : cel)
        for (const Group& g : e.groups)
            if (!slot_of.count(g.primary) && !jamo_primaries.count(g.primary) && !kana_of_primary.count(g.primary) && !is_han_primary(g.primary))
                fresh.insert(g.primary);
    for (std::uint32_t p : fresh) {
        auto next = std::upper_bound(root_primaries.begin(), root_primaries.end(), p);
        if (next == root_primaries.begin()) {
            new_slot[p] = slot_of.at(*next) & 0xFFFF;
            count("new primaries before every root primary (share the first slot)");
            continue;
        }
        std::uint32_t pred = *(next - 1);
        std::uint32_t base = slot_of.at(pred) & 0xFFFF;
        std::uint32_t limit = next == root_primaries.end() ? 0xFFFF : (slot_of.at(*next) & 0xFFFF);
        auto last = last_in_gap.find(pred);
        std::uint32_t candidate = next_ordinal(last == last_in_gap.end() ? base : last->second);
        if (candidate < limit && (candidate >> 8) == (base >> 8 < SM_LETTER_FIRST ? base >> 8 : candidate >> 8)) {
            new_slot[p] = candidate;
            last_in_gap[pred] = candidate;
        } else {
            new_slot[p] = last == last_in_gap.end() ? base : last->second;
            count("tailored primaries without a free slot (share their predecessor's)");
        }
    }

    // Three-byte members: Han in collation order, Hangul syllables and their variants likewise.
    std::map<std::uint32_t, std::uint32_t> han_number;
    for (std::uint32_t p : han_primaries) han_number.emplace(p, static_cast<std::uint32_t>(han_number.size()));
    std::sort(hangul.begin(), hangul.end());
    auto three_byte = [](std::uint8_t sm, std::uint32_t n, std::uint8_t cw) {
        if (n >= 254u * 254u) fail("three-byte member overflow");
        return make_key(sm, static_cast<std::uint8_t>(2 + n / 254), static_cast<std::uint8_t>(2 + n % 254), cw);
    };
    {
        // A leading consonant starts a new primary byte: a lone jamo weighs with the primary byte of
        // the syllable before its group, so no syllable of its own group may share that byte.
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < hangul.size(); ++i) {
            if (i && hangul[i].first != hangul[i - 1].first) {
                ++n;
                if (hangul[i].first[0] != hangul[i - 1].first[0] && n % 254) n += 254 - n % 254;
            }
            out.keys[hangul[i].second] = three_byte(SM_HANGUL, n, case_weight_of(hangul[i].second));
        }
    }

    auto dw_byte = [](std::uint32_t dw) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(dw, 0xFF)); };
    auto single_key = [&](const Group& g, std::uint8_t cw, bool& ok) -> std::uint32_t {
        ok = true;
        auto kp = kana_of_primary.find(g.primary);
        if (kp != kana_of_primary.end()) return make_key(SM_KANA, kp->second, dw_byte(g.dw), cw);
        auto hn = han_number.find(g.primary);
        if (hn != han_number.end()) return three_byte(SM_HAN, hn->second, cw);
        std::uint32_t s = slot(g.primary, ok);
        if (!ok) return 0;
        std::uint32_t dw = (s >> 16) + g.dw;
        return make_key(static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s), dw_byte(dw), cw);
    };

    // Pass 2: single-element units.
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        if (is_surrogate(u)) {
            out.keys[u] = make_key(SM_FOUR_BYTE, static_cast<std::uint8_t>((u - 0xD800) >> 8), static_cast<std::uint8_t>(u - 0xD800), 2);
            continue;
        }
        if (is_private(u)) {
            out.keys[u] = three_byte(SM_PRIVATE, u - 0xE000, 2);
            continue;
        }
        if (is_jamo(u)) {
            out.keys[u] = make_key(SM_JAMO, 0, 2, 2);
            continue;
        }
        Kana k;
        if (kana_of(u, k)) {
            std::uint32_t dw = 2;
            if (k.voicing) dw += elements(root, k.voicing == 1 ? u"\u3099" : u"\u309A").leading;
            out.keys[u] = make_key(SM_KANA, k.primary, static_cast<std::uint8_t>(dw), k.case_bits);
            continue;
        }
        if (out.keys[u]) continue;  // Hangul
        const Elements& e = el[u];
        if (!e.any) continue;
        if (e.groups.empty()) {
            if (e.leading) out.keys[u] = make_key(SM_NONSPACING, 0, static_cast<std::uint8_t>(e.leading), 2);
            continue;
        }
        if (e.groups.size() != 1) continue;
        Group g = e.groups[0];
        if (u_charType(static_cast<UChar32>(u)) == U_DECIMAL_DIGIT_NUMBER) {
            auto b = std::upper_bound(std::begin(k_digit_blocks), std::end(k_digit_blocks), u) - std::begin(k_digit_blocks) - 1;
            if (b >= 0 && u < k_digit_blocks[b] + 10u) g.dw += static_cast<std::uint32_t>(b);
        }
        std::uint8_t cw = case_weight_of(u);
        if (kana_of_primary.count(g.primary)) cw = static_cast<std::uint8_t>(0x21 | (u >= 0x31F0 && u <= 0x31FF ? 0 : 0x02));
        bool ok;
        out.keys[u] = single_key(g, cw, ok);
        if (!ok) count("units whose primary has no slot");
    }

    // Representatives: the unit carrying a (primary, diacritic, case) element, for expansions.
    std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, std::uint16_t> rep_exact;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t> rep_dw;
    std::map<std::uint32_t, std::uint16_t> rep_any;
    std::map<std::vector<std::uint32_t>, std::uint16_t> unit_of_elements;
    auto flatten = [](const std::vector<Group>& gs, std::size_t from) {
        std::vector<std::uint32_t> v;
        for (std::size_t i = from; i < gs.size(); ++i) { v.push_back(gs[i].primary); v.push_back(gs[i].dw); }
        return v;
    };
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        std::uint8_t sm = key_sm(out.keys[u]);
        const Elements& e = el[u];
        // Units of several elements get their expansion keys below; they still carry the rest of
        // a longer expansion (ﬃ = f + ﬁ).
        bool expansion = !out.keys[u] && e.groups.size() >= 2;
        if ((!out.keys[u] && !expansion) || sm == SM_NONSPACING || sm == SM_JAMO || sm == SM_FOUR_BYTE) continue;
        if (e.groups.empty()) continue;
        // Marks that carry a primary (combining letters) never stand for an element.
        auto gc = u_charType(static_cast<UChar32>(u));
        if (gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK) continue;
        unit_of_elements.emplace(flatten(e.groups, 0), static_cast<std::uint16_t>(u));
        if (e.groups.size() != 1) continue;
        const Group& g = e.groups[0];
        rep_exact.emplace(std::make_tuple(g.primary, g.dw, g.upper), static_cast<std::uint16_t>(u));
        rep_dw.emplace(std::make_pair(g.primary, g.dw), static_cast<std::uint16_t>(u));
        if (g.dw == 2 && !g.upper) rep_any.emplace(g.primary, static_cast<std::uint16_t>(u));
    }
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        std::uint8_t sm = key_sm(out.keys[u]);
        if (!out.keys[u] || sm == SM_NONSPACING || sm == SM_JAMO || sm == SM_FOUR_BYTE) continue;
        auto gc = u_charType(static_cast<UChar32>(u));
        if (gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK) continue;
        if (el[u].groups.size() == 1) rep_any.emplace(el[u].groups[0].primary, static_cast<std::uint16_t>(u));
    }
    // Elements that no unit carries (a tailored digraph's letter, a kana, whose own key would weigh
    // as a plain primary inside an expansion) get a carrier: an unassigned unit whose key in this sort is
    // the element's, kana with the member the weigher gives kana. Digraphs come first: the
    // contractions take their carriers before the units do.
    auto carrier = [&](const Group& g) -> int {
        auto id = std::make_tuple(g.primary, g.dw, g.upper);
        std::uint32_t key;
        if (auto kp = kana_of_primary.find(g.primary); kp != kana_of_primary.end()) {
            key = make_key(SM_KANA_WEIGHT, kp->second, dw_byte(g.dw), 0x23);
        } else {
            bool ok;
            key = single_key(g, g.upper ? 0x12 : 0x02, ok);
            if (!ok) return -1;
        }
        // One element keeps one carrier in every sort, so sorts equal elsewhere stay equal.
        auto it = carriers.find(id);
        if (it == carriers.end()) {
            if (carriers.size() + tail_carriers.size() >= carrier_units.size()) {
                count("elements without a carrier once the carrier units are used up");
                return -1;
            }
            it = carriers.emplace(id, carrier_units[carriers.size()]).first;
        }
        out.keys[it->second] = key;
        return it->second;
    };
    auto rep = [&](const Group& g, bool& exact) -> int {
        exact = true;
        if (kana_of_primary.count(g.primary)) {
            int c = carrier(g);
            if (c >= 0) return c;
        }
        if (auto it = rep_exact.find({g.primary, g.dw, g.upper}); it != rep_exact.end()) return it->second;
        if (auto it = rep_dw.find({g.primary, g.dw}); it != rep_dw.end()) return it->second;
        exact = false;
        if (auto it = rep_exact.find({g.primary, 2, g.upper}); it != rep_exact.end()) return it->second;
        if (auto it = rep_any.find(g.primary); it != rep_any.end()) return it->second;
        exact = true;
        return carrier(g);
    };
    // A key for several elements: the first's carrier, then a carrier of the rest (itself an
    // expansion when it has several), else the second's carrier alone.
    // The rest of a long expansion that no unit spells gets a carrier holding its own expansion.
    std::function<std::uint32_t(const std::vector<Group>&, std::uint32_t)> multi_key;
    auto tail_carrier = [&](const std::vector<Group>& gs) -> int {
        std::vector<std::uint32_t> id = flatten(gs, 1);
        auto it = tail_carriers.find(id);
        if (it == tail_carriers.end()) {
            if (carriers.size() + tail_carriers.size() >= carrier_units.size()) return -1;
            it = tail_carriers.emplace(id, carrier_units[carrier_units.size() - 1 - tail_carriers.size()]).first;
        }
        std::vector<Group> rest(gs.begin() + 1, gs.end());
        std::uint32_t key = multi_key(rest, it->second);
        if (key_sm(key) <= SM_NONSPACING) return -1;  // never an ignorable element inside an expansion
        out.keys[it->second] = key;
        return it->second;
    };
    multi_key = [&](const std::vector<Group>& gs, std::uint32_t self) -> std::uint32_t {
        bool exact_a, exact_b = true;
        int a = rep(gs[0], exact_a);
        int b = -1;
        if (gs.size() > 2) {
            auto it = unit_of_elements.find(flatten(gs, 1));
            if (it != unit_of_elements.end() && it->second != self) b = it->second;
            else if ((b = tail_carrier(gs)) < 0) { count("expansions of three or more elements cut to two"); b = rep(gs[1], exact_b); }
        } else {
            b = rep(gs[1], exact_b);
        }
        if (a < 0) {
            count("expansions without a carrier for an element (weighed by their first element)");
            bool ok;
            return single_key(gs[0], 2, ok);
        }
        if (b < 0) {
            count("expansions without a carrier for an element (weighed by their first element)");
            return out.keys[static_cast<std::size_t>(a)];
        }
        if (!exact_a || !exact_b) count("expansion elements whose diacritic has no carrier (diacritic dropped)");
        return expansion_key(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    };

    for (std::size_t i = 0; i < contraction_strings.size(); ++i) {
        const Elements& e = cel[i];
        const std::u16string& s = contraction_strings[i];
        std::uint32_t key = 0;
        if (e.groups.empty()) {
            if (e.leading) key = make_key(SM_NONSPACING, 0, static_cast<std::uint8_t>(e.leading), 2);
        } else if (e.groups.size() == 1) {
            bool ok;
            std::uint8_t cw = s.size() == 2 && is_surrogate(s[0]) ? case_weight_of(0x10000 + ((s[0] - 0xD800u) << 10) + (s[1] - 0xDC00u)) : contraction_case(s);
            key = single_key(e.groups[0], cw, ok);
            if (!ok) { count("contractions whose primary has no slot (left out)"); continue; }
        } else {
            key = multi_key(e.groups, 0x10000);
        }
        out.contractions[s] = key;
    }
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        if (out.keys[u] || el[u].groups.size() < 2) continue;
        out.keys[u] = multi_key(el[u].groups, u);
    }
    // Carriers this sort did not need keep the default's keys.
    if (!is_root) {
        for (const auto& [id, c] : carriers)
            if (!out.keys[c]) out.keys[c] = root_keys.keys[c];
        for (const auto& [id, c] : tail_carriers)
            if (!out.keys[c]) out.keys[c] = root_keys.keys[c];
    }
    return out;
}

}  // namespace nlsgen::sortkeys
