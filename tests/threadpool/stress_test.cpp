// Submitters racing the calls that cancel and close: every simple callback
// either runs once or reaches its cancel callback once (both only when it was
// running as its group closed, the cancel after the run), and once all is
// closed no worker, object, node, group or pool is left.
#include <velmora/threadpool.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

constexpr int ROUNDS = 12;
constexpr int SUBMITTERS = 4;
constexpr int ITEMS = 200;  // per submitter and round

std::atomic<std::uint64_t> sequence{1};

struct item {
    std::atomic<int> runs{0};
    std::atomic<int> cancels{0};
    std::atomic<std::uint64_t> run_at{0};
    std::atomic<std::uint64_t> cancel_at{0};
    std::atomic<bool> submitted{false};
};

void CALLBACK run_item(PTP_CALLBACK_INSTANCE, PVOID context) {
    auto* i = static_cast<item*>(context);
    i->runs++;
    i->run_at = sequence++;
}
void CALLBACK cancel_item(PVOID object_context, PVOID) {
    auto* i = static_cast<item*>(object_context);
    i->cancels++;
    i->cancel_at = sequence++;
}

using StressTest = PoolTest;

TEST_F(StressTest, SubmissionsRaceCancelAndClose) {
    const std::size_t blocks = heap_blocks();
    std::vector<PTP_POOL> pools;
    for (int round = 0; round < ROUNDS; ++round) {
        PTP_POOL pool = CreateThreadpool(nullptr);
        SetThreadpoolThreadMaximum(pool, 4);
        pools.push_back(pool);
        PTP_CLEANUP_GROUP group = CreateThreadpoolCleanupGroup();
        TP_CALLBACK_ENVIRON environment = environment_for(pool, group, cancel_item);
        std::atomic<int> work_runs{0};
        std::atomic<int> work_submits{0};
        TP_CALLBACK_ENVIRON plain = environment_for(pool);
        PTP_WORK work = CreateThreadpoolWork(count_work, &work_runs, &plain);

        auto items = std::make_unique<item[]>(SUBMITTERS * ITEMS);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int s = 0; s < SUBMITTERS; ++s) {
            threads.emplace_back([&, s] {
                for (int k = 0; k < ITEMS; ++k) {
                    item& it = items[s * ITEMS + k];
                    if (TrySubmitThreadpoolCallback(run_item, &it, &environment)) it.submitted = true;
                    SubmitThreadpoolWork(work);
                    work_submits++;
                }
            });
        }
        // Cancels the work's queued callbacks again and again while it is submitted.
        threads.emplace_back([&] {
            while (!stop.load()) WaitForThreadpoolWorkCallbacks(work, TRUE);
        });
        // The group's members are closed while the submitters still add to it.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 4)));
        CloseThreadpoolCleanupGroupMembers(group, TRUE, nullptr);
        for (int s = 0; s < SUBMITTERS; ++s) threads[s].join();
        stop = true;
        threads.back().join();
        CloseThreadpoolCleanupGroupMembers(group, round % 2 == 0, nullptr);
        CloseThreadpoolCleanupGroup(group);
        // The pool is closed against whatever still runs.
        SubmitThreadpoolWork(work);
        work_submits++;
        CloseThreadpool(pool);
        WaitForThreadpoolWorkCallbacks(work, FALSE);
        CloseThreadpoolWork(work);
        EXPECT_LE(work_runs.load(), work_submits.load());

        for (int n = 0; n < SUBMITTERS * ITEMS; ++n) {
            const item& it = items[n];
            ASSERT_TRUE(it.submitted.load()) << round << " " << n;
            ASSERT_LE(it.runs.load(), 1) << round << " " << n;
            ASSERT_LE(it.cancels.load(), 1) << round << " " << n;
            ASSERT_EQ(it.runs.load() + it.cancels.load() >= 1, true) << round << " " << n;
            if (it.runs.load() == 1 && it.cancels.load() == 1) {
                ASSERT_LT(it.run_at.load(), it.cancel_at.load()) << round << " " << n;
            }
        }
    }
    for (PTP_POOL pool : pools) ASSERT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace velmora::test
