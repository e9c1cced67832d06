// The timer thread and the wait threads as the stand-in counts them: they end
// once their objects are closed, a timer made while the timer thread ends gets
// a new one, and nothing stays on the heap.
#include <velmora/sync.h>
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "threadpool/threadpool_fixture.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

std::size_t timer_threads() {
    return velmora_control_live_threads(reinterpret_cast<const void*>(threadpool::timer_thread_main), nullptr);
}
std::size_t wait_threads(const void* wait) {
    return velmora_control_live_threads(reinterpret_cast<const void*>(threadpool::wait_thread_main), wait);
}

void CALLBACK count_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}
void CALLBACK count_wait(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

void CALLBACK ignore_wait(PVOID, BOOLEAN) {}

using TimerThreadsTest = PoolTest;

TEST_F(TimerThreadsTest, TimerThreadLivesWhileATimerDoes) {
    ASSERT_TRUE(eventually([] { return timer_threads() == 0; }));
    const std::size_t blocks = heap_blocks();
    std::atomic<int> runs{0};
    PTP_TIMER first = CreateThreadpoolTimer(count_timer, &runs, nullptr);
    EXPECT_EQ(timer_threads(), 1u);
    PTP_TIMER second = CreateThreadpoolTimer(count_timer, &runs, nullptr);
    EXPECT_EQ(timer_threads(), 1u);  // one thread serves every timer
    CloseThreadpoolTimer(first);
    CloseThreadpoolTimer(second);
    EXPECT_TRUE(eventually([] { return timer_threads() == 0; }));
    EXPECT_EQ(heap_blocks(), blocks);
    // Ending and starting again, in a loop: every timer is served.
    for (int i = 0; i < 200; ++i) {
        PTP_TIMER t = CreateThreadpoolTimer(count_timer, &runs, nullptr);
        ASSERT_NE(t, nullptr);
        FILETIME soon = relative(0ms);
        SetThreadpoolTimer(t, &soon, 0, 0);
        WaitForThreadpoolTimerCallbacks(t, FALSE);
        CloseThreadpoolTimer(t);
        ASSERT_LE(timer_threads(), 1u);
    }
    EXPECT_TRUE(eventually([&] { return runs.load() == 200 && timer_threads() == 0; }));
    EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(TimerThreadsTest, TimerThreadThatCannotStart) {
    ASSERT_TRUE(eventually([] { return timer_threads() == 0; }));
    std::atomic<int> runs{0};
    velmora_control_fail_thread_creation(0, 1, ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(CreateThreadpoolTimer(count_timer, &runs, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(timer_threads(), 0u);
}

TEST_F(TimerThreadsTest, WaitThreadEndsWithItsWait) {
    const std::size_t blocks = heap_blocks();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> runs{0};
    PTP_WAIT wait = CreateThreadpoolWait(count_wait, &runs, nullptr);
    EXPECT_EQ(wait_threads(wait), 1u);
    SetThreadpoolWait(wait, event, nullptr);
    CloseThreadpoolWait(wait);
    EXPECT_TRUE(eventually([&] { return wait_threads(wait) == 0; }));
    // A registered wait unregistered with INVALID_HANDLE_VALUE has ended its thread.
    HANDLE registered = nullptr;
    ASSERT_TRUE(RegisterWaitForSingleObject(&registered, event, ignore_wait, nullptr, INFINITE, 0));
    EXPECT_EQ(wait_threads(registered), 1u);
    SetEvent(event);
    ASSERT_TRUE(UnregisterWaitEx(registered, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(eventually([&] { return wait_threads(registered) == 0; }));
    kernel32::CloseHandle(event);
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace velmora::test
