// Work objects, simple callbacks and QueueUserWorkItem: what runs, how often,
// what is dropped, and the environment and argument checks.
#include <velmora/threadpool.h>

#include <atomic>
#include <thread>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using WorkTest = PoolTest;

// Submissions are counted, not merged: three submits of one object owe three runs, even when all
// three are queued before the first one starts.
TEST_F(WorkTest, SubmittedThreeTimesRunsThreeTimes) {
    std::atomic<int> runs{0};
    PTP_WORK work = CreateThreadpoolWork(count_work, &runs, nullptr);
    ASSERT_NE(work, nullptr);
    for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(work);
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    EXPECT_EQ(runs.load(), 3);
    CloseThreadpoolWork(work);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// The object outlives its close here because a callback is still inside it, so the late submit
// reaches a closed object and must be dropped without a run and without a last error.
TEST_F(WorkTest, SubmitAfterCloseDoesNothing) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    // One worker makes the queue order decide the outcome. With two, the marker could finish while
    // a second gate callback was still on its way.
    SetThreadpoolThreadMaximum(pool, 1);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    gate g;
    PTP_WORK work = CreateThreadpoolWork(gate_work, &g, &environment);
    SubmitThreadpoolWork(work);
    // The close has to wait for this. Before the callback has started, no running callback holds
    // the object for the submit that follows the close.
    ASSERT_TRUE(g.wait_entered(1));
    CloseThreadpoolWork(work);  // its running callback keeps it alive
    SubmitThreadpoolWork(work);
    // A later callback on the one worker runs after anything queued before it.
    std::atomic<int> after{0};
    PTP_WORK marker = CreateThreadpoolWork(count_work, &after, &environment);
    SubmitThreadpoolWork(marker);
    g.release();
    WaitForThreadpoolWorkCallbacks(marker, FALSE);
    EXPECT_EQ(after.load(), 1);
    // A gate callback queued by the late submit would have run ahead of the marker and made this
    // 2.
    EXPECT_EQ(g.count_entered(), 1);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    CloseThreadpoolWork(marker);
    CloseThreadpool(pool);
}

void CALLBACK simple_count(PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST_F(WorkTest, SimpleCallbacksRunOnceEach) {
    std::atomic<int> runs{0};
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(TrySubmitThreadpoolCallback(simple_count, &runs, nullptr));
    EXPECT_TRUE(eventually([&] { return runs.load() == 10; }));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Shared by the two callbacks below through one context pointer. in_order starts true and, once
// cleared, is not set again, so one bad finalization is enough to fail the test.
struct finalized {
    std::atomic<int> callbacks{0};
    std::atomic<int> finalizations{0};
    std::atomic<bool> in_order{true};
};
void CALLBACK count_callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    static_cast<finalized*>(context)->callbacks.fetch_add(1);
}
void CALLBACK count_finalization(PTP_CALLBACK_INSTANCE, PVOID context) {
    auto* f = static_cast<finalized*>(context);
    // fetch_add returns the old value, so the sum is this finalization's own number. The third
    // must find 3 callbacks; if a fourth had already run, 3 != 4 clears the flag.
    if (f->finalizations.fetch_add(1) + 1 != f->callbacks.load()) f->in_order = false;
}

TEST_F(WorkTest, FinalizationFollowsEachCallback) {
    finalized f;
    TP_CALLBACK_ENVIRON environment = environment_for(nullptr);
    environment.FinalizationCallback = count_finalization;
    PTP_POOL pool = CreateThreadpool(nullptr);
    // The comparison in count_finalization needs a single worker. With two, the second callback
    // could run before the first finalization, which would then compare 1 with 2.
    SetThreadpoolThreadMaximum(pool, 1);
    environment.Pool = pool;
    PTP_WORK work = CreateThreadpoolWork(count_callback, &f, &environment);
    for (int i = 0; i < 4; ++i) SubmitThreadpoolWork(work);
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    // Read straight after the wait with no polling, so the wait has to cover the last finalization
    // as well as the last callback.
    EXPECT_EQ(f.finalizations.load(), 4);
    EXPECT_TRUE(f.in_order.load());
    CloseThreadpoolWork(work);
    CloseThreadpool(pool);
}

DWORD WINAPI user_item(LPVOID context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 0;
}

TEST_F(WorkTest, QueueUserWorkItemFlags) {
    struct row {
        const char* name;
        ULONG flags;
        BOOL result;
        DWORD error;
    };
    // Two of the five rows are accepted. The last one pairs an accepted flag with a refused one
    // and must be refused as a whole.
    const row rows[] = {
        {"default", WT_EXECUTEDEFAULT, TRUE, UNTOUCHED},
        {"long function", WT_EXECUTELONGFUNCTION, TRUE, UNTOUCHED},
        {"only once is for waits", WT_EXECUTEONLYONCE, FALSE, ERROR_NOT_SUPPORTED},
        {"in wait thread", WT_EXECUTEINWAITTHREAD, FALSE, ERROR_NOT_SUPPORTED},
        {"long function and more", WT_EXECUTELONGFUNCTION | WT_EXECUTEONLYONCE, FALSE, ERROR_NOT_SUPPORTED},
    };
    std::atomic<int> runs{0};
    int expected = 0;
    for (const row& r : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(QueueUserWorkItem(user_item, &runs, r.flags), r.result) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
        if (r.result) ++expected;
    }
    EXPECT_TRUE(eventually([&] { return runs.load() == expected; }));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(QueueUserWorkItem(nullptr, &runs, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Each create checks its callback and the environment the same way.
TEST_F(WorkTest, EnvironmentChecks) {
    PTP_POOL closed_pool = CreateThreadpool(nullptr);
    CloseThreadpool(closed_pool);  // freed: no longer in the pool list
    PTP_CLEANUP_GROUP closed_group = CreateThreadpoolCleanupGroup();
    PTP_CLEANUP_GROUP open_group = CreateThreadpoolCleanupGroup();
    // Keep the closed group alive through a member, so that naming it is no use after free.
    TP_CALLBACK_ENVIRON in_group = environment_for(nullptr, closed_group);
    std::atomic<int> runs{0};
    PTP_WORK holder = CreateThreadpoolWork(count_work, &runs, &in_group);
    CloseThreadpoolCleanupGroup(closed_group);

    struct row {
        const char* name;
        // edit gets a fresh environment that names the open group and no pool, so a row differs
        // from an accepted one only by what it changes. The version 3 row changes nothing.
        void (*edit)(TP_CALLBACK_ENVIRON&);
        DWORD error;  // 0: accepted
    };
    // A lambda converts to the plain function pointer in row only if it captures nothing. Statics
    // can be named without a capture, so the two handles are passed to the rows through them.
    static PTP_POOL stale_pool;
    static PTP_CLEANUP_GROUP closed;
    stale_pool = closed_pool;
    closed = closed_group;
    // The "version before fields" row breaks two rules and expects the version's error, which
    // fixes the order of the checks: RaceDll alone would give ERROR_NOT_SUPPORTED.
    const row rows[] = {
        {"version 1", [](TP_CALLBACK_ENVIRON& e) { e.Version = 1; }, 0},
        {"version 3", [](TP_CALLBACK_ENVIRON&) {}, 0},
        {"version 2", [](TP_CALLBACK_ENVIRON& e) { e.Version = 2; }, ERROR_INVALID_PARAMETER},
        {"version 0", [](TP_CALLBACK_ENVIRON& e) { e.Version = 0; }, ERROR_INVALID_PARAMETER},
        {"long function", [](TP_CALLBACK_ENVIRON& e) { e.u.Flags = 1; }, 0},
        {"persistent", [](TP_CALLBACK_ENVIRON& e) { e.u.Flags = 2; }, ERROR_NOT_SUPPORTED},
        {"race dll", [](TP_CALLBACK_ENVIRON& e) { e.RaceDll = &e; }, ERROR_NOT_SUPPORTED},
        {"activation context",
         [](TP_CALLBACK_ENVIRON& e) { e.ActivationContext = reinterpret_cast<ACTIVATION_CONTEXT*>(&e); },
         ERROR_NOT_SUPPORTED},
        {"version before fields", [](TP_CALLBACK_ENVIRON& e) { e.Version = 2, e.RaceDll = &e; },
         ERROR_INVALID_PARAMETER},
        {"pool not listed", [](TP_CALLBACK_ENVIRON& e) { e.Pool = stale_pool; }, ERROR_INVALID_HANDLE},
        {"closed group", [](TP_CALLBACK_ENVIRON& e) { e.CleanupGroup = closed; }, ERROR_INVALID_PARAMETER},
    };
    for (const row& r : rows) {
        TP_CALLBACK_ENVIRON e = environment_for(nullptr, open_group);
        r.edit(e);
        SetLastError(UNTOUCHED);
        PTP_WORK work = CreateThreadpoolWork(count_work, &runs, &e);
        EXPECT_EQ(work != nullptr, r.error == 0) << r.name;
        EXPECT_EQ(GetLastError(), r.error == 0 ? UNTOUCHED : r.error) << r.name;
        if (work != nullptr) CloseThreadpoolWork(work);
        SetLastError(UNTOUCHED);
        const BOOL submitted = TrySubmitThreadpoolCallback(simple_count, &runs, &e);
        EXPECT_EQ(submitted, r.error == 0) << r.name;
        EXPECT_EQ(GetLastError(), r.error == 0 ? UNTOUCHED : r.error) << r.name;
    }
    SetLastError(UNTOUCHED);
    EXPECT_EQ(CreateThreadpoolWork(nullptr, &runs, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TrySubmitThreadpoolCallback(nullptr, &runs, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Accepted rows queued simple callbacks into this group that may still write to runs. Closing
    // the members with FALSE lets them finish and waits for them before runs goes out of scope.
    CloseThreadpoolCleanupGroupMembers(open_group, FALSE, nullptr);
    CloseThreadpoolCleanupGroup(open_group);
    CloseThreadpoolWork(holder);  // the closed group's last member: the group goes with it
}

TEST_F(WorkTest, ClosingPoolRefusesSubmissions) {
    PTP_POOL pool = CreateThreadpool(nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(pool);
    std::atomic<int> runs{0};
    PTP_WORK work = CreateThreadpoolWork(count_work, &runs, &environment);
    CloseThreadpool(pool);  // the work's reference keeps the closing pool
    SubmitThreadpoolWork(work);
    // SubmitThreadpoolWork returns nothing, so the last error is the one sign the caller gets of a
    // refusal.
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    CloseThreadpoolWork(work);
    EXPECT_EQ(runs.load(), 0);
}

// The NT-status allocators report through their status and leave the last error alone.
TEST_F(WorkTest, StatusWrappers) {
    PTP_POOL pool = reinterpret_cast<PTP_POOL>(1);
    EXPECT_EQ(ZorvindTpAllocPool(&pool, nullptr), 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ZorvindTpAllocPool(nullptr, nullptr), STATUS_INVALID_PARAMETER);

    struct row {
        const char* name;
        PTP_WORK* out;
        PTP_WORK_CALLBACK callback;
        TP_VERSION version;
        PVOID race_dll;
        NTSTATUS status;
    };
    PTP_WORK work = nullptr;
    std::atomic<int> runs{0};
    // The accepted row has to stay last: each pass overwrites work, and after the loop only the
    // object left by the last row is closed.
    const row rows[] = {
        {"no return pointer", nullptr, count_work, 3, nullptr, STATUS_INVALID_PARAMETER},
        {"no callback", &work, nullptr, 3, nullptr, STATUS_INVALID_PARAMETER},
        {"bad version", &work, count_work, 2, nullptr, STATUS_INVALID_PARAMETER},
        {"race dll", &work, count_work, 3, &runs, STATUS_NOT_SUPPORTED},
        {"good", &work, count_work, 1, nullptr, 0},
    };
    for (const row& r : rows) {
        TP_CALLBACK_ENVIRON e = environment_for(pool);
        e.Version = r.version;
        e.RaceDll = r.race_dll;
        // Preset to a non-null value, so a refused row passes only if the call itself stores null.
        work = reinterpret_cast<PTP_WORK>(1);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(ZorvindTpAllocWork(r.out, r.callback, &runs, &e), r.status) << r.name;
        EXPECT_EQ(GetLastError(), UNTOUCHED) << r.name;
        if (r.out != nullptr) {
            EXPECT_EQ(work != nullptr, r.status == 0) << r.name;
        }
    }
    ASSERT_NE(work, nullptr);
    CloseThreadpoolWork(work);

    velmora_control_fail_allocations(0, 1);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(ZorvindTpAllocWork(&work, count_work, &runs, nullptr), STATUS_NO_MEMORY);
    // work still held the closed object's pointer before this call, so null shows that the failed
    // allocation path clears it too.
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    EXPECT_EQ(ZorvindTpSetPoolThreadBasePriority(pool, 0), 0);
    EXPECT_EQ(ZorvindTpSetPoolThreadBasePriority(pool, 2), STATUS_NOT_SUPPORTED);
    CloseThreadpool(pool);
}

}  // namespace
}  // namespace velmora::test
