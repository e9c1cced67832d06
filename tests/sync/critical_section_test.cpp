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
        const char* what;
        DWORD spin, flags;
        // Chooses the entry point; InitializeCriticalSectionAndSpinCount takes no flags, so flags
        // is ignored in those rows. The preallocate row passes 0x80000000 plus 4000 (0xFA0).
        bool and_spin_count;
        DWORD error;  // 0: success
    } cases[] = {
        {"Ex without spinning", 0, 0, false, 0},
        {"Ex with a spin count", 4000, 0, false, 0},
        {"Ex without debug information", 4000, 0x01000000, false, 0},  // RTL_CRITICAL_SECTION_FLAG_NO_DEBUG_INFO
        {"Ex with another flag", 0, 0x00000001, false, ERROR_INVALID_PARAMETER},
        {"the old preallocate bit is dropped", 0x80000FA0, 0, true, 0},
        {"AndSpinCount", 4000, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RTL_CRITICAL_SECTION cs{};
        SetLastError(UNTOUCHED);
        mark_last_status();
        const BOOL ok = c.and_spin_count ? InitializeCriticalSectionAndSpinCount(&cs, c.spin)
                                         : InitializeCriticalSectionEx(&cs, c.spin, c.flags);
        EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), c.error == 0 ? UNTOUCHED : c.error);
        EXPECT_EQ(last_status(), STATUS_SENTINEL);  // the status is not recorded
        if (ok) {
            // -1 is the unowned state. The record was zeroed before the call, so this value can
            // only come from the initialisation.
            EXPECT_EQ(cs.LockCount, -1);
            RtlDeleteCriticalSection(&cs);
        }
    }
}

// The counter is a plain int, so only the section keeps increments from being lost: 4 threads of
// 5000 rounds must give exactly 20000.
TEST_F(CriticalSections, GuardsACounter) {
    RTL_CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 100));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                RtlEnterCriticalSection(&cs);
                // The owner may enter again without blocking, but every enter needs its own leave;
                // the section becomes free for another thread only at the second leave.
                RtlEnterCriticalSection(&cs);  // recursion
                ++counter;
                RtlLeaveCriticalSection(&cs);
                RtlLeaveCriticalSection(&cs);
            }
        });
    }
    // All threads must be finished before the counter is read and the section deleted.
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 20000);
    RtlDeleteCriticalSection(&cs);
}

}  // namespace
}  // namespace velmora::test
