// Threads' lives: APCs queued from many threads, CREATE_SUSPENDED and
// ResumeThread, suspending oneself, FLS callbacks at thread exit, ending the
// calling thread, and what other threads refuse.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using Threads = ProcessTest;

// The caller owns the returned handle and either passes it to keep or closes it. Security and
// stack size are left at their defaults.
HANDLE start(kernel32::LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags = 0, DWORD* id = nullptr) {
    return kernel32::CreateThread(nullptr, 0, routine, parameter, flags, id);
}

// --- APCs --------------------------------------------------------------------

constexpr int QUEUERS = 8;
// Must stay within 16 bits, because the sequence number shares the APC's single argument with the
// queuer's index.
constexpr int PER_QUEUER = 200;

// The APCs all run on the waiter, so next needs no atomics. The test reads it only after the
// waiter has ended.
struct ApcLog {
    std::atomic<int> ran{0};
    int next[QUEUERS] = {};  // the waiter's own: the next sequence number expected per queuer
    std::atomic<int> out_of_order{0};
    std::atomic<bool> done{false};
};
// An APC gets one integer, which is already used for its identity, so the log is reached through
// this pointer. It must be set before the waiter starts.
ApcLog* apc_log = nullptr;

// Queuer 3 with sequence 5 arrives as 0x30005. A sequence other than the expected one counts as
// out of order, and the expectation then moves on from it, so one gap is counted once.
void WINAPI record_apc(ULONG_PTR data) {
    const int queuer = static_cast<int>(data >> 16);
    const int sequence = static_cast<int>(data & 0xFFFF);
    if (apc_log->next[queuer] != sequence) apc_log->out_of_order.fetch_add(1);
    apc_log->next[queuer] = sequence + 1;
    apc_log->ran.fetch_add(1);
}

// A thread's own handle is not signaled while it runs, so each wait ends by an APC or after a
// second. The loop then checks the total again.
DWORD WINAPI alertable_waiter(LPVOID) {
    while (apc_log->ran.load() < QUEUERS * PER_QUEUER) {
        kernel32::WaitForSingleObjectEx(kernel32::GetCurrentThread(), 1000, TRUE);
    }
    return 0;
}

TEST_F(Threads, ApcsFromManyThreadsRunOnceInOrderPerQueuer) {
    ApcLog log;
    apc_log = &log;
    const HANDLE waiter = keep(start(alertable_waiter, nullptr));
    ASSERT_NE(waiter, nullptr);
    struct Queuer {
        HANDLE target;
        int index;
    } queuers[QUEUERS];
    HANDLE threads[QUEUERS];
    for (int q = 0; q < QUEUERS; ++q) {
        queuers[q] = {waiter, q};
        threads[q] = keep(start(
            [](LPVOID p) WINAPI -> DWORD {
                auto* self = static_cast<Queuer*>(p);
                for (int i = 0; i < PER_QUEUER; ++i) {
                    // A failed call ends this queuer early. The total is then never reached and
                    // the wait for the waiter times out.
                    if (!QueueUserAPC(record_apc, self->target, ULONG_PTR(self->index) << 16 | ULONG_PTR(i))) return 1;
                }
                return 0;
            },
            &queuers[q]));
    }
    // The queuers are waited for first. Their parameters live in the queuers array of this frame
    // and must outlast them.
    for (HANDLE t : threads) EXPECT_EQ(kernel32::WaitForSingleObject(t, 20000), 0u);
    EXPECT_EQ(kernel32::WaitForSingleObject(waiter, 20000), 0u);
    EXPECT_EQ(log.ran.load(), QUEUERS * PER_QUEUER);
    EXPECT_EQ(log.out_of_order.load(), 0);
    for (int q = 0; q < QUEUERS; ++q) EXPECT_EQ(log.next[q], PER_QUEUER);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(QueueUserAPC(record_apc, waiter, 0));  // the thread has ended
    EXPECT_NE(GetLastError(), UNTOUCHED);
    apc_log = nullptr;
}

// --- suspension ----------------------------------------------------------------

DWORD WINAPI mark_ran(LPVOID p) {
    static_cast<std::atomic<int>*>(p)->store(1);
    return 7;
}

TEST_F(Threads, ASuspendedThreadRunsOnlyAfterResume) {
    // Repeated because a thread that slips past its suspension may do so only now and then.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ran{0};
        const HANDLE thread = start(mark_ran, &ran, CREATE_SUSPENDED);
        ASSERT_NE(thread, nullptr);
        // 0x102 is WAIT_TIMEOUT: the thread has not ended within 5 ms.
        EXPECT_EQ(kernel32::WaitForSingleObject(thread, 5), 0x102u);
        EXPECT_EQ(ran.load(), 0);
        // ResumeThread returns the suspend count before the call: 1 here, and 0 below once the
        // thread has ended.
        EXPECT_EQ(ResumeThread(thread), 1u);
        EXPECT_EQ(kernel32::WaitForSingleObject(thread, 10000), 0u);
        EXPECT_EQ(ran.load(), 1);
        EXPECT_EQ(ResumeThread(thread), 0u);
        kernel32::CloseHandle(thread);
    }
}

// stage is 1 just before the suspension and 2 after it. previous starts at 99 so that the expected
// 0 must have been stored, and it is read only after the thread has ended.
struct SelfSuspend {
    std::atomic<int> stage{0};
    DWORD previous = 99;
};

TEST_F(Threads, AThreadSuspendsItselfUntilResumed) {
    SelfSuspend state;
    const HANDLE thread = keep(start(
        [](LPVOID p) WINAPI -> DWORD {
            auto* s = static_cast<SelfSuspend*>(p);
            s->stage.store(1);
            s->previous = SuspendThread(kernel32::GetCurrentThread());
            s->stage.store(2);
            return 0;
        },
        &state));
    while (state.stage.load() == 0) kernel32::WaitForSingleObject(thread, 1);
    EXPECT_EQ(kernel32::WaitForSingleObject(thread, 20), 0x102u);
    EXPECT_EQ(state.stage.load(), 1);
    // Another thread is not stopped from outside.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(SuspendThread(thread), DWORD(-1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    DWORD count;
    // stage becomes 1 before SuspendThread takes effect, so a resume may come too early and return
    // 0. Retrying until the count is nonzero closes that gap.
    do {
        count = ResumeThread(thread);
    } while (count == 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(kernel32::WaitForSingleObject(thread, 10000), 0u);
    EXPECT_EQ(state.previous, 0u);
}

// --- fiber-local storage --------------------------------------------------------

std::atomic<int> fls_calls[2];

// Slow on purpose: a waiter that sees the thread ended before its callbacks finished counts too few.
void WINAPI count_fls(PVOID value) {
    usleep(2000);
    // The lowest bit of the stored value picks the counter: 2 and 4 go to [0], 1 and 3 to [1].
    fls_calls[reinterpret_cast<ULONG_PTR>(value) & 1].fetch_add(1);
}

TEST_F(Threads, FlsCallbacksRunOncePerThreadAndSlot) {
    const DWORD a = FlsAlloc(count_fls);
    const DWORD b = FlsAlloc(count_fls);
    ASSERT_NE(a, FLS_OUT_OF_INDEXES);
    ASSERT_NE(b, FLS_OUT_OF_INDEXES);
    fls_calls[0] = 0;
    fls_calls[1] = 0;
    struct Slots {
        DWORD a, b;
    } slots{a, b};
    // Sixteen threads with two slots each make 32 callbacks, 16 per counter. They must be complete
    // once the waits return.
    constexpr int COUNT = 16;
    HANDLE threads[COUNT];
    for (HANDLE& t : threads) {
        t = start(
            [](LPVOID p) WINAPI -> DWORD {
                auto* s = static_cast<Slots*>(p);
                FlsSetValue(s->a, reinterpret_cast<PVOID>(2));  // even: counted in [0]
                FlsSetValue(s->b, reinterpret_cast<PVOID>(3));  // odd: counted in [1]
                return FlsGetValue(s->a) == reinterpret_cast<PVOID>(2) ? 0 : 1;
            },
            &slots);
        ASSERT_NE(t, nullptr);
    }
    for (HANDLE t : threads) {
        EXPECT_EQ(kernel32::WaitForSingleObject(t, 10000), 0u);
        kernel32::CloseHandle(t);
    }
    EXPECT_EQ(fls_calls[0].load(), COUNT);
    EXPECT_EQ(fls_calls[1].load(), COUNT);

    // Freeing a slot runs the callback for the values still set, once.
    EXPECT_TRUE(FlsSetValue(a, reinterpret_cast<PVOID>(4)));
    // The threads' values were already handled when they ended, so only this thread's 4 is left
    // and the even counter goes from 16 to 17.
    EXPECT_TRUE(FlsFree(a));
    EXPECT_EQ(fls_calls[0].load(), COUNT + 1);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FlsGetValue(a), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FlsSetValue(FLS_OUT_OF_INDEXES, nullptr));
    EXPECT_TRUE(FlsFree(b));
}

// The thread comes from pthread_create and not from CreateThread, so its callback cannot depend on
// the code that starts threads. It must be done by the time pthread_join returns.
TEST_F(Threads, FlsCallbacksRunForThreadsTheStandInDidNotStart) {
    const DWORD slot = FlsAlloc(count_fls);
    ASSERT_NE(slot, FLS_OUT_OF_INDEXES);
    fls_calls[1] = 0;
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* p) -> void* {
                      FlsSetValue(*static_cast<DWORD*>(p), reinterpret_cast<PVOID>(1));
                      return nullptr;
                  },
                  const_cast<DWORD*>(&slot)),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(fls_calls[1].load(), 1);
    // The slot holds no value any more, so freeing it must not run the callback a second time.
    EXPECT_TRUE(FlsFree(slot));
    EXPECT_EQ(fls_calls[1].load(), 1);
}

// --- termination --------------------------------------------------------------------

TEST_F(Threads, TerminateThreadEndsOnlyTheCallingThread) {
    const HANDLE thread = keep(start(
        [](LPVOID) WINAPI -> DWORD {
            // Does not return when it works. If it did, the exit code would be 1 and not 0x1234.
            TerminateThread(kernel32::GetCurrentThread(), 0x1234);
            return 1;
        },
        nullptr));
    EXPECT_EQ(kernel32::WaitForSingleObject(thread, 10000), 0u);
    ULONG_PTR basic[6] = {};
    // The stand-in's record of the thread keeps its exit code.
    EXPECT_EQ(NtQueryInformationThread(thread, 0, basic, sizeof basic, nullptr), 0);
    // Class 0 is the basic information, which starts with a 32-bit exit status followed by
    // padding. The mask drops the padding.
    EXPECT_EQ(basic[0] & 0xFFFFFFFF, 0x1234u);

    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TerminateThread(thread, 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TerminateThread(handle_of(0x100000004), 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Threads, ContextsOfOtherThreadsAreRefused) {
    std::atomic<int> ran{0};
    // Even a thread that is suspended and so stands still is refused.
    const HANDLE other = keep(start(mark_ran, &ran, CREATE_SUSPENDED));
    // CONTEXT needs 16-byte alignment for the floating-point state it contains.
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetThreadContext(other, &context));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(GetThreadContext(kernel32::GetCurrentThread(), &context));
    EXPECT_NE(context.Rsp, 0u);
    EXPECT_NE(context.Rip, 0u);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetThreadContext(other, &context));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetThreadContext(kernel32::GetCurrentThread(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetThreadContext(handle_of(0x100000008), &context));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The thread holds a pointer to ran, so it must run and end before this frame goes.
    ResumeThread(other);
    EXPECT_EQ(kernel32::WaitForSingleObject(other, 10000), 0u);
}

using ThreadsDeathTest = Threads;

// EXPECT_EXIT runs the call in a child process, so the test program survives. The suite's name
// ends in DeathTest, which makes GoogleTest run it ahead of ordinary suites.
TEST_F(ThreadsDeathTest, MemoryExhaustionEndsTheProcessWithItsCode) {
    // Linux keeps the low 8 bits of 0xC00001AD.
    EXPECT_EXIT(TerminateProcessOnMemoryExhaustion(1 << 20), ::testing::ExitedWithCode(0xAD), "");
}

}  // namespace
}  // namespace velmora::test
