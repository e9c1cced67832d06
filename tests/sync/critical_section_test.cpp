// Critical sections initialised through the host entry work with the native
// enter, leave and delete.
#include "sync_fixture.h"

#include <thread>
#include <vector>

#include "base/native.h"

namespace velmora::test {
namespace {

using CriticalSections = SyncTest;

TEST_F(CriticalSections, InitialisationResults) {
    struct Case {
        // The flags are passed only by the Ex rows; where and_spin_count is true the call takes
        // the spin count alone.
        DWORD spin, flags;
        bool and_spin_count;
        DWORD error;  // 0: success
    } cases[] = {
        {0, 0, false, 0},
        {4000, 0, false, 0},
        {4000, 0x01000000, false, 0},  // RTL_CRITICAL_SECTION_FLAG_NO_DEBUG_INFO
        {0, 0x00000001, false, ERROR_INVALID_PARAMETER},
        {0x80000FA0, 0, true, 0},  // the old "preallocate" bit is dropped
        {4000, 0, true, 0},
    };
    for (const Case& c : cases) {
        RTL_CRITICAL_SECTION cs{};
        SetLastError(UNTOUCHED);
        mark_last_status();
        const BOOL ok = c.and_spin_count ? InitializeCriticalSectionAndSpinCount(&cs, c.spin)
                                         : InitializeCriticalSectionEx(&cs, c.spin, c.flags);
        EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE) << int(&c - cases);
        EXPECT_EQ(GetLastError(), c.error == 0 ? UNTOUCHED : c.error) << int(&c - cases);
        EXPECT_EQ(last_status(), STATUS_SENTINEL) << int(&c - cases);  // the status is not recorded
        if (ok) {
            // The record began zeroed, so -1, the count of a free section, must come from the
            // initialisation.
            EXPECT_EQ(cs.LockCount, -1);
            RtlDeleteCriticalSection(&cs);
        }
    }
}

TEST_F(CriticalSections, GuardsACounter) {
    RTL_CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 100));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Four threads add 5000 each, which makes 20000. The counter is a plain int, so a
            // section that let two threads in together could lose additions and end lower.
            for (int i = 0; i < 5000; ++i) {
                RtlEnterCriticalSection(&cs);
                RtlEnterCriticalSection(&cs);  // recursion
                ++counter;
                // The first leave only undoes the inner enter; the thread still owns the section
                // until the second one.
                RtlLeaveCriticalSection(&cs);
                RtlLeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 20000);
    // Deleted only after the joins, because no thread may still be using the section.
    RtlDeleteCriticalSection(&cs);
}

}  // namespace
}  // namespace velmora::test
