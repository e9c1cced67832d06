// Condition-variable sleeps and address waits: time-outs are failures with 1460.
#include "sync_fixture.h"

#include <atomic>
#include <thread>

#include "base/native.h"

namespace velmora::test {
namespace {

using Sleeps = SyncTest;

// A sleep must start with the lock held in the mode its flags name, and it comes back holding the
// lock even after a time-out. That is why each block releases exactly once after its failed call.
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
    // The previous call left ERROR_TIMEOUT behind, so without the sentinel a sleep that set no
    // error would still pass.
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 0, CONDITION_VARIABLE_LOCKMODE_SHARED));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    RtlReleaseSRWLockShared(&lock);
    RtlEnterCriticalSection(&cs);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 10));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    RtlLeaveCriticalSection(&cs);

    // The wait blocks only while the word equals the compare value. With same at 7 it runs the
    // full 10 ms and fails; with other at 8 the values already differ, so it returns TRUE at once
    // and leaves the last error alone.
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

// The condition-variable sleeps record the failing status too; an address
// wait leaves the thread's last status alone.
TEST_F(Sleeps, WhichFailuresRecordTheStatus) {
    CONDITION_VARIABLE cv{};
    // Static, because the table holds plain function pointers and only lambdas without captures
    // convert to those.
    static SRWLOCK lock{};
    static std::uint32_t word = 7, same = 7;
    struct Case {
        const char* what;
        BOOL (*call)(CONDITION_VARIABLE* cv);
        DWORD error;
        bool records;  // the last status is the failing one
    } cases[] = {
        {"srw time-out",
         [](CONDITION_VARIABLE* v) {
             RtlAcquireSRWLockExclusive(&lock);
             const BOOL r = SleepConditionVariableSRW(v, &lock, 0, 0);
             RtlReleaseSRWLockExclusive(&lock);
             return r;
         },
         ERROR_TIMEOUT, true},
        {"srw bad flags", [](CONDITION_VARIABLE* v) { return SleepConditionVariableSRW(v, &lock, 0, 2); },
         ERROR_INVALID_PARAMETER, true},
        {"address time-out", [](CONDITION_VARIABLE*) { return WaitOnAddress(&word, &same, 4, 0); }, ERROR_TIMEOUT,
         false},
        {"address bad size", [](CONDITION_VARIABLE*) { return WaitOnAddress(&word, &same, 3, 0); },
         ERROR_INVALID_PARAMETER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        mark_last_status();
        EXPECT_FALSE(c.call(&cv));
        EXPECT_EQ(GetLastError(), c.error);
        // A last status still equal to the sentinel means that the call recorded nothing. The
        // address time-out must therefore give 1460 and keep the sentinel.
        EXPECT_EQ(last_status() != STATUS_SENTINEL, c.records);
        if (c.error == ERROR_TIMEOUT && c.records) {
            EXPECT_EQ(last_status(), STATUS_TIMEOUT);
        }
    }
}

TEST_F(Sleeps, WakesEndTheSleeps) {
    CONDITION_VARIABLE cv{};
    SRWLOCK lock{};
    // Written and read only under the lock. If the waker runs first, its wake finds no sleeper,
    // but ready is then already true and the loop never sleeps.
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
        // The store has to precede the wake: a waiter that arrives late finds 1 instead of 0 and
        // returns without needing the wake.
        word = 1;
        RtlWakeAddressAll(&word);
    });
    while (word.load() == 0) WaitOnAddress(&word, &zero, 4, INFINITE);
    setter.join();
}

}  // namespace
}  // namespace velmora::test
