// Thread pool waits: the set request's result, time-outs of zero and none,
// what a signal queues, and creation without the host's wait service.
#include <velmora/sync.h>
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "host/services.h"
#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

struct results {
    std::mutex m;
    std::vector<TP_WAIT_RESULT> seen;
    std::size_t count() {
        std::lock_guard lock(m);
        return seen.size();
    }
};
void CALLBACK record_result(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT result) {
    auto* r = static_cast<results*>(context);
    std::lock_guard lock(r->m);
    r->seen.push_back(result);
}

using WaitTest = EventTest;

TEST_F(WaitTest, SignalQueuesOneCallbackAndConsumesTheWait) {
    results r;
    PTP_WAIT wait = CreateThreadpoolWait(record_result, &r, nullptr);
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(SetThreadpoolWaitEx(wait, event, nullptr, nullptr));  // nothing was armed
    SetEvent(event);
    ASSERT_TRUE(eventually([&] { return r.count() == 1; }));
    // Consumed: a second signal queues nothing until the wait is set again.
    SetEvent(event);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.count(), 1u);
    EXPECT_FALSE(SetThreadpoolWaitEx(wait, event, nullptr, nullptr));  // it had fired
    ASSERT_TRUE(eventually([&] { return r.count() == 2; }));  // the signal still there
    EXPECT_EQ(r.seen, (std::vector<TP_WAIT_RESULT>{WAIT_OBJECT_0, WAIT_OBJECT_0}));
    WaitForThreadpoolWaitCallbacks(wait, FALSE);
    CloseThreadpoolWait(wait);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(WaitTest, SettingAnArmedWaitReplacesIt) {
    results r;
    PTP_WAIT wait = CreateThreadpoolWait(record_result, &r, nullptr);
    FILETIME later = relative(1h);
    EXPECT_FALSE(SetThreadpoolWaitEx(wait, event, &later, nullptr));
    EXPECT_TRUE(SetThreadpoolWaitEx(wait, event, nullptr, nullptr));
    EXPECT_TRUE(SetThreadpoolWaitEx(wait, nullptr, nullptr, nullptr));  // disarmed
    SetEvent(event);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.count(), 0u);
    CloseThreadpoolWait(wait);
}

TEST_F(WaitTest, TimeOuts) {
    results r;
    PTP_WAIT wait = CreateThreadpoolWait(record_result, &r, nullptr);
    // Zero: WAIT_TIMEOUT at once, without looking at the handle.
    SetEvent(event);
    FILETIME zero = relative(0ms);
    SetThreadpoolWait(wait, event, &zero);
    ASSERT_TRUE(eventually([&] { return r.count() == 1; }));
    EXPECT_EQ(r.seen[0], WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // the signal was left alone
    // Relative: never early.
    const auto set_at = std::chrono::steady_clock::now();
    FILETIME soon = relative(30ms);
    SetThreadpoolWait(wait, event, &soon);
    ASSERT_TRUE(eventually([&] { return r.count() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - set_at, 30ms);
    EXPECT_EQ(r.seen[1], WAIT_TIMEOUT);
    // None: only the signal ends it.
    SetThreadpoolWait(wait, event, nullptr);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.count(), 2u);
    SetEvent(event);
    ASSERT_TRUE(eventually([&] { return r.count() == 3; }));
    EXPECT_EQ(r.seen[2], WAIT_OBJECT_0);
    WaitForThreadpoolWaitCallbacks(wait, FALSE);
    CloseThreadpoolWait(wait);
}

TEST_F(WaitTest, CreationChecks) {
    results r;
    EXPECT_EQ(CreateThreadpoolWait(nullptr, &r, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Without the host's wait service (its probe fails).
    velmora_control_force_host_result(host::SERVICE_THREAD_POOL_WAIT, 0xC00000BB, 1);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(CreateThreadpoolWait(record_result, &r, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    velmora_control_force_host_result(host::SERVICE_THREAD_POOL_WAIT, 0xC00000BB, 1);
    PTP_WAIT wait = nullptr;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(ZorvindTpAllocWait(&wait, record_result, &r, nullptr), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The wait thread cannot start.
    const std::size_t blocks = heap_blocks();
    velmora_control_fail_thread_creation(0, 1, ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(CreateThreadpoolWait(record_result, &r, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(heap_blocks(), blocks);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetThreadpoolWaitEx(reinterpret_cast<PTP_WAIT>(&r), event, nullptr, &r));  // reserved must be null
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A forced answer other than 0, 1 and 0x102 ends the wait without a callback.
TEST_F(WaitTest, OtherHostAnswersConsumeTheWait) {
    results r;
    PTP_WAIT wait = CreateThreadpoolWait(record_result, &r, nullptr);
    FILETIME soon = relative(20ms);
    velmora_control_force_host_result(host::SERVICE_THREAD_POOL_WAIT, 0xC0000008, 1);
    SetThreadpoolWait(wait, event, &soon);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_FALSE(SetThreadpoolWaitEx(wait, nullptr, nullptr, nullptr));  // nothing left armed
    CloseThreadpoolWait(wait);
}

}  // namespace
}  // namespace velmora::test
