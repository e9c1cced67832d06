// Cleanup groups: which members reach the cancel callback, what is cancelled,
// and that the group's members and the group itself are freed.
#include <velmora/threadpool.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using CleanupGroupTest = PoolTest;

// What the cancel callbacks saw, in order.
struct cancel_log {
    // Guards calls, since cancel callbacks and the test body may use the log from different
    // threads.
    std::mutex m;
    std::vector<std::pair<PVOID, PVOID>> calls;
    gate* open_after_first = nullptr;
};
// A cancel callback is given only the object's context and the cleanup context, so it finds the
// log through this pointer. A test that uses record_cancel must set it before closing the group's
// members.
cancel_log* active_log;

void CALLBACK record_cancel(PVOID object_context, PVOID cleanup_context) {
    std::lock_guard lock(active_log->m);
    active_log->calls.emplace_back(object_context, cleanup_context);
    // Released at each cancel, so the first one already opens the gate.
    if (active_log->open_after_first != nullptr) active_log->open_after_first->release();
}

struct counted {
    std::atomic<int> runs{0};
};
void CALLBACK counted_work(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) { static_cast<counted*>(context)->runs++; }
void CALLBACK counted_simple(PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<counted*>(context)->runs++; }

TEST_F(CleanupGroupTest, CancelReachesEveryMemberTheCallerDidNotClose) {
    const std::size_t blocks = heap_blocks();
    PTP_POOL pool = CreateThreadpool(nullptr);
    // With a single worker, b's blocked callback keeps everything submitted after it in the queue,
    // which makes the outcome predictable.
    SetThreadpoolThreadMaximum(pool, 1);
    PTP_CLEANUP_GROUP group = CreateThreadpoolCleanupGroup();
    ASSERT_NE(group, nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(pool, group, record_cancel);
    cancel_log log;
    active_log = &log;
    gate held;
    // Without this link the test would hang: closing the members waits for b's running callback,
    // and nothing else opens the gate.
    log.open_after_first = &held;
    counted a, c, s;
    // Members in order: a (queued behind b), b (running, closed by the caller),
    // c (never submitted), s (a simple callback, queued).
    PTP_WORK work_a = CreateThreadpoolWork(counted_work, &a, &environment);
    PTP_WORK work_b = CreateThreadpoolWork(gate_work, &held, &environment);
    ASSERT_NE(CreateThreadpoolWork(counted_work, &c, &environment), nullptr);
    SubmitThreadpoolWork(work_b);
    // Makes sure b is running, and not merely queued, before a and s are queued behind it.
    ASSERT_TRUE(held.wait_entered(1));
    // Three submissions of one object still give a single cancel call, because members are
    // cancelled per object and not per queued callback.
    for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(work_a);
    ASSERT_TRUE(TrySubmitThreadpoolCallback(counted_simple, &s, &environment));
    CloseThreadpoolWork(work_b);  // still a member: its callback runs

    int cleanup_context = 0;
    // a's cancel callback opens the gate, so b's callback can end before b's turn.
    CloseThreadpoolCleanupGroupMembers(group, TRUE, &cleanup_context);
    // In order of creation. The list has c although it was never submitted, and lacks b because
    // the caller closed it.
    const std::vector<std::pair<PVOID, PVOID>> expected = {
        {&a, &cleanup_context}, {&c, &cleanup_context}, {&s, &cleanup_context}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(a.runs.load(), 0);
    EXPECT_EQ(s.runs.load(), 0);
    // b's callback ran once and was not cancelled, although its object had been closed.
    EXPECT_EQ(held.count_entered(), 1);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    CloseThreadpoolCleanupGroup(group);
    CloseThreadpool(pool);
    // The heap is compared only after the worker has gone, so that nothing it holds is counted as
    // a leak.
    ASSERT_TRUE(eventually([&] { return live_workers(pool) == 0; }));
    EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(CleanupGroupTest, WithoutCancelEveryQueuedCallbackRuns) {
    PTP_CLEANUP_GROUP group = CreateThreadpoolCleanupGroup();
    cancel_log log;
    active_log = &log;
    TP_CALLBACK_ENVIRON environment = environment_for(nullptr, group, record_cancel);
    counted works[3];
    for (counted& w : works) {
        PTP_WORK work = CreateThreadpoolWork(counted_work, &w, &environment);
        // Three objects with five submissions each give 15 queued callbacks, and the simple ones
        // below add four.
        for (int i = 0; i < 5; ++i) SubmitThreadpoolWork(work);
    }
    counted simple;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(counted_simple, &simple, &environment));
    // FALSE waits for the queued callbacks in place of dropping them, so the counts below can be
    // read at once without polling.
    CloseThreadpoolCleanupGroupMembers(group, FALSE, nullptr);
    for (counted& w : works) EXPECT_EQ(w.runs.load(), 5);
    EXPECT_EQ(simple.runs.load(), 4);
    // The environment names record_cancel, yet without cancellation it must not be called.
    EXPECT_TRUE(log.calls.empty());
    CloseThreadpoolCleanupGroup(group);
}

TEST_F(CleanupGroupTest, ClosedGroupLivesUntilItsLastMember) {
    const std::size_t blocks = heap_blocks();
    PTP_CLEANUP_GROUP group = CreateThreadpoolCleanupGroup();
    TP_CALLBACK_ENVIRON environment = environment_for(nullptr, group);
    counted w;
    PTP_WORK first = CreateThreadpoolWork(counted_work, &w, &environment);
    PTP_WORK second = CreateThreadpoolWork(counted_work, &w, &environment);
    CloseThreadpoolCleanupGroup(group);
    SetLastError(UNTOUCHED);
    // The environment still names the closed group. It takes no new members, though the two it has
    // keep it alive.
    EXPECT_EQ(CreateThreadpoolWork(counted_work, &w, &environment), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseThreadpoolWork(first);
    CloseThreadpoolWork(second);  // the group goes with it
    EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(CleanupGroupTest, MembersAreClosedAndFreed) {
    const std::size_t blocks = heap_blocks();
    PTP_CLEANUP_GROUP group = CreateThreadpoolCleanupGroup();
    TP_CALLBACK_ENVIRON environment = environment_for(nullptr, group);
    counted w;
    // The returned pointers are dropped on purpose: the group owns the eight objects and the next
    // call closes them.
    for (int i = 0; i < 8; ++i) CreateThreadpoolWork(counted_work, &w, &environment);
    CloseThreadpoolCleanupGroupMembers(group, TRUE, nullptr);
    // The group is empty and still open: it takes and closes new members.
    PTP_WORK later = CreateThreadpoolWork(counted_work, &w, &environment);
    ASSERT_NE(later, nullptr);
    SubmitThreadpoolWork(later);
    CloseThreadpoolCleanupGroupMembers(group, FALSE, nullptr);
    // Only the later object was submitted, so one run is expected and the first eight add none.
    EXPECT_EQ(w.runs.load(), 1);
    CloseThreadpoolCleanupGroup(group);
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace velmora::test
