// WaitForMultipleObjects(Ex), SignalObjectAndWait, the sleeps and NtDelayExecution.
#include "sync_fixture.h"

#include <chrono>
#include <limits>
#include <thread>

#include "base/native.h"
#include "base/teb.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Waits = SyncTest;

// The limits on the count are 1 and 64. The event is set throughout, so a call that got as far as
// waiting would return WAIT_OBJECT_0; WAIT_FAILED shows that the count alone decided.
TEST_F(Waits, CountsAboveSixtyFourFailWithoutWaiting) {
    // Manual reset keeps it set, so each successful wait leaves it ready for the next.
    HANDLE e = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE many[65];
    // One handle can fill the array because these waits are for any object. A wait for all refuses
    // duplicates, as the table in ResultsPassThroughBelowTheErrorRange shows.
    for (HANDLE& h : many) h = e;
    EXPECT_EQ(WaitForMultipleObjectsEx(65, many, FALSE, INFINITE, FALSE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Clears the error of the refused call; the two successful waits after it must leave the
    // sentinel in place.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(WaitForMultipleObjectsEx(64, many, FALSE, INFINITE, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(64, many, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The count is checked before the array pointer. Counts 0 and 65 give ERROR_INVALID_PARAMETER even
// with a null array, and only the legal counts 1 and 64 get as far as ERROR_NOACCESS.
TEST_F(Waits, MissingArraysAreRefusedUnread) {
    struct Case {
        DWORD count;
        DWORD error;
    } cases[] = {
        {1, ERROR_NOACCESS},
        {64, ERROR_NOACCESS},
        {0, ERROR_INVALID_PARAMETER},
        {65, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(WaitForMultipleObjectsEx(c.count, nullptr, FALSE, 0, FALSE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Waits, ResultsPassThroughBelowTheErrorRange) {
    HANDLE off = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE on = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
    // The thread takes the mutex and ends without releasing it. Joining at once makes sure it is
    // abandoned before the table is run.
    std::thread([&] { WaitForMultipleObjects(1, &mutex, FALSE, 0); }).join();  // abandoned
    struct Case {
        const char* what;
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD ms;
        // Successful and abandoned results carry the position of the handle: {off, on} gives
        // WAIT_OBJECT_0 + 1 and {off, mutex} gives WAIT_ABANDONED_0 + 1. Only WAIT_FAILED comes
        // with a last error; a time-out keeps the sentinel.
        DWORD result, error;
    } cases[] = {
        {"any: the signalled one's index", {off, on}, FALSE, 0, WAIT_OBJECT_0 + 1, UNTOUCHED},
        {"all: one unsignalled times out", {off, on}, TRUE, 10, WAIT_TIMEOUT, UNTOUCHED},
        {"all: one handle twice", {on, on}, TRUE, 0, WAIT_FAILED, ERROR_INVALID_PARAMETER},
        {"abandoned mutex", {off, mutex}, FALSE, 0, WAIT_ABANDONED_0 + 1, UNTOUCHED},
        {"unknown handle", {off, handle_of(0x7FFFFF0)}, FALSE, 0, WAIT_FAILED, ERROR_INVALID_HANDLE},
        {"sign-extended standard handle", {handle_of(static_cast<ULONG_PTR>(-11))}, FALSE, 0, WAIT_FAILED,
         ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(WaitForMultipleObjects(DWORD(c.handles.size()), c.handles.data(), c.all, c.ms), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The abandoned row made this thread the owner, so this release must succeed.
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// Only the zero-extended 32-bit forms of -10, -11 and -12 stand for the
// standard handles; their sign-extended forms and neighbours are passed on.
TEST_F(Waits, StandardHandleValues) {
    process_parameters_restorer p;
    // The three events are set and manual-reset, so a value that is replaced by one of them
    // succeeds at once, however often it is used. A value that is passed on names no object and
    // fails.
    p->StandardInput = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    p->StandardOutput = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    p->StandardError = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    struct Case {
        // 0xFFFFFFF6 is 2^32 - 10, the zero-extended form of -10. The cast of -10 to a 64-bit
        // ULONG_PTR gives 0xFFFFFFFFFFFFFFF6 instead, which must fail.
        ULONG_PTR value;
        DWORD result;
    } cases[] = {
        {0xFFFFFFF6, WAIT_OBJECT_0},
        {0xFFFFFFF5, WAIT_OBJECT_0},
        {0xFFFFFFF4, WAIT_OBJECT_0},
        {0xFFFFFFF3, WAIT_FAILED},
        {0xFFFFFFF7, WAIT_FAILED},
        {static_cast<ULONG_PTR>(-10), WAIT_FAILED},
        {static_cast<ULONG_PTR>(-11), WAIT_FAILED},
        {static_cast<ULONG_PTR>(-12), WAIT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << std::hex << c.value);
        SetLastError(UNTOUCHED);
        HANDLE h = handle_of(c.value);
        EXPECT_EQ(WaitForMultipleObjects(1, &h, FALSE, 0), c.result);
        EXPECT_EQ(GetLastError(), c.result == WAIT_FAILED ? ERROR_INVALID_HANDLE : UNTOUCHED);
    }
    // Each position of the array is replaced on its own.
    HANDLE off = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Only the middle entry can end the wait, as both its neighbours are reset. The result
    // WAIT_OBJECT_0 + 1 shows that the replacement kept its position.
    HANDLE mixed[3] = {off, handle_of(0xFFFFFFF4), off};
    EXPECT_EQ(WaitForMultipleObjects(3, mixed, FALSE, 0), WAIT_OBJECT_0 + 1);
}

// Every millisecond time-out other than INFINITE is relative: m * -10000 with
// m unsigned, so the largest ones still wait rather than end at once.
TEST_F(Waits, LongTimeOutsWait) {
    struct Case {
        const char* what;
        DWORD (*wait)(HANDLE event, DWORD ms);
        DWORD signalled;
    } cases[] = {
        {"multiple", [](HANDLE e, DWORD ms) { return WaitForMultipleObjectsEx(1, &e, FALSE, ms, FALSE); },
         WAIT_OBJECT_0},
        {"signal and wait",
         [](HANDLE e, DWORD ms) {
             // Exists only to be the object signalled. It is closed here because a lambda without
             // captures cannot reach the fixture's keep.
             HANDLE spare = CreateEventW(nullptr, FALSE, FALSE, nullptr);
             const DWORD r = SignalObjectAndWait(spare, e, ms, FALSE);
             kernel32::CloseHandle(spare);
             return r;
         },
         WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The values lie on both sides of the signed limit. Read as signed, 0xFFFFFFFE would be -2
        // and -2 * -10000 = 20000, a positive and so absolute time long past, and the wait would
        // end at once with WAIT_TIMEOUT.
        for (DWORD ms : {0x80000000u, 0xFFFFFFFEu, 0x7FFFFFFFu}) {
            HANDLE e = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            // The event stays reset for about 30 ms, so a wait that ends early is seen as a
            // time-out, while a correct one ends with the signal.
            std::thread setter([e] {
                std::this_thread::sleep_for(30ms);
                SetEvent(e);
            });
            EXPECT_EQ(c.wait(e, ms), c.signalled) << "time-out " << std::hex << ms;
            // A std::thread must be joined before it is destroyed at the end of each round.
            setter.join();
        }
    }
    // The native single wait takes the interval as given: the extremes of
    // either sign are "not for centuries", not "now".
    for (LONGLONG interval : {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()}) {
        HANDLE e = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread setter([e] {
            std::this_thread::sleep_for(30ms);
            SetEvent(e);
        });
        LARGE_INTEGER timeout;
        // A negative interval is relative and a positive one absolute. The minimum has no positive
        // counterpart in a LONGLONG, so turning it into a duration by plain negation would
        // overflow.
        timeout.QuadPart = interval;
        EXPECT_EQ(NtWaitForSingleObject(e, FALSE, &timeout), STATUS_WAIT_0) << interval;
        setter.join();
    }
}

// The argument carries the address of the caller's counter. The tests queue the APC to their own
// thread, so it runs inside one of that thread's alertable waits and the plain increment needs no
// lock. The counter has to outlive the APC, so each test drains what it queued before returning.
void WINAPI note_apc(ULONG_PTR data) { *reinterpret_cast<int*>(data) += 1; }

TEST_F(Waits, AlertableWaitsRunApcs) {
    int runs = 0;
    HANDLE off = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(kernel32::QueueUserAPC(note_apc, kernel32::GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&runs)));
    // A wait that is not alertable times out and leaves the APC queued for the next call.
    EXPECT_EQ(WaitForMultipleObjectsEx(1, &off, FALSE, 0, FALSE), WAIT_TIMEOUT);
    EXPECT_EQ(runs, 0);
    // Nothing sets this event, so only the pending APC can end the infinite wait.
    EXPECT_EQ(WaitForMultipleObjectsEx(1, &off, FALSE, INFINITE, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(kernel32::QueueUserAPC(note_apc, kernel32::GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&runs)));
    // The call sets the very event it then waits on, yet the expected result is the APC's: a
    // pending APC is delivered ahead of an object that is already signalled.
    EXPECT_EQ(SignalObjectAndWait(off, off, INFINITE, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(runs, 2);
}

// The rows depend on their order. b starts set and resets automatically: the first row uses it up,
// so the second times out after 10 ms. In the mutex and semaphore rows the signalling half fails,
// and its error is the result; had they gone on to wait on b, they would have timed out.
TEST_F(Waits, SignalObjectAndWait) {
    HANDLE a = keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE b = keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
    // Already at its maximum of 1, so any release is one too many.
    HANDLE full = keep(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    struct Case {
        const char* what;
        HANDLE signal, wait;
        DWORD ms, result, error;
    } cases[] = {
        {"signals and takes a set event", a, b, 0, WAIT_OBJECT_0, UNTOUCHED},
        {"times out on a reset event", a, b, 10, WAIT_TIMEOUT, UNTOUCHED},
        {"mutex not owned", mutex, b, 0, WAIT_FAILED, ERROR_NOT_OWNER},
        {"semaphore at its maximum", full, b, 0, WAIT_FAILED, ERROR_TOO_MANY_POSTS},
        {"unknown handle to wait on", a, handle_of(0x7FFFFF0), 0, WAIT_FAILED, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(SignalObjectAndWait(c.signal, c.wait, c.ms, FALSE), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The first case signalled a: it is set now.
    EXPECT_EQ(WaitForMultipleObjects(1, &a, FALSE, 0), WAIT_OBJECT_0);
}

TEST_F(Waits, SleepsKeepTheLastError) {
    int runs = 0;
    // A value of the test's own, which every call below must preserve, including the one that runs
    // an APC.
    SetLastError(1234);
    auto start = Clock::now();
    Sleep(20);
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
    ASSERT_TRUE(kernel32::QueueUserAPC(note_apc, kernel32::GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&runs)));
    // Not alertable, so the APC stays queued; the next SleepEx delivers it although its time is 0.
    EXPECT_EQ(SleepEx(0, FALSE), 0u);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_FALSE(SwitchToThread());
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(Waits, NativeDelayAndSingleWait) {
    LARGE_INTEGER interval;
    // Native intervals count 100 ns units and are relative when negative: -200000 is 20 ms from
    // now.
    interval.QuadPart = -20 * 10000;
    auto start = Clock::now();
    EXPECT_EQ(NtDelayExecution(FALSE, &interval), STATUS_SUCCESS);
    EXPECT_GE(Clock::now() - start, 20ms);
    interval.QuadPart = 0;
    EXPECT_EQ(NtDelayExecution(TRUE, &interval), STATUS_SUCCESS);
    // Only the time-out becomes success: an APC ends an alertable delay with its status.
    int runs = 0;
    ASSERT_TRUE(kernel32::QueueUserAPC(note_apc, kernel32::GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&runs)));
    EXPECT_EQ(NtDelayExecution(FALSE, &interval), STATUS_SUCCESS);
    EXPECT_EQ(runs, 0);
    // Without an interval the delay has no end of its own. It returns only because the APC queued
    // above is still pending, left there by the delay that was not alertable.
    EXPECT_EQ(NtDelayExecution(TRUE, nullptr), STATUS_USER_APC);
    EXPECT_EQ(runs, 1);
    HANDLE e = keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    SetLastError(UNTOUCHED);
    // The first wait takes the auto-reset event, so the second finds it reset and times out at
    // once under the zero interval.
    EXPECT_EQ(NtWaitForSingleObject(e, FALSE, &interval), STATUS_WAIT_0);
    EXPECT_EQ(NtWaitForSingleObject(e, FALSE, &interval), STATUS_TIMEOUT);
    EXPECT_EQ(NtWaitForSingleObject(handle_of(0x7FFFFF0), FALSE, &interval), STATUS_INVALID_HANDLE);
    // The native calls report through their return value alone; even the invalid handle leaves the
    // last error untouched.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

}  // namespace
}  // namespace velmora::test
