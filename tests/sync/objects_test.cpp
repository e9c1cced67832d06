// Events, mutexes and semaphores through the exports: results and last errors.
#include "sync_fixture.h"

#include <atomic>
#include <thread>

#include "host/gateway.h"
#include "host/services.h"

namespace velmora::test {
namespace {

using Objects = SyncTest;

// With a time-out of 0 the wait is a probe: WAIT_OBJECT_0 if the object is signalled, WAIT_TIMEOUT
// if not, and no blocking. A probe that succeeds still has the effects of a wait: it resets an
// auto-reset event, takes a mutex for the calling thread and lowers a semaphore's count by one.
// The number and order of polls in a test therefore matter.
DWORD poll(HANDLE h) { return WaitForMultipleObjects(1, &h, FALSE, 0); }

TEST_F(Objects, EventFlagsAndSignals) {
    struct Case {
        DWORD flags;
        // Two polls tell the reset modes apart. An initially set auto-reset event is used up by
        // the first, giving WAIT_OBJECT_0 then WAIT_TIMEOUT; a manual-reset one answers
        // WAIT_OBJECT_0 twice.
        DWORD first, second;  // polls right after creation
    } cases[] = {
        {0, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {CREATE_EVENT_MANUAL_RESET, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {0xFFFFFFFC | CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},  // other bits ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        // A successful creation must write 0, so the sentinel shows that the last error was really
        // overwritten.
        SetLastError(UNTOUCHED);
        HANDLE h = keep(CreateEventExW(nullptr, nullptr, c.flags, 0x1F0003));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(poll(h), c.first);
        EXPECT_EQ(poll(h), c.second);
    }
    HANDLE manual = keep(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    // Set once for the whole sequence below: reset, set, pulse and the polls between them,
    // timed-out ones included, must all leave the last error alone.
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(poll(manual), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(poll(manual), WAIT_OBJECT_0);
    // The event is still set here, because the poll before does not reset a manual-reset event.
    // With no thread waiting, the pulse's only lasting effect is to leave it reset.
    EXPECT_TRUE(PulseEvent(manual));
    EXPECT_EQ(poll(manual), WAIT_TIMEOUT);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Objects, SignalsOnBadHandlesFail) {
    // Created without an owner and used in two rows: PulseEvent refuses it for its type,
    // ReleaseMutex because this thread does not own it.
    HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
    struct Case {
        const char* what;
        BOOL(WINAPI* call)(HANDLE);
        HANDLE handle;
        DWORD error;
    } cases[] = {
        {"set", SetEvent, handle_of(0x7FFFFF0), ERROR_INVALID_HANDLE},
        {"reset", ResetEvent, nullptr, ERROR_INVALID_HANDLE},
        {"pulse", PulseEvent, mutex, ERROR_INVALID_HANDLE},
        {"release mutex", ReleaseMutex, mutex, ERROR_NOT_OWNER},
        {"release mutex of nothing", ReleaseMutex, handle_of(0x7FFFFF0), ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        // Marked anew for each row, since the status recorded by the previous failure would
        // otherwise satisfy the check below.
        mark_last_status();
        EXPECT_FALSE(c.call(c.handle));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(last_status(), STATUS_SENTINEL);  // recorded with the error
    }
}

TEST_F(Objects, MutexOwnership) {
    // The flag gives this thread the first level of ownership. The successful poll further down
    // adds a second, so two releases balance and the third fails.
    HANDLE m = keep(CreateMutexExW(nullptr, nullptr, CREATE_MUTEX_INITIAL_OWNER, 0x1F0001));
    ASSERT_NE(m, nullptr);
    // Ownership belongs to a thread, so the refusals have to be seen from another one; here the
    // same poll would succeed as recursion. The last error is per thread too, which is why the
    // sentinel is set inside the lambda.
    std::thread other([&] {
        EXPECT_EQ(poll(m), WAIT_TIMEOUT);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    other.join();
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);  // recursion
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    // A named mutex that exists is opened without taking ownership.
    HANDLE named = keep(CreateMutexW(nullptr, FALSE, u"objects-mutex"));
    std::thread opener([&] {
        // The name was created through the W export and is found through the A export. Ownership
        // is requested, but the release below must fail because the object already existed.
        HANDLE again = CreateMutexA(nullptr, TRUE, "objects-mutex");
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_FALSE(ReleaseMutex(again));
        kernel32::CloseHandle(again);
    });
    opener.join();
    // Had the opener become owner and ended, this would give WAIT_ABANDONED_0 instead.
    EXPECT_EQ(poll(named), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(named));
    // A mutex whose owner ended is abandoned.
    std::thread dies([&] { EXPECT_EQ(poll(named), WAIT_OBJECT_0); });
    dies.join();
    // An abandoned mutex still passes to the waiter, so the release that follows succeeds.
    EXPECT_EQ(poll(named), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(named));
}

TEST_F(Objects, SemaphoreCountsAndLimits) {
    struct Case {
        LONG initial, maximum;
        // 0 stands for success. A creation is accepted when the maximum is above 0 and the initial
        // count lies between 0 and the maximum.
        DWORD error;
    } cases[] = {
        {0, 1, 0},
        {2, 2, 0},
        {3, 2, ERROR_INVALID_PARAMETER},
        {-1, 2, ERROR_INVALID_PARAMETER},
        {0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << " of " << c.maximum);
        SetLastError(UNTOUCHED);
        HANDLE h = keep(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr));
        EXPECT_EQ(h == nullptr, c.error != 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Starts at 1 of 3; the nonzero flags argument must not make the creation fail.
    HANDLE s = keep(CreateSemaphoreExW(nullptr, 1, 3, nullptr, 0xFFFF, 0x1F0003));
    ASSERT_NE(s, nullptr);
    LONG previous = -1;
    // Raises the count from 1 to 3, its maximum, and reports the count before the release.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 1);
    // Put back to -1 so that the refused release, 3 + 1 against a maximum of 3, can be seen to
    // leave the output unwritten.
    previous = -1;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Exactly three polls succeed, so neither refused release changed the count.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(s), WAIT_OBJECT_0);
    EXPECT_EQ(poll(s), WAIT_TIMEOUT);
}

// The inherit flag of a handle, through the host's handle query.
DWORD inherit_flag(HANDLE h) {
    host::handle_flags_block block{host::HANDLE_QUERY_FLAGS, 0xEEEEEEEE};
    // The failure value matches neither 0 nor 1, so a failed query cannot pass for an expected
    // flag.
    if (host::call(host::SERVICE_HANDLE_QUERY, host::HANDLE_QUERY_OPERATION, &block, h) != 0) return 0xFFFFFFFF;
    return block.flags & 1;
}

// Creates pass OBJ_INHERIT from the security attributes and the access they
// were given; opens pass their inherit argument.
TEST_F(Objects, HandlesCarryTheInheritanceAndAccessAsked) {
    // Static, because the lambdas in the table must capture nothing to convert to plain function
    // pointers.
    static SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    static SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    // These three stay open through the test so that the open rows find their names. They are
    // created without attributes, so an inherit flag of 1 on an opened handle comes from the
    // open's own argument.
    keep(CreateEventW(nullptr, TRUE, FALSE, u"objects-inherit-event"));
    keep(CreateMutexW(nullptr, FALSE, u"objects-inherit-mutex"));
    keep(CreateSemaphoreW(nullptr, 0, 1, u"objects-inherit-sem"));
    struct Case {
        const char* what;
        HANDLE (*make)();
        // Expected as exactly 0 or 1: the row that passes 5 as its inherit argument still expects
        // 1.
        DWORD inherit;
    } cases[] = {
        {"event W", [] { return CreateEventW(&inherit, FALSE, FALSE, nullptr); }, 1},
        {"event W plain", [] { return CreateEventW(&plain, FALSE, FALSE, nullptr); }, 0},
        {"event ExW named", [] { return CreateEventExW(&inherit, u"objects-inherit-x", 0, 0x1F0003); }, 1},
        {"event A", [] { return CreateEventA(&inherit, FALSE, FALSE, nullptr); }, 1},
        {"mutex W", [] { return CreateMutexW(&inherit, FALSE, nullptr); }, 1},
        {"mutex ExA", [] { return CreateMutexExA(&inherit, nullptr, 0, 0x1F0001); }, 1},
        {"mutex ExA named", [] { return CreateMutexExA(&inherit, "objects-inherit-ma", 0, 0x1F0001); }, 1},
        {"mutex ExA plain", [] { return CreateMutexExA(&plain, nullptr, 0, 0x1F0001); }, 0},
        {"semaphore W", [] { return CreateSemaphoreW(&inherit, 0, 1, nullptr); }, 1},
        {"timer W", [] { return CreateWaitableTimerW(&inherit, FALSE, nullptr); }, 1},
        {"timer ExA", [] { return CreateWaitableTimerExA(&inherit, "objects-inherit-t", 0, 0x1F0003); }, 1},
        {"timer W plain", [] { return CreateWaitableTimerW(&plain, FALSE, nullptr); }, 0},
        {"open event W", [] { return OpenEventW(SYNCHRONIZE, TRUE, u"objects-inherit-event"); }, 1},
        {"open event A", [] { return OpenEventA(SYNCHRONIZE, 5, "objects-inherit-event"); }, 1},
        {"open event W plain", [] { return OpenEventW(SYNCHRONIZE, FALSE, u"objects-inherit-event"); }, 0},
        {"open mutex", [] { return OpenMutexW(SYNCHRONIZE, TRUE, u"objects-inherit-mutex"); }, 1},
        {"open semaphore", [] { return OpenSemaphoreW(SYNCHRONIZE, TRUE, u"objects-inherit-sem"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE h = keep(c.make());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(inherit_flag(h), c.inherit);
    }

    // The access mask given at creation limits what the handle may do. With SYNCHRONIZE alone,
    // setting or resetting an event and releasing a semaphore are denied, while 0x2 allows the set
    // and the release. The mutex row differs: flag 1 makes this thread the owner, and ownership is
    // enough to release it.
    struct Signal {
        const char* what;
        HANDLE (*make)();
        BOOL(WINAPI* signal)(HANDLE);
        DWORD error;
    } signals[] = {
        {"event for waits", [] { return CreateEventExW(nullptr, nullptr, 0, SYNCHRONIZE); }, SetEvent,
         ERROR_ACCESS_DENIED},
        {"event for signals", [] { return CreateEventExW(nullptr, nullptr, 0, 0x2); }, SetEvent, 0},
        {"event ExA for waits", [] { return CreateEventExA(nullptr, nullptr, 0, SYNCHRONIZE); }, ResetEvent,
         ERROR_ACCESS_DENIED},
        {"mutex for waits", [] { return CreateMutexExW(nullptr, nullptr, 1, SYNCHRONIZE); }, ReleaseMutex, 0},
        {"semaphore for waits", [] { return CreateSemaphoreExW(nullptr, 0, 1, nullptr, 0, SYNCHRONIZE); },
         [](HANDLE h) WINAPI { return ReleaseSemaphore(h, 1, nullptr); }, ERROR_ACCESS_DENIED},
        {"semaphore for signals", [] { return CreateSemaphoreExW(nullptr, 0, 1, nullptr, 0, 0x2); },
         [](HANDLE h) WINAPI { return ReleaseSemaphore(h, 1, nullptr); }, 0},
    };
    for (const Signal& c : signals) {
        HANDLE h = keep(c.make());
        ASSERT_NE(h, nullptr) << c.what;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(c.signal(h), c.error == 0 ? TRUE : FALSE) << c.what;
        // A successful signal keeps the sentinel, unlike a successful creation, which writes 0.
        EXPECT_EQ(GetLastError(), c.error == 0 ? UNTOUCHED : c.error) << c.what;
    }
}

}  // namespace
}  // namespace velmora::test
