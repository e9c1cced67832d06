// Every allocation of the pool failing in turn: the call reports 8 and the
// process heap holds exactly the blocks it held before.
#include <velmora/threadpool.h>

#include <atomic>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using AllocationFailureTest = PoolTest;

// Counts a run through its context pointer, in the signature QueueUserWorkItem takes; simple_count
// does the same for TrySubmitThreadpoolCallback.
DWORD WINAPI user_item(LPVOID context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 0;
}
void CALLBACK simple_count(PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST_F(AllocationFailureTest, EachAllocationFailsCleanly) {
    std::atomic<int> runs{0};
    PTP_POOL pool = CreateThreadpool(nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    PTP_WORK work = CreateThreadpoolWork(count_work, &runs, &environment);
    // Start the pool's worker first, so no row is about a first worker.
    SubmitThreadpoolWork(work);
    // Waiting here lets the first submission finish, so its callback cannot change the run count
    // while the first row is being checked.
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    struct row {
        const char* name;
        std::uint32_t skip;  // allocations that succeed before the failing one
        // Returns true when the pool call succeeded, so the loop expects false from every row.
        bool (*call)(PTP_WORK work, TP_CALLBACK_ENVIRON* environment, std::atomic<int>* runs);
    };
    const row rows[] = {
        {"pool", 0, [](PTP_WORK, TP_CALLBACK_ENVIRON*, std::atomic<int>*) { return CreateThreadpool(nullptr) != nullptr; }},
        {"work object", 0,
         [](PTP_WORK, TP_CALLBACK_ENVIRON* e, std::atomic<int>* r) {
             return CreateThreadpoolWork(count_work, r, e) != nullptr;
         }},
        {"work node", 0,
         [](PTP_WORK w, TP_CALLBACK_ENVIRON*, std::atomic<int>*) {
             SubmitThreadpoolWork(w);
             // SubmitThreadpoolWork returns nothing, so the last error stands in for a result:
             // still UNTOUCHED means the submission went through.
             return GetLastError() == UNTOUCHED;
         }},
        {"cleanup group", 0,
         [](PTP_WORK, TP_CALLBACK_ENVIRON*, std::atomic<int>*) { return CreateThreadpoolCleanupGroup() != nullptr; }},
        {"simple callback object", 0,
         [](PTP_WORK, TP_CALLBACK_ENVIRON* e, std::atomic<int>* r) {
             return TrySubmitThreadpoolCallback(simple_count, r, e) != FALSE;
         }},
        {"simple callback node", 1,
         [](PTP_WORK, TP_CALLBACK_ENVIRON* e, std::atomic<int>* r) {
             // The same call as in the row before, with one allocation let through: the object is
             // made, its node fails, and the object must be given back.
             return TrySubmitThreadpoolCallback(simple_count, r, e) != FALSE;
         }},
        {"user work item record", 0,
         [](PTP_WORK, TP_CALLBACK_ENVIRON*, std::atomic<int>* r) { return QueueUserWorkItem(user_item, r, 0) != FALSE; }},
        {"user work item object", 1,
         [](PTP_WORK, TP_CALLBACK_ENVIRON*, std::atomic<int>* r) { return QueueUserWorkItem(user_item, r, 0) != FALSE; }},
        {"user work item node", 2,
         [](PTP_WORK, TP_CALLBACK_ENVIRON*, std::atomic<int>* r) { return QueueUserWorkItem(user_item, r, 0) != FALSE; }},
    };
    for (const row& r : rows) {
        const std::size_t blocks = heap_blocks();
        const int runs_before = runs.load();
        // Armed after both counts are taken. In the last row, skip 2 lets the record and the
        // object through and fails the third allocation, the node.
        velmora_control_fail_allocations(r.skip, 1);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(r.call(work, &environment, &runs)) << r.name;
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << r.name;
        // Clears the injection, so a failure that the call did not use up cannot hit the next row
        // or the closing calls.
        velmora_control_fail_allocations(0, 0);
        EXPECT_EQ(heap_blocks(), blocks) << r.name;
        EXPECT_EQ(runs.load(), runs_before) << r.name;
    }
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
    // The worker ends some time after CloseThreadpool returns, hence the polling.
    EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
}

}  // namespace
}  // namespace velmora::test
