// EnumSystemLocalesW and EnumSystemLocalesEx against a walk of the name index by the filters
// they are defined by, for every flag combination, and callbacks that stop the walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;
using velmora::test::UNTOUCHED;
using velmora::test::w;

struct Entry {
    std::u16string name;
    LCID lcid;
    bool specific;
};

// Reads the index in its stored order. The tests compare whole vectors, so the enumerations must
// offer names in this order too.
std::vector<Entry> name_index() {
    std::vector<Entry> out;
    for (DWORD i = 0; i < locale_table().name_count; ++i) {
        pool_text n = name_entry_name(i);
        const BYTE* r = locale_record(name_entry_record(i));
        out.push_back({std::u16string(n.text, n.length), name_entry_lcid(i), record_u16(r, field::SPECIFIC) != 0});
    }
    return out;
}

// The callback of EnumSystemLocalesW takes no user parameter, so its state lives in these two
// globals. Each test must point strings at a live vector before it enumerates.
std::vector<std::u16string>* strings = nullptr;
// The number of strings after which collect_lcid ends the walk; SIZE_MAX means no limit. A test
// that lowers it must put it back for the next one.
size_t stop_after = SIZE_MAX;

BOOL WINAPI collect_lcid(LPWSTR text) {
    strings->push_back(text);
    // The string that reaches the limit is already stored, so a limit of 3 leaves three strings.
    return strings->size() < stop_after;
}

// The defaulted comparison covers name and kind together, so a right name with a wrong kind counts
// as a mismatch.
struct Offered {
    std::u16string name;
    DWORD kind;
    bool operator==(const Offered&) const = default;
};

// Here the vector arrives through the parameter, so no global is needed.
BOOL WINAPI collect_name(LPWSTR name, DWORD kind, LPARAM parameter) {
    auto* seen = reinterpret_cast<std::vector<Offered>*>(parameter);
    seen->push_back({name, kind});
    return TRUE;
}

std::u16string hex8(LCID lcid) {
    // Eight digits and the terminator: 0x409 gives "00000409".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", lcid);
    return w(text);
}

TEST(EnumSystemLocalesW, EveryFlagCombination) {
    const auto index = name_index();
    for (DWORD flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE(flags);
        std::vector<std::u16string> expected;
        for (const Entry& e : index) {
            // Bits 16 to 19 hold the sort: 0x10407 has sort 1, while 0x407 has none.
            const bool sorted = (e.lcid & 0xF0000) != 0;
            if (e.name.empty() || e.lcid == 0x1000 || (e.lcid & 0x80000000) || !e.specific) continue;
            if (sorted && !(flags & LCID_ALTERNATE_SORTS)) continue;
            // With only the alternate sorts flag (4), plain locales drop out. Flags of 0 give
            // plain locales alone, and 5 gives both.
            if (flags != 0 && !(flags & 3) && !sorted) continue;
            expected.push_back(hex8(e.lcid));
        }
        std::vector<std::u16string> seen;
        strings = &seen;
        stop_after = SIZE_MAX;
        // A marker value shows that a successful call leaves the last error as it was.
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(EnumSystemLocalesW(collect_lcid, flags));
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        EXPECT_EQ(seen, expected);
    }
    std::vector<std::u16string> plain, alternates, both;
    strings = &plain;
    EnumSystemLocalesW(collect_lcid, 0);
    strings = &alternates;
    EnumSystemLocalesW(collect_lcid, LCID_ALTERNATE_SORTS);
    strings = &both;
    EnumSystemLocalesW(collect_lcid, LCID_INSTALLED | LCID_ALTERNATE_SORTS);
    auto has = [](const std::vector<std::u16string>& v, const char16_t* s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    EXPECT_TRUE(has(plain, u"00000409"));
    EXPECT_FALSE(has(plain, u"00010407"));
    EXPECT_TRUE(has(alternates, u"00010407"));
    EXPECT_FALSE(has(alternates, u"00000409"));
    // The sum holds only if the two sets do not overlap and the combined call loses nothing.
    EXPECT_EQ(both.size(), plain.size() + alternates.size());
}

TEST(EnumSystemLocalesW, StopsAndRefuses) {
    std::vector<std::u16string> seen;
    strings = &seen;
    stop_after = 3;
    // A walk that the callback ends early still counts as success.
    EXPECT_TRUE(EnumSystemLocalesW(collect_lcid, 0));
    EXPECT_EQ(seen.size(), 3u);
    stop_after = SIZE_MAX;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(EnumSystemLocalesW(nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(EnumSystemLocalesEx, EveryFlagCombination) {
    const auto index = name_index();
    // All 64 combinations of the six low bits, including bits 2 and 8, which match no kind and so
    // must give an empty result when used alone.
    for (DWORD flags = 0; flags < 0x40; ++flags) {
        SCOPED_TRACE(flags);
        std::vector<Offered> expected;
        for (const Entry& e : index) {
            if (e.lcid & 0x80000000) continue;
            // The underscore test is needed for es-ES_tradnl, whose LCID 0x40A has no sort bits.
            // The kinds 0x21 and 0x11 share bit 1, so flag 1 selects specific and neutral locales
            // but not alternate sorts.
            const DWORD kind = (e.lcid & 0xF0000) || e.name.find(u'_') != std::u16string::npos ? LOCALE_ALTERNATE_SORTS
                               : e.specific                                                   ? 0x21u
                                                                                               : 0x11u;
            if (flags == 0 || (flags & kind)) expected.push_back({e.name, kind});
        }
        std::vector<Offered> seen;
        EXPECT_TRUE(EnumSystemLocalesEx(collect_name, flags, reinterpret_cast<LPARAM>(&seen), nullptr));
        EXPECT_EQ(seen, expected);
    }
    std::vector<Offered> neutral, alternates;
    EnumSystemLocalesEx(collect_name, LOCALE_NEUTRALDATA, reinterpret_cast<LPARAM>(&neutral), nullptr);
    EnumSystemLocalesEx(collect_name, LOCALE_ALTERNATE_SORTS, reinterpret_cast<LPARAM>(&alternates), nullptr);
    for (const char16_t* n : {u"en", u"de", u"zh-Hans"}) {
        SCOPED_TRACE(velmora::test::narrow(n));
        EXPECT_NE(std::find(neutral.begin(), neutral.end(), Offered{n, 0x11}), neutral.end());
    }
    EXPECT_NE(std::find(alternates.begin(), alternates.end(), Offered{u"es-ES_tradnl", 4}), alternates.end());
    std::vector<Offered> all;
    EnumSystemLocalesEx(collect_name, 0, reinterpret_cast<LPARAM>(&all), nullptr);
    // Unlike EnumSystemLocalesW, this call also offers the invariant locale, with its empty name.
    EXPECT_NE(std::find(all.begin(), all.end(), Offered{u"", 0x21}), all.end());
}

// Counts before comparing: the first call returns TRUE and the second FALSE, so exactly two calls
// are made.
BOOL WINAPI count_two(LPWSTR, DWORD, LPARAM parameter) { return ++*reinterpret_cast<int*>(parameter) < 2; }

TEST(EnumSystemLocalesEx, StopsAndRefuses) {
    int calls = 0;
    EXPECT_TRUE(EnumSystemLocalesEx(count_two, 0, reinterpret_cast<LPARAM>(&calls), nullptr));
    EXPECT_EQ(calls, 2);
    int reserved = 0;
    SetLastError(UNTOUCHED);
    // The reserved pointer must be null. The parameter is 0 here, so the refusal has to come
    // before any callback, as collect_name would write through a null vector.
    EXPECT_FALSE(EnumSystemLocalesEx(collect_name, 0, 0, &reserved));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(EnumSystemLocalesEx(nullptr, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
