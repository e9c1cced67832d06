// Condition-variable sleeps and address waits: time-outs are failures with 1460.
#include "sync_fixture.h"

#include <atomic>
#include <thread>

#include "base/native.h"

namespace velmora::test {
namespace {

using Sleeps = SyncTest;

TEST_F(Sleeps, TimeOutsFailWithErrorTimeout) {
    CONDITION_VARIABLE cv{};
    SRWLOCK lock{};
    RTL_CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionEx(&cs, 0, 0));
    RtlAcquireSRWLockExclusive(&lock);
    EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    RtlReleaseSRWLockExclusive(&lock);
    RtlAcquireSRWLockShared(&lock);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 0, CONDITION_VARIABLE_LOCKMODE_SHARED));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    RtlReleaseSRWLockShared(&lock);
    RtlEnterCriticalSection(&cs);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 10));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    RtlLeaveCriticalSection(&cs);

    std::uint32_t word = 7, same = 7, other = 8;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(WaitOnAddress(&word, &same, 4, 10));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(WaitOnAddress(&word, &other, 4, 10));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(WaitOnAddress(&word, &same, 5, 10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    RtlDeleteCriticalSection(&cs);
}

TEST_F(Sleeps, WakesEndTheSleeps) {
    CONDITION_VARIABLE cv{};
    SRWLOCK lock{};
    bool ready = false;
    std::thread waker([&] {
        RtlAcquireSRWLockExclusive(&lock);
        ready = true;
        RtlReleaseSRWLockExclusive(&lock);
        RtlWakeConditionVariable(&cv);
    });
    RtlAcquireSRWLockExclusive(&lock);
    while (!ready) ASSERT_TRUE(SleepConditionVariableSRW(&cv, &lock, INFINITE, 0));
    RtlReleaseSRWLockExclusive(&lock);
    waker.join();

    std::atomic<std::uint32_t> word{0};
    std::uint32_t zero = 0;
    std::thread setter([&] {
        word = 1;
        RtlWakeAddressAll(&word);
    });
    while (word.load() == 0) WaitOnAddress(&word, &zero, 4, INFINITE);
    setter.join();
}

}  // namespace
}  // namespace velmora::test
