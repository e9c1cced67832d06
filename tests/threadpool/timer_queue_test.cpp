// Timer queues: CreateTimerQueueTimer's checks and its one-shot at once, the
// lookup of ChangeTimerQueueTimer and DeleteTimerQueueTimer, and the deletion
// of a queue with and without waiting for its callbacks.
#include <velmora/sync.h>
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Timer queue calls are checked by their result, their last error and the callbacks they cause.
// `on_timer` counts into a `fired` and, when `hold` is set, stays inside a gate, so a test can
// delete a queue or timer while its callback is certainly running. Where the error code matters,
// the last error is usually set to a sentinel first, so the expected value must come from the call
// under test. A null queue handle stands for the default queue in the timer functions. Short
// sleeps after an expected call give an unwanted one time to appear.
struct fired {
    std::atomic<int> calls{0};
    std::atomic<int> not_true{0};
    // Null lets the callback return at once. The pointer is not atomic, so tests change it only
    // before creating the timer whose callback reads it, and the gate must outlive that callback.
    gate* hold = nullptr;
};
void CALLBACK on_timer(PVOID context, BOOLEAN timer_fired) {
    auto* f = static_cast<fired*>(context);
    // Counted before `calls`, so a test that has seen the call also sees its flag. `calls` in turn
    // rises before the gate, while the callback is still held.
    if (!timer_fired) f->not_true++;
    f->calls++;
    if (f->hold != nullptr) f->hold->enter();
}

// Only fills the callback slot of the plain thread pool timer in LookupOfTimers; that timer is
// never set, so this does not run.
void CALLBACK no_timer_callback(PTP_CALLBACK_INSTANCE, PVOID, PTP_TIMER) {}

using TimerQueueTest = PoolTest;

TEST_F(TimerQueueTest, CreateChecks) {
    fired f;
    HANDLE timer = nullptr;
    struct row {
        const char* name;
        PHANDLE out;
        WAITORTIMERCALLBACK callback;
        ULONG flags;
        DWORD error;
    };
    // Missing pointers and unsupported flags give different errors. Each row has a single fault,
    // so its error can be traced to one check.
    const row rows[] = {
        {"no handle out", nullptr, on_timer, 0, ERROR_INVALID_PARAMETER},
        {"no callback", &timer, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"flag 0x20", &timer, on_timer, 0x20, ERROR_NOT_SUPPORTED},
        {"in wait thread is not for timers", &timer, on_timer, WT_EXECUTEINWAITTHREAD, ERROR_NOT_SUPPORTED},
    };
    for (const row& r : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(CreateTimerQueueTimer(r.out, nullptr, r.callback, &f, 10, 0, r.flags)) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    // The queue is empty, so the blocking deletion succeeds at once and leaves a stale handle,
    // which creation must refuse.
    HANDLE queue = CreateTimerQueue();
    ASSERT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, queue, on_timer, &f, 10, 0, 0));  // deleted queue
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TimerQueueTest, DueTimeZeroCallsOnceWithTrue) {
    fired f;
    HANDLE timer = nullptr;
    for (ULONG flags : {0u, WT_EXECUTEONLYONCE, WT_EXECUTELONGFUNCTION}) {
        // Resetting the shared counter is sound because the previous pass deleted its timer and
        // waited for its callbacks.
        f.calls = 0;
        ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, on_timer, &f, 0, 0, flags));
        ASSERT_TRUE(eventually([&] { return f.calls.load() == 1; })) << flags;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(f.calls.load(), 1) << flags;
        // A fired one-shot changes nothing and is still found.
        EXPECT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 0, 0));
        // The change asked for a due time of 0, so a timer armed again would fire well within this
        // pause.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(f.calls.load(), 1) << flags;
        EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
    }
    EXPECT_EQ(f.not_true.load(), 0);
}

TEST_F(TimerQueueTest, LookupOfTimers) {
    fired f;
    HANDLE queue = CreateTimerQueue();
    HANDLE other = CreateTimerQueue();
    HANDLE timer = nullptr;
    // Due in an hour (3600000 ms), so the timer stays armed throughout and the final check of zero
    // calls holds.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, on_timer, &f, 3600000, 0, 0));
    PTP_TIMER plain = CreateThreadpoolTimer(no_timer_callback, nullptr, nullptr);
    struct row {
        const char* name;
        HANDLE queue;
        HANDLE timer;
        DWORD error;
    };
    // Apart from the nulls, the handles name live objects, so a row fails for the wrong queue or
    // the wrong kind of object, not for a stale handle.
    const row rows[] = {
        {"both null", nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"under another queue", other, timer, ERROR_INVALID_HANDLE},
        {"under the default queue", nullptr, timer, ERROR_INVALID_HANDLE},
        {"a thread pool timer", nullptr, plain, ERROR_INVALID_HANDLE},
        {"a queue for a timer", queue, queue, ERROR_INVALID_HANDLE},
    };
    for (const row& r : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(DeleteTimerQueueTimer(r.queue, r.timer, nullptr)) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
        // The null timer is tried with deletion only; for the other rows both functions must agree
        // on ERROR_INVALID_HANDLE.
        if (r.timer != nullptr) {
            SetLastError(UNTOUCHED);
            EXPECT_FALSE(ChangeTimerQueueTimer(r.queue, r.timer, 10, 0)) << r.name;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << r.name;
        }
    }
    // Succeeding now also shows that the failed lookups left the timer in place. Success must not
    // touch the last error.
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, nullptr));  // armed, nothing queued
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr));  // the second time
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseThreadpoolTimer(plain);
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(DeleteTimerQueue(other));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(DeleteTimerQueue(other));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Here null does not mean the default queue, unlike in the timer functions.
    EXPECT_FALSE(DeleteTimerQueueEx(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(f.calls.load(), 0);
}

TEST_F(TimerQueueTest, ChangeRearmsAnArmedTimer) {
    fired f;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, on_timer, &f, 3600000, 0, 0));
    // Read before the change, so the measured time includes the whole new delay of 20 ms. The
    // original hour is far beyond the 20 s polling limit, so a call seen in time comes from the
    // change.
    const auto changed_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 20, 0));
    ASSERT_TRUE(eventually([&] { return f.calls.load() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - changed_at, 20ms);
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
}

// Deleting while a callback runs: FALSE with 997 now, the record freed and the
// completion event set once the callback has returned.
TEST_F(TimerQueueTest, DeleteWhileACallbackRuns) {
    const std::size_t blocks = heap_blocks();
    gate g;
    fired f;
    f.hold = &g;
    HANDLE queue = CreateTimerQueue();
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, on_timer, &f, 0, 0, 0));
    // Deleting before the callback is inside the gate could find nothing running and succeed at
    // once.
    ASSERT_TRUE(g.wait_entered(1));
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(DeleteTimerQueueEx(queue, done));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // A zero time-out only samples the event: it must stay unset while the gate holds the
    // callback.
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
    g.release();
    EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
    kernel32::CloseHandle(done);
    // Without an event (DeleteTimerQueue) the record goes all the same.
    gate g1;
    // Each part needs a new gate, because a released one stays open and would let the callback
    // straight through.
    f.hold = &g1;
    queue = CreateTimerQueue();
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, on_timer, &f, 0, 0, 0));
    ASSERT_TRUE(g1.wait_entered(1));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(DeleteTimerQueue(queue));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    g1.release();
    // With no event to wait on, the heap count is the only sign that the queue is gone. Waiting
    // for it also keeps `hold` from changing under the old callback.
    EXPECT_TRUE(eventually([&] { return heap_blocks() == blocks; }));
    // A timer deleted while its callback runs sets its own event the same way.
    gate g2;
    f.hold = &g2;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, on_timer, &f, 0, 0, 0));
    ASSERT_TRUE(g2.wait_entered(1));
    HANDLE timer_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, timer_done));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    g2.release();
    EXPECT_EQ(WaitForSingleObject(timer_done, 20000), WAIT_OBJECT_0);
    kernel32::CloseHandle(timer_done);
    // Compared without polling: the timer's blocks must already be free once its event has been
    // set.
    EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(TimerQueueTest, DeleteWaitingForTheCallbacks) {
    fired f;
    HANDLE queue = CreateTimerQueue();
    HANDLE timers[3];
    for (HANDLE& t : timers) ASSERT_TRUE(CreateTimerQueueTimer(&t, queue, on_timer, &f, 1, 1, 0));
    // A total over three timers sharing one counter, not three calls from each.
    ASSERT_TRUE(eventually([&] { return f.calls.load() >= 9; }));
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    const int after = f.calls.load();
    // Three timers of 1 ms period could add about 60 calls in this time if any were still running.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.calls.load(), after);  // none after the deletion returned
}

}  // namespace
}  // namespace velmora::test
