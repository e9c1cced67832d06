// Pool limits and queue state as the pool records hold them, read under the
// pool lock: the limit rules, the idle count the spawn rule compares with, and
// cancellation of queued callbacks.
#include <velmora/threadpool.h>

#include <atomic>
#include <thread>

#include "threadpool/threadpool_fixture.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::test {
namespace {

using threadpool::pool_record;

struct limits {
    DWORD minimum;
    DWORD maximum;
    bool operator==(const limits&) const = default;
};
limits limits_of(PTP_POOL pool) {
    threadpool::pool_guard guard;
    auto* record = reinterpret_cast<pool_record*>(pool);
    return {record->minimum, record->maximum};
}
DWORD idle_of(PTP_POOL pool) {
    threadpool::pool_guard guard;
    return reinterpret_cast<pool_record*>(pool)->idle;
}
DWORD queued_of(PTP_WORK work) {
    threadpool::pool_guard guard;
    return reinterpret_cast<threadpool::callback_object*>(work)->queued;
}

using PoolStateTest = PoolTest;

TEST_F(PoolStateTest, MaximumRules) {
    struct row {
        const char* name;
        DWORD minimum_before;
        DWORD set_maximum;
        limits after;
    };
    const row rows[] = {
        {"0 gives 1", 0, 0, {0, 1}},
        {"100 gives 32", 0, 100, {0, 32}},
        {"32 stays", 0, 32, {0, 32}},
        {"a minimum above is lowered", 3, 2, {2, 2}},
        {"a minimum below stays", 1, 5, {1, 5}},
    };
    for (const row& r : rows) {
        PTP_POOL pool = CreateThreadpool(nullptr);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(limits_of(pool), (limits{0, 32})) << r.name;
        if (r.minimum_before != 0) {
            ASSERT_TRUE(SetThreadpoolThreadMinimum(pool, r.minimum_before));
        }
        SetThreadpoolThreadMaximum(pool, r.set_maximum);
        EXPECT_EQ(limits_of(pool), r.after) << r.name;
        EXPECT_EQ(GetLastError(), UNTOUCHED) << r.name;
        CloseThreadpool(pool);
    }
    SetThreadpoolThreadMaximum(nullptr, 4);  // unknown pools are ignored
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(PoolStateTest, MinimumRules) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 2);
    EXPECT_FALSE(SetThreadpoolThreadMinimum(pool, 33));
    EXPECT_EQ(GetLastError(), ERROR_MAX_THRDS_REACHED);
    EXPECT_EQ(limits_of(pool), (limits{0, 2}));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetThreadpoolThreadMinimum(nullptr, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Four workers exist when the call returns, and the maximum rises to four.
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(SetThreadpoolThreadMinimum(pool, 4));
    EXPECT_EQ(live_workers(pool), 4u);
    EXPECT_EQ(limits_of(pool), (limits{4, 4}));

    // Once the four sleep, four blocking callbacks find them and start no one else.
    ASSERT_TRUE(eventually([&] { return idle_of(pool) == 4; }));
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    ASSERT_TRUE(g.wait_entered(4));
    EXPECT_EQ(live_workers(pool), 4u);
    g.release();
    ASSERT_TRUE(g.wait_left(4));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    CloseThreadpool(pool);
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

TEST_F(PoolStateTest, FailedWorkerLeavesTheLimits) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 3);
    velmora_control_fail_thread_creation(1, 1, ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_FALSE(SetThreadpoolThreadMinimum(pool, 3));
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(limits_of(pool), (limits{0, 3}));
    EXPECT_EQ(live_workers(pool), 1u);  // the one made before the failure stays
    CloseThreadpool(pool);
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

TEST_F(PoolStateTest, WaitWithCancelDropsTheUnstartedAndWaitsForTheRunning) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 1);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    PTP_WORK work = CreateThreadpoolWork(gate_work, &g, &environment);
    for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(work);
    ASSERT_TRUE(g.wait_entered(1));
    EXPECT_EQ(queued_of(work), 2u);
    // The gate opens once the wait has cancelled the two queued callbacks.
    std::thread opener([&] {
        eventually([&] { return queued_of(work) == 0; });
        g.release();
    });
    WaitForThreadpoolWorkCallbacks(work, TRUE);
    opener.join();
    EXPECT_EQ(g.left, 1);
    EXPECT_EQ(g.count_entered(), 1);
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
}

}  // namespace
}  // namespace velmora::test
