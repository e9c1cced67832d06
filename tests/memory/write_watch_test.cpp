// GetWriteWatch and ResetWriteWatch over the kernel's asynchronous write
// protection. Where the kernel has none, MEM_WRITE_WATCH allocations fail with
// 50 and the cases report the skip.
#include <cstring>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

// Tests write to chosen pages of a 16-page watched allocation and compare the pages reported as
// written with those they touched. SetUp makes the allocation or skips the test, and TearDown
// releases it. The helper written wraps the query and turns addresses into page numbers, so tests
// compare plain lists. Written pages stay reported until a reset, by its own call or by a flag on
// the query, or until they are decommitted.
constexpr SIZE_T PAGE = 0x1000, SPAN = 16 * PAGE;

class WriteWatch : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        base = static_cast<char*>(VirtualAlloc(nullptr, SPAN, MEM_RESERVE | MEM_COMMIT | MEM_WRITE_WATCH,
                                               PAGE_READWRITE));
        if (base == nullptr) {
            // This error alone counts as missing kernel support; any other failure fails the test.
            ASSERT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
            GTEST_SKIP() << "the kernel offers no asynchronous write protection";
        }
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        // TearDown runs after a skip too, and base is then null.
        if (base != nullptr) { EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE)); }
    }

    // The written pages as page numbers from the base.
    std::vector<SIZE_T> written(DWORD flags, SIZE_T capacity = 16) {
        std::vector<PVOID> addresses(capacity + 1, nullptr);
        // Goes in as the room in the array and comes back as the number of entries filled.
        ULONG_PTR count = capacity;
        DWORD granularity = 0;
        EXPECT_EQ(GetWriteWatch(flags, base, SPAN, addresses.data(), &count, &granularity), 0u);
        EXPECT_EQ(granularity, PAGE);
        EXPECT_LE(count, capacity);
        EXPECT_EQ(addresses[capacity], nullptr);  // nothing past the caller's entries
        std::vector<SIZE_T> pages;
        for (ULONG_PTR i = 0; i < count && i < capacity; ++i)
            pages.push_back((static_cast<char*>(addresses[i]) - base) / PAGE);
        return pages;
    }

    char* base = nullptr;
};

using pages = std::vector<SIZE_T>;

TEST_F(WriteWatch, ReportsWrittenPagesUntilReset) {
    EXPECT_EQ(written(0), pages{});
    base[3 * PAGE] = 1;
    // A second write to page 3 must not add a second entry.
    base[3 * PAGE + 100] = 2;
    base[9 * PAGE + 5] = 3;
    volatile char read = base[12 * PAGE];  // reads are no writes
    (void)read;
    EXPECT_EQ(written(0), (pages{3, 9}));
    EXPECT_EQ(written(0), (pages{3, 9}));  // a plain query keeps them
    EXPECT_EQ(ResetWriteWatch(base, SPAN), 0u);
    EXPECT_EQ(written(0), pages{});
    base[PAGE] = 4;
    EXPECT_EQ(written(WRITE_WATCH_FLAG_RESET), pages{1});
    EXPECT_EQ(written(0), pages{});
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(WriteWatch, AFullArrayResetsOnlyWhatItReported) {
    for (SIZE_T page : {2, 4, 6, 8}) base[page * PAGE] = 1;
    // There is room for two of the four written pages: 2 and 4 are reported and reset, while 6 and
    // 8 stay marked for the next query.
    EXPECT_EQ(written(WRITE_WATCH_FLAG_RESET, 2), (pages{2, 4}));
    EXPECT_EQ(written(0), (pages{6, 8}));
}

TEST_F(WriteWatch, DecommittedPagesComeBackClean) {
    base[5 * PAGE] = 1;
    // Pages 4 and 5 lose both their contents and their write marks. The later write to page 4
    // shows that watching goes on after the recommit.
    EXPECT_TRUE(VirtualFree(base + 4 * PAGE, 2 * PAGE, MEM_DECOMMIT));
    EXPECT_EQ(VirtualAlloc(base + 4 * PAGE, 2 * PAGE, MEM_COMMIT, PAGE_READWRITE), base + 4 * PAGE);
    EXPECT_EQ(base[5 * PAGE], 0);
    EXPECT_EQ(written(0), pages{});
    base[4 * PAGE] = 1;
    EXPECT_EQ(written(0), pages{4});
}

struct refusal_case {
    const char* name;
    DWORD flags;
    SIZE_T offset, size;
    bool null_count;
    DWORD error;
};

TEST_F(WriteWatch, RefusesRangesOutsideWatchedMemoryAndBadArguments) {
    const refusal_case cases[] = {
        {"unknown flag", 2, 0, SPAN, false, ERROR_INVALID_PARAMETER},
        {"empty range", 0, 0, 0, false, ERROR_INVALID_PARAMETER},
        {"beyond the allocation", 0, PAGE, SPAN, false, ERROR_INVALID_PARAMETER},
        {"no count", 0, 0, SPAN, true, ERROR_NOACCESS},
    };
    // The third row starts one page in and spans 16 pages, so it ends one page past the
    // allocation.
    for (const refusal_case& c : cases) {
        PVOID addresses[4];
        ULONG_PTR count = 4;
        DWORD granularity = 0;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetWriteWatch(c.flags, base + c.offset, c.size, addresses, c.null_count ? nullptr : &count,
                                &granularity),
                  0xFFFFFFFFu)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // This memory is allocated without MEM_WRITE_WATCH, so a reset over it is refused.
    char* plain = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(plain, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(ResetWriteWatch(plain, PAGE), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(plain, 0, MEM_RELEASE));
}

}  // namespace
}  // namespace velmora::test
