// Locale lookups over the embedded locale table: by name, by LCID, the LCID
// index, and the string pool's lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/nls_internal.h"

namespace {

using namespace velmora::nls;

// Copies by the stored length, not up to a terminator, so the comparison covers exactly the units
// the pool claims for the string.
std::u16string str(pool_text s) { return std::u16string(s.text, s.length); }

std::u16string record_name(const BYTE* record) { return str(record_string(record, field::NAME)); }

// One lookup by name. When found is false, lcid and record are not compared. The LCID belongs to
// the name entry, not to the record: de-DE_phoneb gives 0x10407 although it leads to the record of
// de-DE.
struct NameCase {
    const char16_t* query;
    bool found;
    LCID lcid;
    const char16_t* record;  // name of the record it leads to
};

// The table pairs each accepted spelling with near ones that must fail. Case and '_' against '-'
// do not matter, but a leading or trailing space, a missing letter or an extra one does. Names
// such as zh-Hant-TW carry an LCID with bit 31 set and share the record of another name.
TEST(LocaleLookupByName, FoldsCaseAndSeparatorOnly) {
    const NameCase cases[] = {
        {u"en-US", true, 0x409, u"en-US"},
        {u"en_us", true, 0x409, u"en-US"},
        {u"EN-US", true, 0x409, u"en-US"},
        {u"EN_us", true, 0x409, u"en-US"},
        {u"en-US ", false, 0, nullptr},
        {u" en-US", false, 0, nullptr},
        {u"en-U", false, 0, nullptr},
        {u"en-USA", false, 0, nullptr},
        {u"en", true, 0x9, u"en"},
        {u"", true, 0x7F, u""},
        {u"xx-YY", false, 0, nullptr},
        {u"de-DE_phoneb", true, 0x10407, u"de-DE"},
        {u"de-de-phoneb", true, 0x10407, u"de-DE"},
        {u"es-ES_tradnl", true, 0x40A, u"es-ES"},
        {u"de-DE-u-co-phonebk", true, 0x80010407, u"de-DE"},
        {u"es-ES-u-co-trad", true, 0x8000040A, u"es-ES"},
        {u"zh-Hant-TW", true, 0x80000404, u"zh-TW"},
        {u"zh-TW", true, 0x404, u"zh-TW"},
        {u"ckb", true, 0x80000092, u"ku"},
        {u"fa-AF", true, 0x8000048C, u"prs-AF"},
        {u"qu-PE", true, 0x80000C6B, u"quz-PE"},
        {u"zh-Hans", true, 0x4, u"zh-Hans"},
        {u"!x-sys-default-locale", true, 0x409, u"en-US"},
        {u"!X-SYS-DEFAULT-LOCALE", true, 0x409, u"en-US"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
        locale_match m{};
        // A fatal check, so a wrong result never goes on to compare a match that was not filled
        // in.
        ASSERT_EQ(find_locale_by_name(c.query, &m), c.found);
        if (!c.found) continue;
        EXPECT_EQ(m.lcid, c.lcid);
        EXPECT_EQ(record_name(m.record), c.record);
        // The match gives the record both as a pointer and as an index, and the two must lead to
        // the same place.
        EXPECT_EQ(m.record, locale_record(m.record_index));
    }
}

TEST(LocaleLookupByName, NullNameGivesTheDefaultRecord) {
    locale_match m{};
    ASSERT_TRUE(find_locale_by_name(nullptr, &m));
    EXPECT_EQ(m.lcid, 0x409u);
    EXPECT_EQ(record_name(m.record), u"en-US");
    EXPECT_EQ(m.record, default_locale_record());
}

// A round trip over the whole index: each stored name is looked up and must return its own
// position. Two names equal under the fold would fail here, since one query cannot give both
// positions.
TEST(LocaleLookupByName, FindsEveryIndexEntryAtItsOwnPosition) {
    locale_block t = locale_table();
    ASSERT_GT(t.name_count, 0u);
    for (DWORD i = 0; i < t.name_count; ++i) {
        pool_text name = name_entry_name(i);
        std::u16string query = str(name);
        locale_match m{};
        ASSERT_TRUE(find_locale_by_name(query.c_str(), &m)) << i;
        EXPECT_EQ(m.name_index, i);
        // Alias LCIDs carry bit 31 on top of an LCID of the same record: its
        // own, an alternate sort's, or the custom-unspecified 0x1000.
        LCID lcid = name_entry_lcid(i);
        if (lcid & LCID_ALIAS_BIT) {
            // Clearing bit 31 leaves the LCID that the alias stands for: 0x80010407 becomes
            // 0x10407, whose entry must lead to the same record as the alias.
            LCID stands_for = lcid & ~LCID_ALIAS_BIT;
            // 0x1000 has no entry in the LCID index, so there is nothing to compare with.
            if (stands_for == LOCALE_CUSTOM_UNSPECIFIED_LCID) continue;
            const BYTE* e = find_lcid_entry(stands_for);
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(read_u16(e + lcid_index_entry::RECORD), name_entry_record(i)) << i;
        }
    }
}

// The entry whose name equals the query under the fold, by a scan of the whole index.
std::int32_t scan_for(const std::u16string& query) {
    // Maps only ASCII a-z to upper case and '_' to '-'. Other units are compared as they are.
    auto fold = [](char16_t c) -> char16_t {
        if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
        return c == u'_' ? u'-' : c;
    };
    locale_block t = locale_table();
    for (DWORD i = 0; i < t.name_count; ++i) {
        std::u16string name = str(name_entry_name(i));
        // Equal lengths come first, because the loop below indexes both strings with the same k.
        if (name.size() != query.size()) continue;
        bool equal = true;
        for (std::size_t k = 0; k < name.size() && equal; ++k) equal = fold(name[k]) == fold(query[k]);
        if (equal) return static_cast<std::int32_t>(i);
    }
    // No index entry has a negative position, so callers test for >= 0.
    return -1;
}

// The linear scan is the reference answer, independent of how the lookup searches. A changed name
// may happen to be another valid one, so the expected result is computed for each query and not
// assumed to be a miss.
TEST(LocaleLookupByName, NearMissesAgreeWithAScanOfTheIndex) {
    // Around every name: one unit longer or shorter, the last unit changed, the case swapped.
    locale_block t = locale_table();
    for (DWORD i = 0; i < t.name_count; ++i) {
        std::u16string name = str(name_entry_name(i));
        std::u16string swapped = name;
        for (char16_t& c : swapped) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
            else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
            else if (c == u'-') c = u'_';
        }
        std::vector<std::u16string> queries = {name + u"-", name + u"A", name + u"\xFFFF", swapped};
        // The empty invariant name has no last unit to remove or change.
        if (!name.empty()) {
            queries.push_back(name.substr(0, name.size() - 1));
            // Adding 0xFFFF and cutting back to 16 bits subtracts one: 'S' (0x53) becomes 0x10052,
            // then 0x52, 'R'. The pair therefore tries both neighbours of the last unit.
            for (char16_t delta : {char16_t(1), char16_t(0xFFFF)}) {
                std::u16string changed = name;
                changed.back() = static_cast<char16_t>(changed.back() + delta);
                // A zero unit would end the C string early and turn the query into the shorter
                // name already tried.
                if (changed.back() != 0) queries.push_back(changed);
            }
        }
        for (const std::u16string& q : queries) {
            SCOPED_TRACE(std::string(q.begin(), q.end()));
            locale_match m{};
            std::int32_t expected = scan_for(q);
            ASSERT_EQ(find_locale_by_name(q.c_str(), &m), expected >= 0);
            if (expected >= 0) { EXPECT_EQ(m.name_index, static_cast<DWORD>(expected)); }
        }
    }
}

TEST(LocaleLookupByName, EntriesPastTheIndexAreEmpty) {
    locale_block t = locale_table();
    // The first index past the end, the next one, the first value that would become 0 if cut to 16
    // bits, and the largest DWORD, where scaling by an entry size could overflow.
    for (DWORD i : {t.name_count, t.name_count + 1, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(i);
        pool_text name = name_entry_name(i);
        EXPECT_EQ(name.length, 0u);
        // Even an empty result points at a terminator, so callers can read the text without a null
        // check.
        ASSERT_NE(name.text, nullptr);
        EXPECT_EQ(name.text[0], u'\0');
        EXPECT_EQ(locale_record(name_entry_record(i)), nullptr);
        EXPECT_EQ(name_entry_lcid(i), 0u);
    }
}

struct LcidCase {
    LCID lcid;
    const char16_t* record;  // null: not found
};

TEST(LocaleLookupByLcid, DefaultLcidsGiveTheDefaultRecord) {
    const LcidCase cases[] = {
        {0x0000, u"en-US"}, {0x0400, u"en-US"}, {0x0800, u"en-US"}, {0x0C00, u"en-US"},
        {0x1000, u"en-US"}, {0x1400, u"en-US"}, {0x0409, u"en-US"}, {0x0407, u"de-DE"},
        {0x10407, u"de-DE"}, {0x040A, u"es-ES"}, {0x0C0A, u"es-ES"}, {0x007F, u""},
        {0x0009, u"en"},     {0x0404, u"zh-TW"}, {0x1234, nullptr},  {0x1800, nullptr},
        {0x80000409, nullptr}, {0x20407, nullptr},
    };
    for (const LcidCase& c : cases) {
        SCOPED_TRACE(c.lcid);
        // Starts at a value that is no real index, so a lookup that succeeds without writing it is
        // noticed.
        DWORD index = 0xFFFFFFFF;
        const BYTE* r = find_locale_by_lcid(c.lcid, &index);
        if (!c.record) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(record_name(r), c.record);
        EXPECT_EQ(r, locale_record(index));
    }
}

// LCID 0x1000 resolves to the default record in the test above, yet has no row of its own, so that
// answer cannot come from the index.
TEST(LocaleLookupByLcid, CustomUnspecifiedHasNoIndexEntry) {
    EXPECT_EQ(find_lcid_entry(0x1000), nullptr);
    const BYTE* e = find_lcid_entry(0x10407);
    ASSERT_NE(e, nullptr);
    // The row names the alternate sort itself, while its record is the one shared with de-DE.
    EXPECT_EQ(str(pool_string(read_u16(e + lcid_index_entry::NAME))), u"de-DE_phoneb");
    EXPECT_EQ(record_name(locale_record(read_u16(e + lcid_index_entry::RECORD))), u"de-DE");
}

TEST(LocaleLookupByLcid, EveryIndexEntryIsFoundAndSorted) {
    locale_block t = locale_table();
    for (DWORD i = 0; i < t.lcid_count; ++i) {
        const BYTE* e = t.lcid_index + i * lcid_index_entry::SIZE;
        const LCID lcid = read_u32(e + lcid_index_entry::LCID);
        // Strictly less, so duplicates fail as well as wrong order. The first entry has no
        // predecessor to read.
        if (i) { EXPECT_LT(read_u32(e - lcid_index_entry::SIZE + lcid_index_entry::LCID), lcid); }
        EXPECT_EQ(find_lcid_entry(lcid), e);
    }
}

TEST(StringPool, ListIndexPastTheCountIsTheEmptyString) {
    const BYTE* en = default_locale_record();
    DWORD months = record_u32(en, field::MONTH_NAMES);
    ASSERT_EQ(pool_list_count(months), 13u);
    EXPECT_EQ(str(pool_list_entry(months, 0)), u"January");
    // Entry 12 is inside the count and really stored as empty. The indexes tried below are empty
    // because they lie past the count.
    EXPECT_EQ(str(pool_list_entry(months, 12)), u"");
    for (DWORD past : {13u, 14u, 1000u, 0xFFFFFFFFu}) {
        pool_text s = pool_list_entry(months, past);
        EXPECT_EQ(s.length, 0u);
        ASSERT_NE(s.text, nullptr);
        EXPECT_EQ(s.text[0], u'\0');
    }
    // A list reference of 0 (no genitive forms) has no entries.
    EXPECT_EQ(pool_list_count(0), 0u);
    EXPECT_EQ(pool_list_entry(0, 0).length, 0u);
}

// A list can have one entry that is itself empty, so a count above zero does not promise a usable
// picture. Calendar numbers start at 1, which makes both 0 and count + 1 give null.
TEST(StringPool, CalendarListsBeyondTheirCount) {
    const BYTE* lunisolar = calendar_record(14);
    ASSERT_NE(lunisolar, nullptr);
    DWORD dates = record_u32(lunisolar, calendar_field::SHORT_DATES);
    EXPECT_EQ(pool_list_count(dates), 1u);
    EXPECT_EQ(pool_list_entry(dates, 0).length, 0u);
    EXPECT_EQ(pool_list_entry(dates, 1).length, 0u);
    EXPECT_EQ(calendar_record(0), nullptr);
    EXPECT_EQ(calendar_record(locale_table().calendar_count + 1), nullptr);
}

}  // namespace
