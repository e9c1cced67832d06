// Callbacks that use the pool themselves: submitting, creating and closing
// objects, closing their own pool and changing its limits, none of which may
// deadlock on the pool lock.
#include <velmora/threadpool.h>

#include <atomic>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using ReentrancyTest = PoolTest;

struct nested {
    PTP_POOL pool;
    PTP_WORK self;
    std::atomic<int> depth{0};
    std::atomic<int> inner_runs{0};
    std::atomic<bool> done{false};
};

void CALLBACK inner(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    static_cast<nested*>(context)->inner_runs++;
}

void CALLBACK outer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK work) {
    auto* n = static_cast<nested*>(context);
    if (n->depth++ < 3) SubmitThreadpoolWork(work);  // resubmits itself three times
    TP_CALLBACK_ENVIRON environment = environment_for(n->pool);
    PTP_WORK other = CreateThreadpoolWork(inner, n, &environment);
    SubmitThreadpoolWork(other);
    CloseThreadpoolWork(other);  // freed once its callback has run
    SetThreadpoolThreadMaximum(n->pool, 3);
    SetThreadpoolThreadMinimum(n->pool, 1);
    PTP_POOL scratch = CreateThreadpool(nullptr);
    CloseThreadpool(scratch);
    if (n->depth.load() == 4) n->done = true;
}

TEST_F(ReentrancyTest, CallbacksUseThePool) {
    nested n;
    n.pool = CreateThreadpool(nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(n.pool);
    n.self = CreateThreadpoolWork(outer, &n, &environment);
    SubmitThreadpoolWork(n.self);
    ASSERT_TRUE(eventually([&] { return n.done.load() && n.inner_runs.load() == 4; }));
    WaitForThreadpoolWorkCallbacks(n.self, FALSE);
    EXPECT_EQ(n.depth.load(), 4);
    CloseThreadpoolWork(n.self);
    CloseThreadpool(n.pool);
    EXPECT_TRUE(eventually([&] { return live_workers(n.pool) == 0; }));
}

struct closing_self {
    PTP_POOL pool;
    std::atomic<int> runs{0};
};

void CALLBACK close_own_pool(PTP_CALLBACK_INSTANCE, PVOID context) {
    auto* c = static_cast<closing_self*>(context);
    CloseThreadpool(c->pool);  // the worker running this keeps the pool alive
    c->runs++;
}

TEST_F(ReentrancyTest, CallbackClosesItsOwnPool) {
    closing_self c;
    c.pool = CreateThreadpool(nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(c.pool);
    ASSERT_TRUE(TrySubmitThreadpoolCallback(close_own_pool, &c, &environment));
    EXPECT_TRUE(eventually([&] { return c.runs.load() == 1 && live_workers(c.pool) == 0; }));
}

}  // namespace
}  // namespace velmora::test
