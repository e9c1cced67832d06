// Thread pool timers: the set step's result and its cases, and when callbacks
// start. Times are lower bounds with generous upper bounds, so a loaded machine
// makes no case fail and a wrong clock makes one.
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/native.h"
#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Callback start times of one timer.
struct timeline {
    std::mutex m;
    std::vector<Clock::time_point> starts;
    std::size_t count() {
        std::lock_guard lock(m);
        return starts.size();
    }
};
void CALLBACK record_start(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* t = static_cast<timeline*>(context);
    std::lock_guard lock(t->m);
    t->starts.push_back(Clock::now());
}

void CALLBACK gate_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) { static_cast<gate*>(context)->enter(); }

using TimerTest = PoolTest;

TEST_F(TimerTest, SetResultIsWhetherThePreviousSetHadADueTime) {
    timeline t;
    PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
    ASSERT_NE(timer, nullptr);
    FILETIME later = relative(1h);
    EXPECT_FALSE(SetThreadpoolTimerEx(timer, &later, 0, 0));
    EXPECT_TRUE(SetThreadpoolTimerEx(timer, &later, 0, 0));
    EXPECT_TRUE(SetThreadpoolTimerEx(timer, nullptr, 0, 0));  // disarms
    EXPECT_FALSE(SetThreadpoolTimerEx(timer, nullptr, 0, 0));
    // A due time counts even after it has fired.
    FILETIME now = relative(0ms);
    EXPECT_FALSE(SetThreadpoolTimerEx(timer, &now, 0, 0));
    ASSERT_TRUE(eventually([&] { return t.count() == 1; }));
    EXPECT_TRUE(SetThreadpoolTimerEx(timer, nullptr, 0, 0));
    WaitForThreadpoolTimerCallbacks(timer, FALSE);
    CloseThreadpoolTimer(timer);
    EXPECT_EQ(t.count(), 1u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(TimerTest, DisarmedTimerNeverFires) {
    timeline t;
    PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
    FILETIME soon = relative(30ms);
    SetThreadpoolTimer(timer, &soon, 10, 0);
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    std::this_thread::sleep_for(80ms);
    WaitForThreadpoolTimerCallbacks(timer, FALSE);
    EXPECT_EQ(t.count(), 0u);
    CloseThreadpoolTimer(timer);
}

TEST_F(TimerTest, ZeroDueTimeQueuesOneCallbackAtOnce) {
    timeline t;
    PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
    FILETIME now = relative(0ms);
    SetThreadpoolTimer(timer, &now, 0, 0);
    ASSERT_TRUE(eventually([&] { return t.count() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.count(), 1u);
    CloseThreadpoolTimer(timer);
}

TEST_F(TimerTest, NoCallbackBeforeItsDueTime) {
    struct row {
        const char* name;
        std::chrono::milliseconds due;
        bool absolute;
    };
    const row rows[] = {{"relative", 30ms, false}, {"absolute", 30ms, true}, {"relative, short", 1ms, false}};
    for (const row& r : rows) {
        timeline t;
        PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
        const auto set_at = Clock::now();
        FILETIME due = r.absolute ? absolute(system_now() + r.due.count() * 10000) : relative(r.due);
        SetThreadpoolTimer(timer, &due, 0, 0);
        ASSERT_TRUE(eventually([&] { return t.count() == 1; })) << r.name;
        EXPECT_GE(t.starts[0] - set_at, r.due) << r.name;
        CloseThreadpoolTimer(timer);
    }
}

// The n-th callback of a periodic timer never starts before the first due time
// plus n - 1 periods, however late an earlier one was.
TEST_F(TimerTest, PeriodicCallbacksKeepToTheirKeys) {
    timeline t;
    PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
    const auto set_at = Clock::now();
    FILETIME due = relative(20ms);
    SetThreadpoolTimer(timer, &due, 10, 0);
    ASSERT_TRUE(eventually([&] { return t.count() >= 8; }));
    SetThreadpoolTimer(timer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer, FALSE);
    CloseThreadpoolTimer(timer);
    for (std::size_t n = 0; n < t.starts.size(); ++n) EXPECT_GE(t.starts[n] - set_at, 20ms + n * 10ms) << n;
}

// With no other timer alive, two timers 10 ms apart, the first allowing 50 ms
// of lateness, are served by one wake-up at the second one's due time.
TEST_F(TimerTest, WindowLetsOneWakeUpServeBoth) {
    timeline first, second;
    PTP_TIMER a = CreateThreadpoolTimer(record_start, &first, nullptr);
    PTP_TIMER b = CreateThreadpoolTimer(record_start, &second, nullptr);
    const auto set_at = Clock::now();
    FILETIME due_a = relative(40ms), due_b = relative(50ms);
    SetThreadpoolTimer(a, &due_a, 0, 50);
    SetThreadpoolTimer(b, &due_b, 0, 0);
    ASSERT_TRUE(eventually([&] { return first.count() == 1 && second.count() == 1; }));
    EXPECT_GE(first.starts[0] - set_at, 50ms);
    EXPECT_GE(second.starts[0] - set_at, 50ms);
    CloseThreadpoolTimer(a);
    CloseThreadpoolTimer(b);
}

// The absolute list is looked at again at least once a second.
TEST_F(TimerTest, AbsoluteTimerFollowsAStepOfTheSystemClock) {
    timeline t;
    PTP_TIMER timer = CreateThreadpoolTimer(record_start, &t, nullptr);
    const LONGLONG hour = 36000000000LL;
    FILETIME due = absolute(system_now() + hour);
    SetThreadpoolTimer(timer, &due, 0, 0);
    std::this_thread::sleep_for(50ms);  // the timer thread sleeps its second
    const auto stepped_at = Clock::now();
    velmora_control_set_system_time_offset(hour);
    ASSERT_TRUE(eventually([&] { return t.count() == 1; }, 10s));
    EXPECT_LE(t.starts[0] - stepped_at, 3s);
    CloseThreadpoolTimer(timer);
}

TEST_F(TimerTest, ClosedTimerIgnoresSets) {
    timeline t;
    gate g;
    // A running callback keeps the closed timer alive.
    PTP_TIMER timer = CreateThreadpoolTimer(gate_timer, &g, nullptr);
    FILETIME now = relative(0ms);
    SetThreadpoolTimer(timer, &now, 0, 0);
    ASSERT_TRUE(g.wait_entered(1));
    CloseThreadpoolTimer(timer);
    EXPECT_FALSE(SetThreadpoolTimerEx(timer, &now, 0, 0));
    g.release();
    ASSERT_TRUE(g.wait_left(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g.count_entered(), 1);
}

TEST_F(TimerTest, CreationChecks) {
    timeline t;
    EXPECT_EQ(CreateThreadpoolTimer(nullptr, &t, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    TP_CALLBACK_ENVIRON e = environment_for(nullptr);
    e.Version = 2;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(CreateThreadpoolTimer(record_start, &t, &e), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    PTP_TIMER timer = nullptr;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(ZorvindTpAllocTimer(&timer, record_start, &t, &e), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(ZorvindTpAllocTimer(&timer, record_start, &t, nullptr), 0);
    ASSERT_NE(timer, nullptr);
    CloseThreadpoolTimer(timer);
}

}  // namespace
}  // namespace velmora::test
