// Exactly how many workers a pool starts and keeps, counted by the stand-in's
// live threads: the spawn rule, the maximum, the 5-second idle exit down to the
// minimum, and the end of a closed pool.
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using WorkerCountTest = PoolTest;

// Each callback blocks in the gate, so none frees its worker for the next and the pool has to keep
// starting workers until it meets the maximum: 8 inside, 92 queued.
TEST_F(WorkerCountTest, BlockingItemsFillTheMaximumAndNoMore) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 8);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    ASSERT_TRUE(g.wait_entered(8));
    EXPECT_EQ(live_workers(pool), 8u);
    g.release();
    ASSERT_TRUE(g.wait_left(100));
    EXPECT_EQ(g.peak, 8);
    // Still 8 with the queue empty: a worker without work stays for its idle time and does not
    // leave at once.
    EXPECT_EQ(live_workers(pool), 8u);
    CloseThreadpool(pool);
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

TEST_F(WorkerCountTest, LoweringTheMaximumSendsSurplusWorkersAway) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 6);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    ASSERT_TRUE(g.wait_entered(6));
    EXPECT_EQ(live_workers(pool), 6u);
    g.release();
    // All callbacks are out before the maximum drops from 6 to 2, so what is counted next is four
    // workers being sent away, not work still running.
    ASSERT_TRUE(g.wait_left(6));
    SetThreadpoolThreadMaximum(pool, 2);
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 2; }));
    CloseThreadpool(pool);
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

// The one test that waits out the idle time, for several pools at once.
TEST_F(WorkerCountTest, IdleWorkersLeaveDownToTheMinimum) {
    const DWORD minimums[] = {0, 1, 3};
    std::vector<PTP_POOL> pools;
    gate g;
    for (DWORD minimum : minimums) {
        PTP_POOL pool = CreateThreadpool(nullptr);
        SetThreadpoolThreadMaximum(pool, 5);
        // For 0 the setter is skipped, so that pool shows the minimum a new pool starts with.
        if (minimum != 0) {
            ASSERT_TRUE(SetThreadpoolThreadMinimum(pool, minimum));
        }
        pools.push_back(pool);
    }
    for (PTP_POOL pool : pools) {
        TP_CALLBACK_ENVIRON environment = environment_for(pool);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    }
    ASSERT_TRUE(g.wait_entered(15));
    for (PTP_POOL pool : pools) EXPECT_EQ(live_workers(pool), 5u);
    // Taken before the release, so no worker can have gone idle earlier. Taken later, the span
    // measured below could come out short of the 5 s although the workers slept it in full.
    const auto idle_from = std::chrono::steady_clock::now();
    g.release();
    ASSERT_TRUE(g.wait_left(15));
    for (std::size_t i = 0; i < pools.size(); ++i) {
        EXPECT_TRUE(eventually([&] { return live_workers(pools[i]) == minimums[i]; })) << minimums[i];
    }
    // Nobody left before sleeping the whole 5 s.
    EXPECT_GE(std::chrono::steady_clock::now() - idle_from, std::chrono::seconds(5));
    // A second look once all pools have settled: it catches one that reached its minimum and went
    // on shrinking while the others were polled.
    for (std::size_t i = 0; i < pools.size(); ++i) EXPECT_EQ(live_workers(pools[i]), minimums[i]);
    for (PTP_POOL pool : pools) CloseThreadpool(pool);
    // A minimum holds workers only while the pool is open; the pool with 3 must reach 0 as well.
    for (PTP_POOL pool : pools) EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

TEST_F(WorkerCountTest, ClosedPoolRunsItsQueueThenItsWorkersLeave) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMaximum(pool, 2);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    ASSERT_TRUE(g.wait_entered(2));
    // Closed with two callbacks in the gate and eight queued, so the wait for ten below proves
    // that the close does not drop the queue.
    CloseThreadpool(pool);
    g.release();
    ASSERT_TRUE(g.wait_left(10));
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

TEST_F(WorkerCountTest, WorkerThatCannotStart) {
    // Without a worker the submission fails and nothing stays queued.
    const std::size_t blocks = heap_blocks();
    PTP_POOL pool = CreateThreadpool(nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    std::atomic<int> runs{0};
    PTP_WORK work = CreateThreadpoolWork(count_work, &runs, &environment);
    velmora_control_fail_thread_creation(0, 1, ERROR_NO_SYSTEM_RESOURCES);
    SubmitThreadpoolWork(work);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    velmora_control_fail_thread_creation(0, 1, ERROR_NO_SYSTEM_RESOURCES);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TrySubmitThreadpoolCallback(gate_simple, nullptr, &environment));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(live_workers(pool), 0u);

    // With a worker the node waits for it, and the caller's last error stays.
    gate g;
    // Both armed failures are used up by the two refused submissions, so this one gets its worker.
    ASSERT_TRUE(TrySubmitThreadpoolCallback(gate_simple, &g, &environment));
    ASSERT_TRUE(g.wait_entered(1));
    velmora_control_fail_thread_creation(0, 10, ERROR_NO_SYSTEM_RESOURCES);
    SetLastError(UNTOUCHED);
    for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(work);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(live_workers(pool), 1u);
    g.release();
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    // Exactly 3: a node left behind by the refused first submission would make it 4.
    EXPECT_EQ(runs.load(), 3);
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
    // A worker that is still leaving may hold heap blocks, so the count is compared only when none
    // is left.
    ASSERT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace velmora::test
