// Waitable timers through the host's timer service.
#include "sync_fixture.h"

#include <chrono>
#include <limits>
#include <thread>

#include <time.h>

#include "base/native.h"
#include "host/services.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Timers = SyncTest;

// Due times count 100 ns units, and a negative value is relative to now: 30 ms becomes -300000.
// Positive values are absolute system times, which the tests build themselves.
LARGE_INTEGER relative_ms(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

// Only its address is used, as a non-null routine for SetWaitableTimer to refuse.
void WINAPI completion(LPVOID, DWORD, DWORD) {}

TEST_F(Timers, CreateChecksFlagsAndDescriptors) {
    // The descriptor pointer is not null but points at nothing readable. The expected error must
    // come from its presence alone, as following it would fault.
    SECURITY_ATTRIBUTES with_descriptor{sizeof(SECURITY_ATTRIBUTES), reinterpret_cast<PVOID>(0x10), FALSE};
    struct Case {
        const SECURITY_ATTRIBUTES* attributes;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {nullptr, 0, 0},
        {nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET, 0},
        {nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, ERROR_NOT_SUPPORTED},
        {nullptr, 3, ERROR_NOT_SUPPORTED},
        {nullptr, 4, ERROR_INVALID_PARAMETER},
        {nullptr, 0x80000000, ERROR_INVALID_PARAMETER},
        {&with_descriptor, 0, ERROR_NOT_SUPPORTED},
        {&with_descriptor, 4, ERROR_INVALID_PARAMETER},  // the flags are checked first
        {&with_descriptor, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.attributes ? ", with attributes" : ""));
        SetLastError(UNTOUCHED);
        // Taken before each call, so that an equal count afterwards proves that a refused creation
        // never reached the host.
        const std::uint64_t calls = velmora_control_host_call_count(host::SERVICE_WAITABLE_TIMER);
        HANDLE h = keep(CreateWaitableTimerExW(const_cast<LPSECURITY_ATTRIBUTES>(c.attributes), nullptr, c.flags,
                                               0x1F0003));
        EXPECT_EQ(h == nullptr, c.error != 0);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != nullptr) {
            // Timer handles must fit in 32 bits, because setting and cancelling refuse wider
            // values, as SetChecksInOrder shows.
            EXPECT_EQ(reinterpret_cast<ULONG_PTR>(h) >> 32, 0u);
        } else {
            EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_WAITABLE_TIMER), calls);  // refused before the host
        }
    }
    // Any nonzero manual-reset argument asks for a manual timer.
    HANDLE manual[] = {keep(CreateWaitableTimerW(nullptr, 2, nullptr)), keep(CreateWaitableTimerA(nullptr, -1, nullptr))};
    // A due time of 0 is an absolute time long past, so the timer fires at once.
    LARGE_INTEGER now{};
    for (HANDLE m : manual) {
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(SetWaitableTimer(m, &now, 0, nullptr, nullptr, FALSE));
        // The first wait allows up to 5 s for the expiry to arrive. The second does not wait at
        // all and succeeds only if the first left the timer signalled, which is what manual reset
        // means.
        EXPECT_EQ(WaitForMultipleObjects(1, &m, FALSE, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForMultipleObjects(1, &m, FALSE, 0), WAIT_OBJECT_0);
    }
    SetLastError(UNTOUCHED);
    EXPECT_EQ(keep(CreateWaitableTimerW(&with_descriptor, TRUE, nullptr)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    HANDLE named = keep(CreateWaitableTimerW(nullptr, FALSE, u"timer-named"));
    EXPECT_EQ(GetLastError(), 0u);
    // The name is still held by the first handle. The call succeeds with a second handle, so only
    // the last error tells an existing timer from a new one.
    HANDLE again = keep(CreateWaitableTimerW(nullptr, TRUE, u"timer-named"));
    EXPECT_NE(named, nullptr);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

// Several rows are wrong in more than one way, and the error reported fixes the order of the
// checks: width of the handle, due time, period, completion routine, and then whether the handle
// is known. The first row breaks the first four rules at once and must report only the handle.
TEST_F(Timers, SetChecksInOrder) {
    HANDLE t = keep(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    LARGE_INTEGER due = relative_ms(10);
    struct Case {
        const char* what;
        // The first row sets bit 32 above the value of t. Cutting it down to 32 bits would reach a
        // real timer, so the width has to be checked on the full value.
        HANDLE timer;
        const LARGE_INTEGER* due;
        LONG period;
        PTIMERAPCROUTINE routine;
        BOOL resume;
        DWORD error;
    } cases[] = {
        {"handle wider than 32 bits", handle_of(ULONG_PTR{1} << 32 | reinterpret_cast<ULONG_PTR>(t)), nullptr, -1,
         completion, FALSE, ERROR_INVALID_HANDLE},
        {"no due time", t, nullptr, 0, completion, FALSE, ERROR_INVALID_PARAMETER},
        {"negative period", t, &due, -1, completion, FALSE, ERROR_INVALID_PARAMETER},
        {"completion routine", t, &due, 0, completion, FALSE, ERROR_NOT_SUPPORTED},
        {"unknown handle", handle_of(0x7FFFFF0), &due, 0, nullptr, FALSE, ERROR_INVALID_HANDLE},
        {"unknown handle with resume", handle_of(0x7FFFFF0), &due, 0, nullptr, TRUE,
         ERROR_INVALID_HANDLE},  // a failure is not "resume"
        {"no due time with resume", t, nullptr, 0, nullptr, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        mark_last_status();
        EXPECT_FALSE(SetWaitableTimer(c.timer, c.due, c.period, c.routine, nullptr, c.resume));
        EXPECT_EQ(GetLastError(), c.error);
        // These failures write only the last error. The event and mutex calls in objects_test.cpp
        // record a last status as well.
        EXPECT_EQ(last_status(), STATUS_SENTINEL);
    }
    SetLastError(UNTOUCHED);
    // A resume request arms the timer and returns TRUE, yet leaves ERROR_NOT_SUPPORTED as the last
    // error. In the rows above, a real failure keeps its own error even with resume set.
    EXPECT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(UNTOUCHED);
    // The tolerable delay of 5 is accepted, and success without resume leaves the last error
    // alone.
    EXPECT_TRUE(SetWaitableTimerEx(t, &due, 0, nullptr, nullptr, nullptr, 5));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(CancelWaitableTimer(handle_of(ULONG_PTR{1} << 32)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE event = keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // A valid handle of another type is refused with the same error as an unknown one.
    EXPECT_FALSE(CancelWaitableTimer(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What the host answers decides the result; the handle is the block's field.
TEST_F(Timers, HostAnswers) {
    HANDLE t = keep(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    LARGE_INTEGER due = relative_ms(10);
    struct Case {
        const char* what;
        NTSTATUS answer;
        // Reduces exports with different return types to one question, so that a single loop can
        // drive them all.
        bool (*call)(HANDLE timer, const LARGE_INTEGER* due);  // true: the export succeeded
        bool succeeds;
        // Expected even where the answer is no NT error. STATUS_OBJECT_NAME_EXISTS is an
        // informational status, yet cancelling fails on it, because only zero counts as success
        // there. For a creation, that status alone yields no handle, so the result is null while
        // the last error still says the name exists.
        DWORD error;
    } cases[] = {
        {"create, existing", STATUS_OBJECT_NAME_EXISTS,
         [](HANDLE, const LARGE_INTEGER*) { return CreateWaitableTimerW(nullptr, FALSE, u"timer-answer") != nullptr; },
         false, ERROR_ALREADY_EXISTS},
        {"create, no memory", STATUS_NO_MEMORY,
         [](HANDLE, const LARGE_INTEGER*) {
             return CreateWaitableTimerExW(nullptr, nullptr, 0, 0x1F0003) != nullptr;
         },
         false, ERROR_NOT_ENOUGH_MEMORY},
        {"set, failing, resume", STATUS_INVALID_HANDLE,
         [](HANDLE h, const LARGE_INTEGER* d) { return SetWaitableTimer(h, d, 0, nullptr, nullptr, TRUE) != FALSE; },
         false, ERROR_INVALID_HANDLE},
        {"cancel, failing", STATUS_NO_MEMORY, [](HANDLE h, const LARGE_INTEGER*) { return CancelWaitableTimer(h) != FALSE; },
         false, ERROR_NOT_ENOUGH_MEMORY},
        {"cancel, not zero", STATUS_OBJECT_NAME_EXISTS,
         [](HANDLE h, const LARGE_INTEGER*) { return CancelWaitableTimer(h) != FALSE; }, false, ERROR_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        mark_last_status();
        // The answer is forced just around the one call under test. It must be gone before the
        // creation after the loop, which needs a real timer from the host.
        velmora_control_force_host_result(host::SERVICE_WAITABLE_TIMER, static_cast<std::uint32_t>(c.answer), 1);
        EXPECT_EQ(c.call(t, &due), c.succeeds);
        velmora_control_force_host_result(host::SERVICE_WAITABLE_TIMER, 0, 0);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(last_status(), STATUS_SENTINEL);
    }
    // Creation always writes the last error: 0 for a new timer.
    SetLastError(UNTOUCHED);
    EXPECT_NE(keep(CreateWaitableTimerExW(nullptr, nullptr, 0, 0x1F0003)), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(Timers, DueTimesResetsAndPeriods) {
    HANDLE automatic = keep(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    HANDLE manual = keep(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_MANUAL_RESET, 0x1F0003));
    LARGE_INTEGER due = relative_ms(30);
    // Read before either timer is armed, so the time measured cannot come out shorter than the
    // delay because of late sampling.
    auto start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(automatic, &due, 0, nullptr, nullptr, FALSE));
    ASSERT_TRUE(SetWaitableTimer(manual, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 0), WAIT_TIMEOUT);
    HANDLE both[2] = {automatic, manual};
    // The wait for both takes the automatic timer and leaves the manual one set, which the two
    // polls after it tell apart.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    // Allows 2 ms less than the 30 asked for, as tolerance between the clocks.
    EXPECT_GE(Clock::now() - start, 28ms);
    EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 0), WAIT_TIMEOUT);  // taken by the wait
    EXPECT_EQ(WaitForMultipleObjects(1, &manual, FALSE, 0), WAIT_OBJECT_0);   // stays signalled

    // Absolute due time in system time.
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    LARGE_INTEGER absolute;
    // 300000 units of 100 ns, so 30 ms after the time just read. The stopwatch starts slightly
    // later than that reading, hence the looser bound of 25 ms below.
    absolute.QuadPart = now.QuadPart + 30 * 10000;
    start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(manual, &absolute, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForMultipleObjects(1, &manual, FALSE, 0), WAIT_TIMEOUT);  // setting resets it
    EXPECT_EQ(WaitForMultipleObjects(1, &manual, FALSE, 5000), WAIT_OBJECT_0);
    EXPECT_GE(Clock::now() - start, 25ms);

    // A periodic timer fires again and again; cancel stops it.
    due = relative_ms(5);
    // First due after 5 ms, then every 10 ms.
    ASSERT_TRUE(SetWaitableTimer(automatic, &due, 10, nullptr, nullptr, FALSE));
    // Each wait resets the automatic timer, so four successes need separate expiries and a
    // one-shot timer would fail the second.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(CancelWaitableTimer(automatic));
    EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 0), WAIT_TIMEOUT);
    // Spans five periods of 10 ms, long enough for a timer that was still running to show itself.
    EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 50), WAIT_TIMEOUT);
    // A due time in the past fires at once.
    absolute.QuadPart = now.QuadPart - 10000000;
    // The due time is 10000000 units, or 1 s, before the earlier reading. It also shows that a
    // cancelled timer can be armed again.
    ASSERT_TRUE(SetWaitableTimer(automatic, &absolute, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForMultipleObjects(1, &automatic, FALSE, 5000), WAIT_OBJECT_0);
}

// Counts the processor time of all threads in the process, so a helper thread that spins is
// noticed even while the caller is blocked.
std::chrono::nanoseconds process_cpu_time() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Due times centuries away stay pending, and the process idles meanwhile
// rather than spinning on a wait that ends at once.
TEST_F(Timers, FarDueTimesWaitQuietly) {
    // The minimum is the longest relative delay and cannot be negated within a LONGLONG; the
    // maximum is the latest absolute time. Neither may wrap round to a time already past.
    constexpr LONGLONG far[] = {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()};
    for (LONGLONG due_value : far) {
        HANDLE t = keep(CreateWaitableTimerW(nullptr, TRUE, nullptr));
        LARGE_INTEGER due;
        due.QuadPart = due_value;
        ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
        const auto cpu = process_cpu_time();
        EXPECT_EQ(WaitForMultipleObjects(1, &t, FALSE, 200), WAIT_TIMEOUT) << due_value;
        // A thread spinning through the 200 ms wait would use about 200 ms of processor time,
        // twice the limit, while an idle process uses next to none.
        EXPECT_LT(process_cpu_time() - cpu, 100ms) << due_value;
        EXPECT_TRUE(CancelWaitableTimer(t));
    }
}

TEST_F(Timers, ClosingTheLastHandleStopsIt) {
    // Not registered with keep, because the test closes it itself; the teardown would otherwise
    // close the same value a second time.
    HANDLE t = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    LARGE_INTEGER due = relative_ms(1);
    // Armed for 1 ms and then every 1 ms, so several expiries would fall within the 10 ms sleep
    // after the close.
    ASSERT_TRUE(SetWaitableTimer(t, &due, 1, nullptr, nullptr, FALSE));
    EXPECT_TRUE(kernel32::CloseHandle(t));
    std::this_thread::sleep_for(10ms);  // the timer thread must not touch it any more
    HANDLE fresh = keep(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    // The new timer was never set, so it must stay unsignalled; a late expiry of the closed timer
    // must not reach it, even if it took over the old one's handle value.
    EXPECT_EQ(WaitForMultipleObjects(1, &fresh, FALSE, 20), WAIT_TIMEOUT);
}

}  // namespace
}  // namespace velmora::test
