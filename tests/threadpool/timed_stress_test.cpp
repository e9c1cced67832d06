// Timers and waits under racing threads: timers created, set, changed and
// deleted while they fire, waits re-armed, signalled and closed at once, timer
// queues deleted while their callbacks run. No callback runs more often than
// its object was due or signalled, none after a deletion that waited for them
// has returned, and the heap holds no more blocks at the end.
#include <velmora/sync.h>
#include <velmora/threadpool.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

// The tests race several threads against timers, registered waits, thread pool waits and timer
// queues, and judge the outcome by counting. Callbacks record into a `watched` or a plain counter,
// and a test sets `gone` once a deletion has waited for them, so any later call shows up in
// `late`. Racing threads report through a shared atomic `failures`, which the main thread checks
// after joining them. Each test counts the heap's busy blocks before it starts and again at the
// end.
constexpr int THREADS = 4;
constexpr int ROUNDS = 60;

struct watched {
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};  // calls after `gone`
};
// The flag is ignored, so one function serves both timers and registered waits. The context must
// outlive the last callback, which is why each round waits for callbacks before its `watched` goes
// away.
void CALLBACK on_watched(PVOID context, BOOLEAN) {
    auto* w = static_cast<watched*>(context);
    if (w->gone.load()) w->late++;
    w->calls++;
}

void CALLBACK count_wait(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

using TimedStressTest = PoolTest;

TEST_F(TimedStressTest, TimersSetChangedAndDeletedWhileTheyFire) {
    const std::size_t blocks = heap_blocks();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                auto w = std::make_unique<watched>();
                HANDLE timer = nullptr;
                // A third of the rounds are periodic, shifted by thread: for t = 1 these are i =
                // 2, 5, 8 and so on, whose due time i % 3 is 2 ms.
                const DWORD period = (i + t) % 3 == 0 ? 1 : 0;
                if (!CreateTimerQueueTimer(&timer, nullptr, on_watched, w.get(), i % 3, period, 0)) {
                    failures++;
                    continue;
                }
                // The timer may already have fired here, so the result is not checked. A one-shot
                // that has fired is not armed again by this, which keeps the limit of one call
                // below valid.
                if (i % 2 == 0) ChangeTimerQueueTimer(nullptr, timer, 1, period);
                // Pauses of at least 0, 300, 600 or 900 microseconds against due times of 0 to 2
                // ms let the deletion land before, during or after a callback.
                std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 4)));
                if (!DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE)) failures++;
                // Set only after the blocking deletion has returned; any earlier, and a callback
                // still allowed to run would count as late.
                w->gone = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (w->late.load() != 0) failures++;
                if (period == 0 && w->calls.load() > 1) failures++;  // a one-shot fires at most once
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(TimedStressTest, WaitsRearmedSignalledAndClosedAtOnce) {
    const std::size_t blocks = heap_blocks();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            // Auto-reset: one SetEvent satisfies at most one wait, and setting an event already
            // signalled adds nothing. Calls can therefore fall short of signals but not exceed
            // them.
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            for (int i = 0; i < ROUNDS; ++i) {
                watched w;
                HANDLE wait = nullptr;
                if (!RegisterWaitForSingleObject(&wait, event, on_watched, &w, INFINITE, 0)) {
                    failures++;
                    continue;
                }
                // A plain int is enough, because the signaller alone writes it and it is read only
                // after the join.
                int signals = 0;
                std::thread signaller([&] {
                    for (int k = 0; k < 5; ++k) {
                        SetEvent(event);
                        ++signals;
                        std::this_thread::yield();
                    }
                });
                signaller.join();
                if (!UnregisterWaitEx(wait, INVALID_HANDLE_VALUE)) failures++;
                w.gone = true;
                if (w.calls.load() > signals) failures++;
                // Clears a signal no wait consumed. Left set, it would fire the next round's wait
                // without being in that round's `signals`.
                ResetEvent(event);
            }
            // Thread pool waits set again and again while signalled, then closed.
            std::atomic<int> runs{0};
            PTP_WAIT wait = CreateThreadpoolWait(count_wait, &runs, nullptr);
            int sets = 0;
            for (int i = 0; i < ROUNDS; ++i) {
                // Each set allows at most one callback, even if the event is still signalled from
                // the round before, so 60 sets bound `runs` by 60.
                SetThreadpoolWait(wait, event, nullptr);
                ++sets;
                SetEvent(event);
            }
            // The order matters: the null handle disarms the wait, then FALSE lets queued
            // callbacks finish instead of cancelling them. Only then is `runs` final and free to
            // leave scope.
            SetThreadpoolWait(wait, nullptr, nullptr);
            WaitForThreadpoolWaitCallbacks(wait, FALSE);
            CloseThreadpoolWait(wait);
            if (runs.load() > sets) failures++;
            kernel32::CloseHandle(event);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Polled, since the last blocks may be freed shortly after the closing calls return.
    EXPECT_TRUE(eventually([&] { return heap_blocks() == blocks; }));
}

TEST_F(TimedStressTest, QueuesDeletedWhileTheirCallbacksRun) {
    const std::size_t blocks = heap_blocks();
    for (int round = 0; round < 20; ++round) {
        HANDLE queue = CreateTimerQueue();
        watched w[4];
        for (watched& x : w) {
            HANDLE timer = nullptr;
            ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, on_watched, &x, 0, 1, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Even rounds block in the deletion, odd rounds pass an event. Together with the head
        // start of 0 to 2 ms, the combinations repeat every six rounds.
        if (round % 2 == 0) {
            ASSERT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
        } else if (!DeleteTimerQueueEx(queue, done)) {
            // With an event the call does not block: FALSE with this error means callbacks are
            // outstanding and `done` tells when they have ended. Either way `w` must not leave
            // scope before that.
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
        }
        for (watched& x : w) x.gone = true;
        // Two of the timers' 1 ms periods, so a timer still ticking would be seen in `late`.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (watched& x : w) EXPECT_EQ(x.late.load(), 0) << round;
        kernel32::CloseHandle(done);
        SetLastError(UNTOUCHED);
    }
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace velmora::test
