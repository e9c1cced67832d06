// The sort chosen for a locale: the Sorting\Ids walk through the runtime's
// registry calls, and the per-name cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "nls/nls_internal.h"

namespace {

using namespace velmora::nls;
namespace reg = velmora::advapi32;

constexpr char16_t k_ids[] = u"System\\CurrentControlSet\\Control\\Nls\\Sorting\\Ids";

DWORD entry_of(const char16_t* name) {
    locale_match m{};
    EXPECT_TRUE(find_locale_by_name(name, &m));
    return m.name_index;
}

std::string text_of(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// The GUID the seed gives a locale name, read back through the registry.
std::string seeded(const char16_t* name) {
    HKEY key = nullptr;
    EXPECT_EQ(reg::RegOpenKeyExW(HKEY_LOCAL_MACHINE, k_ids, 0, KEY_READ, &key), 0);
    char16_t data[64] = {};
    DWORD type = 0, size = sizeof data;
    LONG r = reg::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    reg::RegCloseKey(key);
    if (r != 0) return "";
    std::string out;
    for (char16_t* p = data; *p; ++p) out += static_cast<char>(*p);
    return out;
}

void set_value(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyExW(HKEY_LOCAL_MACHINE, k_ids, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key, nullptr),
              0);
    ASSERT_EQ(reg::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    reg::RegCloseKey(key);
}

struct WalkCase {
    const char16_t* start;
    const char16_t* seeded_as;  // the name whose seeded GUID the walk finds; null: none
};

TEST(sort_walk, WalksToTheParentOrTheAlternateSortsRecord) {
    const WalkCase cases[] = {
        {u"sv", u"sv"},
        {u"sv-SE", u"sv"},                      // parent
        {u"de-DE_phoneb", u"de-DE_phoneb"},     // own value
        {u"de-DE-u-co-phonebk", u"de-DE-u-co-phonebk"},
        {u"zh-TW", u"zh-Hant"},                 // zh-TW -> zh-Hant
        {u"zh-CN", u"zh-Hans"},
        {u"en-US", nullptr},                    // en-US -> en -> invariant: no sort
        {u"", nullptr},
        {u"hu-HU_technl", u"hu-HU_technl"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start)));
        GUID g{};
        sort_walk w = find_sort_guid(entry_of(c.start), &g);
        if (!c.seeded_as) {
            EXPECT_EQ(w, sort_walk::none);
            continue;
        }
        ASSERT_EQ(w, sort_walk::found);
        EXPECT_EQ(text_of(g), seeded(c.seeded_as));
    }
}

TEST(sort_walk, AlternateSortWithoutItsOwnValueFallsBackToItsRecord) {
    // ka-GE_modern's record is ka-GE, whose parent ka has a sort of its own;
    // with ka-GE_modern's value hidden by a wrong type, the walk continues there.
    set_value(u"ka-GE_modern", REG_BINARY, u"{0000006E-7665-6C6D-8000-6E6C73736F72}", 78);
    GUID g{};
    ASSERT_EQ(find_sort_guid(entry_of(u"ka-GE_modern"), &g), sort_walk::found);
    EXPECT_EQ(text_of(g), seeded(u"ka"));
}

TEST(sort_walk, ValuesOfTheWrongShapeAreSkipped) {
    // A REG_SZ of another size (no terminator) is not a GUID value: the walk goes to sv.
    set_value(u"sv-FI", REG_SZ, u"{00000001-7665-6C6D-8000-6E6C73736F72}", 76);
    GUID g{};
    ASSERT_EQ(find_sort_guid(entry_of(u"sv-FI"), &g), sort_walk::found);
    EXPECT_EQ(text_of(g), seeded(u"sv"));
}

TEST(sort_walk, TextThatIsNoGuidEndsTheWalk) {
    set_value(u"sv-AX", REG_SZ, u"{0000000Z-7665-6C6D-8000-6E6C73736F72}", 78);
    GUID g{};
    EXPECT_EQ(find_sort_guid(entry_of(u"sv-AX"), &g), sort_walk::none);
}

TEST(sort_walk, EmptyNameEndsTheWalkUnread) {
    // The invariant locale's name is empty; as a value name it would read the key's default value.
    set_value(u"", REG_SZ, u"{0000006E-7665-6C6D-8000-6E6C73736F72}", 78);
    GUID g{};
    EXPECT_EQ(find_sort_guid(entry_of(u""), &g), sort_walk::none);
    EXPECT_EQ(find_sort_guid(entry_of(u"en-US"), &g), sort_walk::none);
    set_value(u"", REG_BINARY, "", 0);
}

TEST(SortForLocale, UnknownNameFailsWithInvalidParameter) {
    SetLastError(0);
    EXPECT_EQ(sort_for_locale(u"xx-YY"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SortForLocale, ResolvesOnceAndAgreesAcrossThreads) {
    if (!block(block_id::sort)) GTEST_SKIP() << "no sort table linked";
    const BYTE* en = sort_for_locale(u"en-US");
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(en, default_sort_descriptor());
    EXPECT_EQ(sort_for_locale(nullptr), en);
    EXPECT_EQ(sort_for_locale(u"!x-sys-default-locale"), en);

    std::vector<const BYTE*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = sort_for_locale(u"sv-SE"); });
    for (auto& t : threads) t.join();
    for (const BYTE* s : seen) EXPECT_EQ(s, seen[0]);
    GUID g{};
    ASSERT_EQ(find_sort_guid(entry_of(u"sv-SE"), &g), sort_walk::found);
    EXPECT_EQ(seen[0], find_sort_descriptor(g));
    EXPECT_EQ(std::memcmp(seen[0], &g, 16), 0);
}

TEST(SortForLocale, EveryNameResolvesToOneSortUnderRacingThreads) {
    if (!block(block_id::sort)) GTEST_SKIP() << "no sort table linked";
    // Threads start together and run through the whole name index in different orders, so
    // slots are filled while others read and compete for them.
    const DWORD count = locale_table().name_count;
    constexpr int k_threads = 8;
    std::vector<std::vector<const BYTE*>> seen(k_threads, std::vector<const BYTE*>(count));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < k_threads) std::this_thread::yield();
            for (DWORD n = 0; n < count; ++n) {
                DWORD entry = (n * 7919u + static_cast<DWORD>(i) * 131u) % count;
                pool_text spelled = name_entry_name(entry);
                std::u16string name(spelled.text, spelled.length);
                seen[i][entry] = sort_for_locale(name.c_str());
            }
        });
    }
    for (auto& t : threads) t.join();
    // Other tests change some names' values, and a slot keeps what was stored first, so the
    // answer is checked against the cache rather than a fresh walk.
    sort_sections table = sort_table();
    for (DWORD entry = 0; entry < count; ++entry) {
        SCOPED_TRACE(entry);
        const BYTE* sort = seen[0][entry];
        ASSERT_NE(sort, nullptr);
        EXPECT_EQ((sort - table.descriptors) % 36, 0);
        EXPECT_LT(static_cast<DWORD>((sort - table.descriptors) / 36), table.sort_count);
        for (int i = 1; i < k_threads; ++i) EXPECT_EQ(seen[i][entry], sort);
        pool_text spelled = name_entry_name(entry);
        EXPECT_EQ(sort_for_locale(std::u16string(spelled.text, spelled.length).c_str()), sort);
    }
}

}  // namespace
