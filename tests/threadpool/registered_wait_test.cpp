// Registered waits: re-armed after every callback unless once only, the
// time-out flag, the standard-handle values, and unregistration.
#include <velmora/sync.h>
#include <velmora/threadpool.h>

#include <atomic>
#include <chrono>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Tells the two reasons for a callback apart. Atomic because callbacks count while the test thread
// polls.
struct calls {
    std::atomic<int> signalled{0};
    std::atomic<int> timed_out{0};
    int total() const { return signalled.load() + timed_out.load(); }
};
void CALLBACK on_wait(PVOID context, BOOLEAN timed_out) {
    auto* c = static_cast<calls*>(context);
    if (timed_out) {
        c->timed_out++;
    } else {
        c->signalled++;
    }
}

// Ignores the time-out flag: its one user registers with INFINITE, so only a signal brings it
// here.
void CALLBACK enter_gate(PVOID context, BOOLEAN) { static_cast<gate*>(context)->enter(); }

using RegisteredWaitTest = EventTest;

TEST_F(RegisteredWaitTest, EverySignalOrOnlyTheFirst) {
    // With flags 0 the count follows the signals, 1, 2, 3. With WT_EXECUTEONLYONCE it stays 1, as
    // the second and third signals find no armed wait.
    for (ULONG flags : {0u, WT_EXECUTEONLYONCE}) {
        calls c;
        HANDLE wait = nullptr;
        ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, on_wait, &c, INFINITE, flags));
        for (int i = 1; i <= 3; ++i) {
            SetEvent(event);
            const int expected = flags == 0 ? i : 1;
            ASSERT_TRUE(eventually([&] { return c.signalled.load() == expected; })) << flags << " " << i;
            // The auto-reset event was taken by the wait, or is still set for none.
            if (flags == 0) {
                ASSERT_TRUE(eventually([&] { return WaitForSingleObject(event, 0) == WAIT_TIMEOUT; }));
            }
        }
        // INVALID_HANDLE_VALUE makes the call block until running callbacks have ended. This is
        // needed before c goes out of scope, since callbacks write to it.
        EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
        EXPECT_EQ(c.timed_out.load(), 0);
        // In the once-only round the last signals were not taken, so the event is still set and is
        // cleared here.
        ResetEvent(event);
    }
}

TEST_F(RegisteredWaitTest, TimeOutsCallWithTrue) {
    calls c;
    HANDLE wait = nullptr;
    // The event stays unset in this test, so each 10 ms period ends in a time-out. Reaching three
    // shows that the wait is armed again after a time-out too.
    ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, on_wait, &c, 10, 0));
    ASSERT_TRUE(eventually([&] { return c.timed_out.load() >= 3; }));
    EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
    const int after = c.total();
    // Three times the 10 ms period, long enough for a wait that was still armed to call again.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(c.total(), after);
}

TEST_F(RegisteredWaitTest, Checks) {
    calls c;
    HANDLE wait = nullptr;
    struct row {
        const char* name;
        PHANDLE out;
        HANDLE object;
        WAITORTIMERCALLBACK callback;
        ULONG flags;
        DWORD error;
    };
    const row rows[] = {
        {"no handle out", nullptr, event, on_wait, 0, ERROR_INVALID_PARAMETER},
        {"no object", &wait, nullptr, on_wait, 0, ERROR_INVALID_PARAMETER},
        {"no callback", &wait, event, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"flag 0x20", &wait, event, on_wait, 0x20, ERROR_NOT_SUPPORTED},
    };
    for (const row& r : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(RegisterWaitForSingleObject(r.out, r.object, r.callback, &c, INFINITE, r.flags)) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    SetLastError(UNTOUCHED);
    // A valid handle of another kind: an event is not a registered wait, so it is refused.
    EXPECT_FALSE(UnregisterWait(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Accepted flags change nothing.
    ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, on_wait, &c, INFINITE,
                                            WT_EXECUTEINWAITTHREAD | WT_EXECUTELONGFUNCTION));
    // One signal must still reach the callback as usual, with neither flag causing a refusal.
    SetEvent(event);
    ASSERT_TRUE(eventually([&] { return c.signalled.load() == 1; }));
    EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(UnregisterWait(wait));  // the second time
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegisteredWaitTest, StandardHandleValuesAreReplaced) {
    calls c;
    // Kept so that the process gets its real error handle back at the end of the test.
    HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, event));
    // 0xFFFFFFF4 is -12 as a 32-bit number, the value of STD_ERROR_HANDLE. Registration must
    // replace it with the handle stored in that slot, here the event, or the signal below would
    // not be seen.
    HANDLE wait = RegisterWaitForSingleObjectEx(reinterpret_cast<HANDLE>(ULONG_PTR{0xFFFFFFF4}), on_wait, &c,
                                                INFINITE, WT_EXECUTEONLYONCE);
    ASSERT_NE(wait, nullptr);
    SetEvent(event);
    EXPECT_TRUE(eventually([&] { return c.signalled.load() == 1; }));
    EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
    SetStdHandle(STD_ERROR_HANDLE, old);
}

// Unregistering while the callback runs: FALSE with 997, the completion event
// set once the wait is freed.
TEST_F(RegisteredWaitTest, UnregisterWhileTheCallbackRuns) {
    gate g;
    HANDLE wait = nullptr;
    // Taken before the wait is registered, so the comparison at the end covers all that the
    // registration allocated.
    const std::size_t blocks = heap_blocks();
    ASSERT_TRUE(RegisterWaitForSingleObject(&wait, event, enter_gate, &g, INFINITE, WT_EXECUTEONLYONCE));
    SetEvent(event);
    // The callback must be inside the gate before the wait is unregistered, or the call could find
    // nothing running and succeed at once.
    ASSERT_TRUE(g.wait_entered(1));
    // Manual-reset and initially unset, so the zero-time check below can tell that the completion
    // has not been reported early.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(UnregisterWaitEx(wait, done));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
    g.release();
    // Bounded at 20 seconds, so a completion that does not arrive fails the test and does not hang
    // it.
    EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(heap_blocks(), blocks);  // nothing of the wait is left once the event is set
    kernel32::CloseHandle(done);
}

}  // namespace
}  // namespace velmora::test
