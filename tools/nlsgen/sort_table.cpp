// The sort table: keys of every unit, exception pages of the locale sorts, casing sets,
// character types, sort descriptors, expansions, contraction tables and Hangul jamo entries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include "nls/data/sort_layout.h"
#include "sort_keys.h"

namespace nlsgen {

using namespace sortkeys;

// The block is written by the names of nls/data/sort_layout.h.
namespace sort_header = velmora::nls::sort_header;
namespace char_type_section = velmora::nls::char_type_section;
namespace sort_field = velmora::nls::sort_field;
namespace contraction_field = velmora::nls::contraction_field;
namespace jamo_field = velmora::nls::jamo_field;
using velmora::nls::CONTRACTION_MAX_LENGTH;
using velmora::nls::CONTRACTION_MIN_LENGTH;
using velmora::nls::SORT_SECTION_VERSION;

namespace {

// The default sort counts towards this limit, because it stays in the list of kept sorts as its
// first member.
constexpr std::size_t k_max_sorts = 75;

// Stays empty until the end of build_sort_table, which fills it after the pinned checks;
// sort_table_view hands out a reference to this same object.
SortTableView g_view;

std::array<std::uint8_t, 16> parse_guid(const std::string& g) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in the little-endian GUID layout.
    if (g.size() != 38) fail("bad GUID " + g);
    // Offsets count from the opening brace at 0, so the fields start at 1, 10, 15, 20 and 25. The
    // first three are numbers stored low byte first, the last two are bytes kept in text order:
    // {00000001-0002-0003-0405-060708090A0B} becomes 01 00 00 00 02 00 03 00 04 05 06 07 08 09 0A
    // 0B.
    auto hex = [&](std::size_t at, std::size_t n) { return std::strtoull(g.substr(at, n).c_str(), nullptr, 16); };
    std::array<std::uint8_t, 16> b{};
    auto d1 = hex(1, 8), d2 = hex(10, 4), d3 = hex(15, 4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
    b[8] = static_cast<std::uint8_t>(hex(20, 2));
    b[9] = static_cast<std::uint8_t>(hex(22, 2));
    for (int i = 0; i < 6; ++i) b[10 + i] = static_cast<std::uint8_t>(hex(25 + 2 * i, 2));
    return b;
}

// The class is stored in the top two bits of the key of a contraction's first unit: lengths 2-3
// give 1, 4-5 give 2, 6-8 give 3. The reaches lambda below turns a class back into the bounds 3, 5
// and 8, so the two must change together.
std::uint32_t contraction_class(std::size_t length) { return length <= 3 ? 1 : length <= 5 ? 2 : 3; }

// Hangul jamo entries: modern jamo carry their own index; an old jamo carries the index of the
// modern jamo it follows in root order and a weight counting from it.
std::vector<std::array<std::uint8_t, jamo_field::SIZE>> jamo_entries(UCollator* root) {
    std::vector<std::array<std::uint8_t, jamo_field::SIZE>> entries(357);
    // Packs four separate code ranges into one run of indexes: U+1100 block 0-255, U+A960 block
    // 256-284, U+D7B0 block 285-307, U+D7CB block 308-356. That is where the size 357 comes from,
    // and a changed range shifts the blocks behind it.
    auto index_of = [](std::uint32_t u) -> int {
        if (u >= 0x1100 && u <= 0x11FF) return static_cast<int>(u - 0x1100);
        if (u >= 0xA960 && u <= 0xA97C) return static_cast<int>(u - 0xA860);
        if (u >= 0xD7B0 && u <= 0xD7C6) return static_cast<int>(u - 0xD693);
        if (u >= 0xD7CB && u <= 0xD7FB) return static_cast<int>(u - 0xD697);
        return -1;
    };
    // The base is 1 for trailing consonants so that index 0 stays free for a syllable without one:
    // U+11A8 gets 1 and U+11C2 gets 27, while U+1100 and U+1161 get 0. The ranges leave out the
    // fillers U+115F and U+1160, whose entries, 95 and 96, are written by hand after the loop.
    struct Class { std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; std::uint32_t modern_first, modern_last; int field; std::uint32_t base; };
    const Class classes[] = {
        {{{0x1100, 0x115E}, {0xA960, 0xA97C}}, 0x1100, 0x1112, jamo_field::LEADING, 0},
        {{{0x1161, 0x11A7}, {0xD7B0, 0xD7C6}}, 0x1161, 0x1175, jamo_field::VOWEL, 0},
        {{{0x11A8, 0x11FF}, {0xD7CB, 0xD7FB}}, 0x11A8, 0x11C2, jamo_field::TRAILING, 1},
    };
    for (const Class& c : classes) {
        std::vector<std::u16string> units;
        for (auto [a, b] : c.ranges)
            for (std::uint32_t u = a; u <= b; ++u) units.push_back(std::u16string(1, static_cast<char16_t>(u)));
        // The sort is stable, so jamo the root collator finds equal stay in the order of the
        // ranges, which keeps the weights below the same from run to run.
        std::stable_sort(units.begin(), units.end(), [&](const std::u16string& x, const std::u16string& y) {
            return ucol_strcoll(root, reinterpret_cast<const UChar*>(x.data()), 1, reinterpret_cast<const UChar*>(y.data()), 1) == UCOL_LESS;
        });
        // Both values carry over from one jamo to the next in root order. A modern jamo resets the
        // weight to 2, and the old ones behind it get 3, 4 and so on; an old jamo sorted before
        // the first modern one gets index 0.
        std::uint8_t modern = 0, weight = 2;
        for (const auto& s : units) {
            std::uint32_t u = s[0];
            auto& e = entries[static_cast<std::size_t>(index_of(u))];
            if (u >= c.modern_first && u <= c.modern_last) {
                modern = static_cast<std::uint8_t>(u - c.modern_first + c.base);
                weight = 2;
                e[jamo_field::OLD_JAMO] = 0;
            } else {
                e[jamo_field::OLD_JAMO] = 1;
                // The weight stops at 127, so in a very long run of old jamo the last ones share
                // that value.
                weight = static_cast<std::uint8_t>(std::min(weight + 1, 127));
            }
            e[static_cast<std::size_t>(c.field)] = modern;
            e[jamo_field::WEIGHT] = weight;
        }
    }
    // The fillers stand for a missing leading consonant or vowel.
    entries[95] = {0, 0, 0, 0, 2, 0, 0, 0};
    entries[96] = {0, 0, 0, 0, 2, 0, 0, 0};
    return entries;
}

}  // namespace

const SortTableView& sort_table_view() { return g_view; }

// Works in a fixed order: project the sorts, drop those that need no descriptor, merge contraction
// tables, append exception pages to the keys, then write the block. The later steps rely on
// numbers that the earlier ones settle, such as table indexes and positions in the key array.
// Errors go through fail.
bool build_sort_table(BuildContext& ctx) {
    // Collators of the sorts, script reordering switched off: every sort keeps the root order of
    // the scripts.
    auto rows = read_table(ctx.in, "sorts.tsv");
    // Runs parallel to rows, so a row's index also finds its collator. The first row is the
    // default sort whatever its collation name, and it and the root rows hold a null pointer here.
    std::vector<UCollator*> collators;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& name = rows[i].at(2);
        if (i == 0 || name == "root") { collators.push_back(nullptr); continue; }
        UErrorCode st = U_ZERO_ERROR;
        UCollator* coll = ucol_open(name.c_str(), &st);
        if (U_FAILURE(st)) fail("cannot open collator " + name);
        ucol_setReorderCodes(coll, nullptr, 0, &st);
        collators.push_back(coll);
    }
    std::vector<UCollator*> tailorings;
    for (UCollator* c : collators) if (c) tailorings.push_back(c);
    Projector proj;
    // This has to come before the tables below, which start from the root keys and root
    // contractions held by the projector.
    proj.init(tailorings);
    std::vector<std::uint32_t> casing_sets;
    auto casing = casing_section(casing_sets);

    // Contraction tables: 0 is the default's (root contractions and the supplementary characters
    // as surrogate pairs); a sort with other contractions gets its own, shared by content.
    std::vector<std::map<std::u16string, std::uint32_t>> tables{proj.root_keys.contractions};
    // Table 0 without the entries that begin with a surrogate. A locale sort whose contractions
    // equal this subset uses table 0, so the surrogate pairs in that table do not force it to have
    // its own.
    std::map<std::u16string, std::uint32_t> root_bmp;
    for (const auto& [s, k] : proj.root_keys.contractions)
        if (!(s[0] >= 0xD800 && s[0] <= 0xDFFF)) root_bmp.emplace(s, k);

    // Takes the keys by value and returns a copy in which each first unit of a contraction carries
    // the class of its longest one. The class is only ever raised, so the order of the table does
    // not matter: a unit that starts strings of 2 and 4 units ends with class 2. The lower 30
    // bits, which hold the weights, are left alone.
    auto with_classes = [](std::vector<std::uint32_t> keys, const std::map<std::u16string, std::uint32_t>& table) {
        for (const auto& [s, k] : table) {
            std::uint32_t c = contraction_class(s.size());
            std::uint32_t cur = keys[s[0]] >> 30;
            if (c > cur) keys[s[0]] = (keys[s[0]] & 0x3FFFFFFF) | c << 30;
        }
        return keys;
    };
    std::vector<std::uint32_t> keys = with_classes(proj.root_keys.keys, tables[0]);

    struct Sort {
        SortModel model;
        // The linguistic keys stay empty except for the Turkic sorts; later code takes an empty
        // vector to mean that there is no second set of keys.
        std::vector<std::uint32_t> keys, linguistic;
        bool root_equivalent = false;
    };
    std::vector<Sort> sorts;
    std::map<std::string, std::size_t> notes;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const Row& r = rows[row];
        Sort s;
        s.model.name = r.at(0);
        s.model.guid = parse_guid(r.at(1));
        s.model.collation = r.at(2);
        s.model.locales = r.size() > 3 ? r[3] : "";
        if (s.model.collation == "root" || sorts.empty()) {
            s.model.contraction_table = 0;
            // False for the first row, so the default sort itself keeps a descriptor; later root
            // rows are marked as equal to it and get none.
            s.root_equivalent = !sorts.empty();
            s.keys = keys;
            sorts.push_back(std::move(s));
            continue;
        }
        UErrorCode st = U_ZERO_ERROR;
        UCollator* coll = collators[row];
        // A collator that compares accents from the end of the string must keep its own descriptor
        // even if it tailors no character, which is why the shortcut below also tests the flags.
        if (ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &st) == UCOL_ON) s.model.flags |= 0x10;
        // A tailoring that only reorders scripts weighs as the default.
        USet* tailored_set = ucol_getTailoredSet(coll, &st);
        bool empty = uset_isEmpty(tailored_set);
        uset_close(tailored_set);
        if (empty && !s.model.flags) {
            s.model.contraction_table = 0;
            s.root_equivalent = true;
            s.keys = keys;
            sorts.push_back(std::move(s));
            continue;
        }
        SortKeys k = proj.project(coll, false, &notes);
        s.model.tailored = k.tailored;
        std::size_t table = 0;
        // The search starts at table 1 because table 0 has just been ruled out. Tables are equal
        // when both their strings and their keys agree.
        if (k.contractions != root_bmp) {
            auto it = std::find(tables.begin() + 1, tables.end(), k.contractions);
            // Taken before push_back, which may invalidate the iterator. When nothing matched, the
            // iterator is at the end and the difference is the old size, which is the index the
            // new table then gets.
            table = static_cast<std::size_t>(it - tables.begin());
            if (it == tables.end()) tables.push_back(k.contractions);
        }
        s.model.contraction_table = static_cast<std::uint32_t>(table);
        s.keys = with_classes(k.keys, tables[table]);
        // Turkic: the linguistic-casing keys are the tailoring's; the plain keys keep I and İ as
        // the case forms of i.
        if (s.model.collation == "tr" || s.model.collation == "az") {
            s.linguistic = s.keys;
            // The weights come from the default keys, but the top two bits stay those of this
            // sort, because they describe contractions in the table that this sort uses.
            for (std::uint32_t u : {0x49u, 0x130u}) s.keys[u] = (keys[u] & 0x3FFFFFFF) | (s.linguistic[u] & 0xC0000000);
            s.model.casing_set = casing_sets.at(1);
        }
        // A tailoring can still come out equal to the default once projected onto the four-byte
        // keys; it is then treated like a root row and gets no descriptor.
        s.root_equivalent = s.keys == keys && s.linguistic.empty() && table == 0 && s.model.flags == 0;
        ucol_close(coll);
        sorts.push_back(std::move(s));
    }
    for (const auto& [what, n] : notes) std::printf("nlsgen: sort: locale sorts: %zu %s\n", n, what.c_str());

    // Sorts equal to the default keep their GUID in the registry seed, which then finds no
    // descriptor and takes the default sort; the others get descriptors, at most 75.
    // Two rows with the same sort would take two descriptors: their locales belong on one row.
    std::vector<Sort*> kept;
    // The failure waits until the loop is done, so that one run reports every duplicate row.
    bool duplicates = false;
    // The kept list points into sorts, which must not grow from here on. It also means that the
    // renumbering of contraction tables below, done through sorts, is seen through the pointers.
    for (Sort& s : sorts) {
        if (s.root_equivalent) continue;
        bool dup = false;
        for (Sort* k : kept) {
            if (k->keys == s.keys && k->linguistic == s.linguistic && k->model.contraction_table == s.model.contraction_table &&
                k->model.flags == s.model.flags) {
                std::fprintf(stderr, "nlsgen: sorts.tsv: %s has the same sort as %s: list its locales there\n", s.model.name.c_str(), k->model.name.c_str());
                dup = duplicates = true;
            }
        }
        if (!dup) kept.push_back(&s);
    }
    if (duplicates) fail("sorts.tsv lists one sort on several rows");
    std::printf("nlsgen: sort: %zu sorts in sorts.tsv, %zu equal to the default\n", sorts.size(), sorts.size() - kept.size());
    // Beyond 75, the sorts closest to the default (fewest units weighed differently, no contractions
    // of their own) take the default sort.
    if (kept.size() > k_max_sorts) {
        // Counts the units whose key differs from the default. SIZE_MAX marks a sort that may not
        // be dropped, because it has its own contractions, linguistic keys or flags, which a count
        // of units would not show.
        auto differing = [&](const Sort* s) {
            std::size_t n = 0;
            for (std::uint32_t u = 0; u < 0x10000; ++u) n += s->keys[u] != keys[u];
            return s->model.contraction_table == 0 && s->linguistic.empty() && s->model.flags == 0 ? n : SIZE_MAX;
        };
        std::vector<std::pair<std::size_t, Sort*>> by_difference;
        // The default sort is left out so that it can never be chosen for dropping.
        for (Sort* s : kept) if (s != &sorts.front()) by_difference.emplace_back(differing(s), s);
        std::stable_sort(by_difference.begin(), by_difference.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::set<Sort*> dropped;
        // With 77 kept sorts this drops the two with the smallest counts. The list is ascending,
        // so meeting SIZE_MAX means that no sort that may be dropped is left. The kept list
        // shrinks only after the loop, because its size is the loop's bound.
        for (std::size_t i = 0; i < kept.size() - k_max_sorts; ++i) {
            if (by_difference[i].first == SIZE_MAX) fail("more than 75 sorts with contractions of their own");
            dropped.insert(by_difference[i].second);
            std::printf("nlsgen: sort: %s (%zu units differ) takes the default sort\n", by_difference[i].second->model.name.c_str(), by_difference[i].first);
        }
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](Sort* s) { return dropped.count(s) > 0; }), kept.end());
    }
    // More contraction tables than a descriptor may name: tables are merged in pairs whose
    // union leaves every result as it was. Neither table may give an entry of the other another
    // key, and no sort of either may reach an entry that is not its own: the entry's first unit
    // starts no contraction of that sort, or only shorter ones than the entry (a unit's
    // contraction class bounds the lengths the weigher tries). The sorts keep the classes of
    // their own tables. The smallest union goes first.
    using Table = std::map<std::u16string, std::uint32_t>;
    // For an entry of 4 units, a first unit of class 1 gives the bound 3 and cannot reach it,
    // while class 2 gives 5 and can. Both sets of keys are tested, since either may carry a class
    // for that unit.
    auto reaches = [](const Sort& s, const std::u16string& e) {
        for (const std::vector<std::uint32_t>* k : {&s.keys, &s.linguistic}) {
            if (k->empty()) continue;
            const std::uint32_t c = (*k)[e[0]] >> 30;
            if (c && (c == 1 ? 3u : c == 2 ? 5u : 8u) >= e.size()) return true;
        }
        return false;
    };
    // Looks at the kept sorts only, so a sort that takes the default does not stand in the way of
    // a merge.
    auto users_of = [&](std::size_t t) {
        std::vector<const Sort*> users;
        for (const Sort* s : kept) if (s->model.contraction_table == t) users.push_back(s);
        return users;
    };
    // The union is built in u while the test runs, so u is meaningful only when the result is
    // true. An entry found in both tables is accepted if its key is the same in both.
    auto merged = [&](std::size_t i, std::size_t j, Table& u) {
        u = tables[i];
        for (const auto& [s, k] : tables[j]) {
            auto [it, inserted] = u.emplace(s, k);
            if (!inserted && it->second != k) return false;
        }
        for (std::size_t t : {i, j}) {
            for (const Sort* s : users_of(t))
                for (const auto& e : u)
                    if (!tables[t].count(e.first) && reaches(*s, e.first)) return false;
        }
        return true;
    };
    // Each pass removes one table or fails, so the loop ends. Pairs start at table 1, which keeps
    // the default table out of every merge and lets a best_i of 0 mean that no pair was found.
    while (tables.size() > velmora::nls::CONTRACTION_TABLE_LIMIT) {
        std::size_t best_i = 0, best_j = 0;
        Table best, u;
        for (std::size_t i = 1; i < tables.size(); ++i)
            for (std::size_t j = i + 1; j < tables.size(); ++j)
                if (merged(i, j, u) && (!best_i || u.size() < best.size())) {
                    best_i = i, best_j = j;
                    // Moving from u is fine because the next call to merged assigns it afresh
                    // before reading it.
                    best = std::move(u);
                }
        if (!best_i) fail("more contraction tables than a descriptor may name, and none can be merged");
        std::printf("nlsgen: sort: contraction tables %zu and %zu merged (%zu and %zu entries, %zu together)\n", best_i,
                    best_j, tables[best_i].size(), tables[best_j].size(), best.size());
        tables[best_i] = std::move(best);
        tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(best_j));
        // The merged table keeps the lower index, and tables behind the erased one move down by
        // one. After merging 2 and 5, sorts that named 5 name 2, those that named 6 name 5, and
        // those that named 7 name 6.
        for (Sort& s : sorts) {
            std::uint32_t& t = s.model.contraction_table;
            if (t == best_j) t = static_cast<std::uint32_t>(best_i);
            else if (t > best_j && t != 0xFFFFFFFF) --t;
        }
    }

    // Compares the stored bytes in turn, so the low byte of the first field counts first: a GUID
    // starting 00000100 comes before one starting 00000001.
    std::sort(kept.begin(), kept.end(), [](const Sort* a, const Sort* b) { return a->model.guid < b->model.guid; });
    if (kept.front() != &sorts.front()) fail("the default sort's GUID must be the smallest");

    // Exception pages: a directory of 256 page indexes per sort; unchanged pages point at the
    // default keys; equal pages and directories are shared.
    std::map<std::vector<std::uint32_t>, std::uint32_t> page_at, directory_at;
    // Pages and directories are appended to the key array itself, and the result is the
    // directory's index there. The key of unit u is then keys[keys[base + (u >> 8)] + (u & 0xFF)].
    // If only page 1 differs and nothing was appended before, the page lands at 65,536 and the
    // directory at 65,792, holding 0, 65,536, 512 and so on. A result of 0 means no exceptions and
    // cannot be mistaken for a directory, since those start at 65,536 or later.
    auto exceptions = [&](const std::vector<std::uint32_t>& k) -> std::uint32_t {
        std::vector<std::uint32_t> directory(256);
        bool any = false;
        for (std::uint32_t h = 0; h < 256; ++h) {
            std::vector<std::uint32_t> page(k.begin() + h * 256, k.begin() + h * 256 + 256);
            if (std::equal(page.begin(), page.end(), keys.begin() + h * 256)) {
                directory[h] = h * 256;
                continue;
            }
            any = true;
            auto it = page_at.find(page);
            if (it == page_at.end()) {
                // The size is read before the page is inserted, so it is the index of the page's
                // first key.
                it = page_at.emplace(page, static_cast<std::uint32_t>(keys.size())).first;
                keys.insert(keys.end(), page.begin(), page.end());
            }
            directory[h] = it->second;
        }
        if (!any) return 0;
        auto it = directory_at.find(directory);
        if (it == directory_at.end()) {
            it = directory_at.emplace(directory, static_cast<std::uint32_t>(keys.size())).first;
            keys.insert(keys.end(), directory.begin(), directory.end());
        }
        return it->second;
    };
    for (Sort* s : kept) {
        if (s == &sorts.front()) continue;
        s->model.exception_base = exceptions(s->keys);
        // For a Turkic sort the two sets of keys differ at most at U+0049 and U+0130, so pages
        // outside 0 and 1 are found in page_at and not stored again.
        if (!s->linguistic.empty()) s->model.linguistic_base = exceptions(s->linguistic);
    }

    CharTypeTable types = char_type_table();
    auto jamo = jamo_entries(proj.root);

    // Assembly.
    Bytes out;
    // The header is reserved as zeros, and each section's offset is filled in when the section
    // begins.
    out.zeros(sort_header::SIZE);
    out.put_u32(sort_header::KEYS, sort_header::SIZE);
    // The exception pages and directories are part of this array, so it can be written only after
    // every kept sort has been through the exceptions lambda.
    for (std::uint32_t k : keys) out.u32(k);
    out.align(4);
    out.put_u32(sort_header::CASING, static_cast<std::uint32_t>(out.size()));
    for (std::uint16_t w : casing) out.u16(w);
    out.align(4);
    out.put_u32(sort_header::CHAR_TYPES, static_cast<std::uint32_t>(out.size()));
    out.u16(static_cast<std::uint32_t>(types.records.size()));  // RECORD_COUNT, then INDEX: counted from its word
    out.u16(static_cast<std::uint32_t>(char_type_section::RECORDS - char_type_section::INDEX +
                                       char_type_section::RECORD_SIZE * types.records.size()));
    for (const auto& r : types.records) for (std::uint16_t w : r) out.u16(w);
    out.append(Bytes{types.index});
    out.align(4);
    out.put_u32(sort_header::SORTS, static_cast<std::uint32_t>(out.size()));
    out.u32(SORT_SECTION_VERSION);
    out.u32(static_cast<std::uint32_t>(kept.size()));
    for (const Sort* s : kept) {
        Bytes d;
        d.zeros(sort_field::SIZE);
        for (std::size_t i = 0; i < s->model.guid.size(); ++i) d.data[sort_field::GUID_BYTES + i] = s->model.guid[i];
        d.put_u32(sort_field::FLAGS, s->model.flags);
        d.put_u32(sort_field::CONTRACTION_TABLE, s->model.contraction_table);
        d.put_u32(sort_field::EXCEPTION_BASE, s->model.exception_base);
        d.put_u32(sort_field::LINGUISTIC_BASE, s->model.linguistic_base);
        d.put_u32(sort_field::CASING_SET, s->model.casing_set);
        out.append(d);
    }
    out.u32(static_cast<std::uint32_t>(proj.expansions.size()));
    for (auto [a, b] : proj.expansions) { out.u16(a); out.u16(b); }
    out.u32(static_cast<std::uint32_t>(tables.size()));
    // The descriptors are reserved ahead of the entries because a table's start is known only once
    // the tables before it have been written.
    std::size_t descriptors = out.size();
    out.zeros(contraction_field::SIZE * tables.size());
    std::size_t data = out.size();
    std::vector<SortTableView::Contractions> views;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        SortTableView::Contractions v;
        v.low = 0xFFFF;
        for (const auto& [s, k] : tables[t]) {
            // Lengths begin at 2, so a string of 3 units goes to slot 1 and one of 8 units to slot
            // 6.
            v.by_length[s.size() - 2].emplace_back(s, k);
            for (char16_t c : s) { v.low = std::min<std::uint16_t>(v.low, c); v.high = std::max<std::uint16_t>(v.high, c); }
        }
        std::size_t at = descriptors + contraction_field::SIZE * t;
        // Counted in 16-bit words from the start of the entry data. If table 0 holds ten entries
        // of 2 units, each 4 bytes of units and a 4-byte key, table 1 starts at word 40.
        out.put_u32(at + contraction_field::ENTRIES, static_cast<std::uint32_t>((out.size() - data) / 2));
        out.put_u16(at + contraction_field::LOW, v.low);
        out.put_u16(at + contraction_field::HIGH, v.high);
        for (std::size_t l = 0; l <= CONTRACTION_MAX_LENGTH - CONTRACTION_MIN_LENGTH; ++l) {
            out.put_u16(at + contraction_field::COUNTS + 2 * l, static_cast<std::uint32_t>(v.by_length[l].size()));
            for (const auto& [s, k] : v.by_length[l]) {  // the map already orders them by units
                for (char16_t c : s) out.u16(c);
                // Pads an odd number of units so that every entry is a multiple of four bytes: 3
                // units take 6 bytes, 2 of padding and 4 for the key, 12 in all.
                if (s.size() % 2) out.u16(0);
                out.u32(k);
            }
        }
        views.push_back(std::move(v));
    }
    out.u32(static_cast<std::uint32_t>(jamo.size()));
    for (const auto& e : jamo) for (std::uint8_t b : e) out.u8(b);

    std::size_t tailored_tables = tables.size() - 1;
    std::printf("nlsgen: sort table: %zu bytes; %zu key entries (%zu exception pages), %zu sorts, %zu expansions, "
                "%zu contraction tables (%zu default entries), %zu character type records\n",
                out.size(), keys.size(), page_at.size(), kept.size(), proj.expansions.size(), tables.size(),
                tables[0].size(), types.records.size());
    (void)tailored_tables;

    // Pinned values.
    auto check = [](bool ok, const char* what) { if (!ok) fail(std::string("sort table check failed: ") + what); };
    auto type_of = [&](std::uint32_t u) { return types.records[types.record_of_unit[u]]; };
    check(type_of('A') == std::array<std::uint16_t, 3>{0x381, 1, 0x8040}, "character types of A");
    check(type_of('0') == std::array<std::uint16_t, 3>{0x284, 3, 0x40}, "character types of 0");
    check(type_of(' ') == std::array<std::uint16_t, 3>{0x248, 10, 0x48}, "character types of the space");
    check(type_of(0x301) == std::array<std::uint16_t, 3>{0x200, 11, 3}, "character types of U+0301");
    check(type_of(0x3042) == std::array<std::uint16_t, 3>{0x300, 1, 0x8020}, "character types of U+3042");
    check(type_of(0)[0] == 0x220, "CT_CTYPE1 of NUL");
    // The case byte includes the two class bits, so this also requires that no default contraction
    // begins with a or A.
    check(key_cw(keys['a']) == 0x02 && key_cw(keys['A']) == 0x12, "case weights of a and A");
    check(key_sm(keys['a']) == key_sm(keys['A']) && key_aw(keys['a']) == key_aw(keys['A']), "a and A share a primary");
    check(keys[0] == 0, "U+0000 is ignorable");
    // ｶﾞ weighs as ガ: the same kana primary, the half-width voiced mark adding the voicing.
    check(key_sm(keys[0x30AC]) == SM_KANA && key_aw(keys[0xFF76]) == key_aw(keys[0x30AC]) &&
              key_sm(keys[0xFF9E]) == SM_NONSPACING &&
              static_cast<std::uint8_t>(key_dw(keys[0xFF76]) + key_dw(keys[0xFF9E])) == key_dw(keys[0x30AC]),
          "U+FF76 U+FF9E weighs as U+30AC");
    check(key_sm(keys[0xFB03]) == SM_EXPANSION, "U+FB03 is an expansion");
    {
        // ﬃ expands to f, f, i through its chain.
        std::u16string units;
        // An expansion key holds its index into the pair list in bits 16-29, hence the mask that
        // drops the class bits. The first pair gives f and a unit whose key is again an expansion,
        // so that unit is followed and not added; its pair gives f and i, and i ends the chain.
        std::uint32_t k = keys[0xFB03];
        for (int depth = 0; depth < 4 && key_sm(k) == SM_EXPANSION; ++depth) {
            auto [a, b] = proj.expansions.at((k >> 16) & 0x3FFF);
            units.push_back(static_cast<char16_t>(a));
            k = keys[b];
            if (key_sm(k) != SM_EXPANSION) units.push_back(static_cast<char16_t>(b));
        }
        check(units == u"ffi", "U+FB03 expands to ffi");
    }

    // The view gets the keys with the appended pages, so the exception bases in its sort models
    // index this copy just as they do the written block.
    g_view.keys = keys;
    g_view.expansions = proj.expansions;
    g_view.contraction_tables = std::move(views);
    for (const Sort* s : kept) g_view.sorts.push_back(s->model);
    g_view.jamo = jamo;
    g_view.char_types = std::move(types);
    ctx.layout.set("SORT_COUNT", static_cast<std::uint32_t>(kept.size()));
    ctx.emit("sort_table.nlsbin", std::move(out));
    return true;
}

}  // namespace nlsgen
