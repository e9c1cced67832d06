// One-time initialisation through the exports.
#include "sync_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/native.h"

namespace velmora::test {
namespace {

using InitOnce = SyncTest;

// Counts callback runs; a test that checks it resets it first. It is not atomic, so the racing
// test counts in an atomic of its own.
int calls = 0;

BOOL WINAPI fails(PINIT_ONCE, PVOID, PVOID*) {
    ++calls;
    return FALSE;
}

// Hands the parameter back as the context, so a test can recognise the initialisation that
// produced it.
BOOL WINAPI succeeds(PINIT_ONCE, PVOID parameter, PVOID* context) {
    ++calls;
    if (context != nullptr) *context = parameter;
    return TRUE;
}

// The native callback type reports failure by 0 and success by a nonzero value, and needs its own
// signature, hence the second pair of callbacks.
ULONG NTAPI native_fails(PRTL_RUN_ONCE, PVOID, PVOID*) {
    ++calls;
    return 0;
}

ULONG NTAPI native_succeeds(PRTL_RUN_ONCE, PVOID parameter, PVOID* context) {
    ++calls;
    if (context != nullptr) *context = parameter;
    return 1;
}

// The count traces the record's state: the failing callback makes it 1 and leaves the record
// ready, the succeeding one makes it 2, and the third call finds the record complete and does not
// run its callback at all.
TEST_F(InitOnce, FailureLeavesItReadyAndSuccessRunsOnce) {
    INIT_ONCE once;
    InitOnceInitialize(&once);
    EXPECT_EQ(once.Ptr, nullptr);
    calls = 0;
    PVOID context = nullptr;
    EXPECT_FALSE(InitOnceExecuteOnce(&once, fails, nullptr, &context));
    EXPECT_EQ(calls, 1);
    // Context values keep their low two bits free for the record's state.
    PVOID value = reinterpret_cast<PVOID>(0x1230);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, succeeds, value, &context));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(context, value);
    // Cleared so that the value checked below must come from the completed record and not from the
    // call before.
    context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, fails, nullptr, &context));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(context, value);
    // This covers the failed callback too: its FALSE result reaches the caller without any last
    // error being set.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(InitOnce, BeginAndComplete) {
    INIT_ONCE once{};
    // 77 is neither TRUE nor FALSE, so it shows whether the call wrote the flag.
    BOOL pending = 77;
    PVOID context = nullptr;
    ASSERT_TRUE(InitOnceBeginInitialize(&once, 0, &pending, &context));
    EXPECT_TRUE(pending);
    // The low two bits of 0x4440 are clear, as a stored context requires.
    PVOID value = reinterpret_cast<PVOID>(0x4440);
    EXPECT_TRUE(InitOnceComplete(&once, 0, value));
    pending = 77;
    ASSERT_TRUE(InitOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &pending, &context));
    EXPECT_FALSE(pending);
    EXPECT_EQ(context, value);
    // Failures record the status as well as its error.
    const DWORD unsuccessful = RtlNtStatusToDosErrorNoTeb(STATUS_UNSUCCESSFUL);
    SetLastError(UNTOUCHED);
    mark_last_status();
    EXPECT_FALSE(InitOnceComplete(&once, 0, value));  // already complete
    EXPECT_EQ(GetLastError(), unsuccessful);
    EXPECT_EQ(last_status(), STATUS_UNSUCCESSFUL);
    // Nobody has begun this record, so a check-only call has no finished initialisation to report
    // and must fail without starting one.
    INIT_ONCE fresh{};
    pending = 77;
    SetLastError(UNTOUCHED);
    mark_last_status();
    EXPECT_FALSE(InitOnceBeginInitialize(&fresh, RTL_RUN_ONCE_CHECK_ONLY, &pending, &context));
    EXPECT_EQ(pending, 77);  // untouched on failure
    EXPECT_EQ(GetLastError(), unsuccessful);
    EXPECT_EQ(last_status(), STATUS_UNSUCCESSFUL);
}

// Reports success but supplies 0x1231, which is 0x1230 with bit 0 set, so the refusal comes from
// the completing step and not from the callback.
BOOL WINAPI sets_bad_context(PINIT_ONCE, PVOID, PVOID* context) {
    ++calls;
    *context = reinterpret_cast<PVOID>(0x1231);  // low bits belong to the record
    return TRUE;
}

ULONG NTAPI native_sets_bad_context(PRTL_RUN_ONCE, PVOID, PVOID* context) {
    ++calls;
    *context = reinterpret_cast<PVOID>(0x1231);
    return 1;
}

// When the begin or the completing call refuses, both executes report it:
// the BOOL one without touching the last error, the native one by status.
TEST_F(InitOnce, ExecuteOnceReportsRefusals) {
    struct Case {
        const char* what;
        bool async_begun;  // another caller began the record in asynchronous mode
        // Each row carries a callback for both signatures, with result expected from the BOOL
        // execute and status from the native one.
        PINIT_ONCE_FN fn;
        PRTL_RUN_ONCE_INIT_FN native_fn;
        bool with_context;
        BOOL result;
        NTSTATUS status;
        int calls;
    } cases[] = {
        {"begun asynchronously", true, succeeds, native_succeeds, true, FALSE, STATUS_INVALID_PARAMETER, 0},
        {"context with state bits", false, sets_bad_context, native_sets_bad_context, true, FALSE,
         STATUS_INVALID_PARAMETER, 1},
        {"no context", false, succeeds, native_succeeds, false, TRUE, STATUS_SUCCESS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variants get a fresh record, since a record completed by the first would keep the
        // second from running its callback.
        for (bool native : {false, true}) {
            INIT_ONCE once{};
            PVOID context = nullptr;
            if (c.async_begun) {
                // This leaves the record pending in asynchronous mode. The synchronous execute
                // below is then refused at its begin step, which is why that row expects 0
                // callback runs.
                ASSERT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_ASYNC, &context), STATUS_PENDING);
            }
            calls = 0;
            SetLastError(UNTOUCHED);
            PVOID* passed = c.with_context ? &context : nullptr;
            PVOID parameter = reinterpret_cast<PVOID>(0x50);
            if (native) {
                EXPECT_EQ(RtlRunOnceExecuteOnce(&once, c.native_fn, parameter, passed), c.status);
            } else {
                EXPECT_EQ(InitOnceExecuteOnce(&once, c.fn, parameter, passed), c.result);
                EXPECT_EQ(GetLastError(), UNTOUCHED);
            }
            // The row with the bad context expects 1, because the callback has already run by the
            // time its context is refused.
            EXPECT_EQ(calls, c.calls) << (native ? " native" : "");
            // Only the row without a context gets here. The parameter 0x50 must not have been
            // stored, and starting from 0x99 shows that the check really writes null.
            if (c.status == STATUS_SUCCESS) {
                // Completed without a context: the record holds none.
                PVOID stored = reinterpret_cast<PVOID>(0x99);
                EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &stored), STATUS_SUCCESS);
                EXPECT_EQ(stored, nullptr);
            }
        }
    }
}

// Same sequence as the BOOL test, seen through statuses: the failed callback gives
// STATUS_UNSUCCESSFUL, the retry succeeds, and the last call returns success with the stored 0x80
// without running its failing callback, so the count stays at 2.
TEST_F(InitOnce, NativeExecuteOnceStatuses) {
    RTL_RUN_ONCE once{};
    calls = 0;
    PVOID context = nullptr;
    EXPECT_EQ(RtlRunOnceExecuteOnce(&once, native_fails, nullptr, &context), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(RtlRunOnceExecuteOnce(&once, native_succeeds, reinterpret_cast<PVOID>(0x80), &context),
              STATUS_SUCCESS);
    EXPECT_EQ(RtlRunOnceExecuteOnce(&once, native_fails, nullptr, &context), STATUS_SUCCESS);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(context, reinterpret_cast<PVOID>(0x80));
}

// One of the 8 threads runs the callback while the others wait for it, so all must see the context
// 0x40 although runs ends at 1.
TEST_F(InitOnce, RacingCallersSeeOneInitialisation) {
    INIT_ONCE once{};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            PVOID context = nullptr;
            EXPECT_TRUE(InitOnceExecuteOnce(
                &once,
                [](PINIT_ONCE, PVOID p, PVOID* c) CALLBACK -> BOOL {
                    // The counter arrives as the parameter because a lambda converted to a
                    // callback pointer cannot capture it.
                    static_cast<std::atomic<int>*>(p)->fetch_add(1);
                    *c = reinterpret_cast<PVOID>(0x40);
                    return TRUE;
                },
                &runs, &context));
            EXPECT_EQ(context, reinterpret_cast<PVOID>(0x40));
        });
    }
    // The joins also keep once and runs, which live on this stack, valid for as long as a thread
    // uses them.
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace velmora::test
