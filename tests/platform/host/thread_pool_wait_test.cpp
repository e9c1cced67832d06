// Host service 0x8F: the probe, and the wait on the wake event and a handle
// through the wait engine, with each kind of time-out, what it takes from the
// handle, and what closed handles and abandoned mutexes answer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "platform/control.h"

namespace {

namespace gateway = velmora::host;
using gateway::thread_pool_wait_block;
using Clock = std::chrono::steady_clock;

constexpr ACCESS_MASK ALL = 0x1F0003;

HANDLE make_event(bool manual, bool set) {
    HANDLE h = nullptr;
    EXPECT_EQ(NtCreateEvent(&h, ALL, nullptr, manual ? NotificationEvent : SynchronizationEvent, set), 0);
    return h;
}

DWORD wait(HANDLE wake, HANDLE handle, LONGLONG timeout) {
    thread_pool_wait_block block{};
    block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
    block.timeout = timeout;
    return gateway::call(gateway::SERVICE_THREAD_POOL_WAIT, reinterpret_cast<ULONG_PTR>(wake) & 0xFFFFFFFF, &block);
}

NTSTATUS poll(HANDLE handle) {
    LARGE_INTEGER zero{};
    return NtWaitForMultipleObjects(1, &handle, WaitAny, FALSE, &zero);
}

// Whether the manual- or auto-reset event `handle` is signalled now (an
// auto-reset one loses its signal to the look).
bool signalled(HANDLE handle) { return poll(handle) == STATUS_WAIT_0; }

class ThreadPoolWait : public ::testing::Test {
protected:
    HANDLE wake = make_event(false, false);
    void TearDown() override { NtClose(wake); }
};

TEST_F(ThreadPoolWait, ProbeAnswersZero) {
    EXPECT_EQ(gateway::call(gateway::SERVICE_THREAD_POOL_WAIT, gateway::THREAD_POOL_WAIT_PROBE, nullptr), 0u);
}

TEST_F(ThreadPoolWait, AnswersByWhatEndedTheWait) {
    HANDLE event = make_event(false, false);
    // A zero time-out without a handle answers at once.
    const auto start = Clock::now();
    EXPECT_EQ(wait(wake, nullptr, 0), gateway::THREAD_POOL_WAIT_TIMED_OUT);
    // A relative time-out runs out (never early); an absolute one in the past at once.
    EXPECT_EQ(wait(wake, event, -200000), gateway::THREAD_POOL_WAIT_TIMED_OUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    EXPECT_EQ(wait(wake, event, now.QuadPart - 1), gateway::THREAD_POOL_WAIT_TIMED_OUT);
    // The handle's signal, taken as every wait takes it: the auto-reset event is reset.
    NtSetEvent(event, nullptr);
    EXPECT_EQ(wait(wake, event, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_SIGNALLED);
    EXPECT_FALSE(signalled(event));
    // The wake event comes first, also when the handle is signalled too.
    NtSetEvent(event, nullptr);
    NtSetEvent(wake, nullptr);
    EXPECT_EQ(wait(wake, event, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_WOKEN);
    EXPECT_TRUE(signalled(event));
    NtClose(event);
}

TEST_F(ThreadPoolWait, WakeEventEndsAWaitWithoutAHandle) {
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        NtSetEvent(wake, nullptr);
    });
    EXPECT_EQ(wait(wake, nullptr, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_WOKEN);
    setter.join();
}

TEST_F(ThreadPoolWait, SemaphoreAndMutexAreTaken) {
    HANDLE semaphore = nullptr;
    ASSERT_EQ(NtCreateSemaphore(&semaphore, ALL, nullptr, 2, 2), 0);
    EXPECT_EQ(wait(wake, semaphore, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_SIGNALLED);
    EXPECT_EQ(wait(wake, semaphore, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_SIGNALLED);
    EXPECT_EQ(wait(wake, semaphore, 0), gateway::THREAD_POOL_WAIT_TIMED_OUT);
    HANDLE mutex = nullptr;
    ASSERT_EQ(NtCreateMutant(&mutex, ALL, nullptr, FALSE), 0);
    EXPECT_EQ(wait(wake, mutex, gateway::THREAD_POOL_WAIT_FOREVER), gateway::THREAD_POOL_WAIT_SIGNALLED);
    EXPECT_EQ(NtReleaseMutant(mutex, nullptr), 0);  // the waiting thread owned it
    NtClose(semaphore);
    NtClose(mutex);
}

// Anything else is the wait engine's own status, which the thread pool takes as
// the end of the wait without a callback.
TEST_F(ThreadPoolWait, ClosedHandlesAndAbandonedMutexes) {
    HANDLE event = make_event(true, true);
    NtClose(event);
    EXPECT_EQ(wait(wake, event, gateway::THREAD_POOL_WAIT_FOREVER), static_cast<DWORD>(STATUS_INVALID_HANDLE));
    HANDLE mutex = nullptr;
    ASSERT_EQ(NtCreateMutant(&mutex, ALL, nullptr, FALSE), 0);
    std::thread owner([&] { EXPECT_EQ(poll(mutex), STATUS_WAIT_0); });  // ends owning it
    owner.join();
    EXPECT_EQ(wait(wake, mutex, gateway::THREAD_POOL_WAIT_FOREVER), static_cast<DWORD>(STATUS_ABANDONED_WAIT_0 + 1));
    EXPECT_EQ(NtReleaseMutant(mutex, nullptr), 0);  // now this thread's
    NtClose(mutex);
}

// Absolute time-outs follow the system time the control API steps.
TEST_F(ThreadPoolWait, AbsoluteTimeOutFollowsTheSystemTime) {
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    const LONGLONG hour = 36000000000LL;
    velmora_control_set_system_time_offset(hour);
    HANDLE event = make_event(false, false);
    // Half an hour from the unstepped time is in the past of the stepped clock.
    // Should the step be missed, the wake event ends the wait after 10 s.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) NtSetEvent(wake, nullptr);
    });
    EXPECT_EQ(wait(wake, event, now.QuadPart + hour / 2), gateway::THREAD_POOL_WAIT_TIMED_OUT);
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    velmora_control_set_system_time_offset(0);
    NtClose(event);
}

}  // namespace
