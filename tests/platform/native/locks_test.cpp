// The stand-in's locks under real contention: critical sections, slim
// reader/writer locks, condition variables and one-time initialisation.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A free record has LockCount -1, so zeroing the memory is not enough. This gives a test the state
// of a statically initialised record, without a call to an initialise function.
RTL_CRITICAL_SECTION static_critical_section() {
    RTL_CRITICAL_SECTION cs{};
    cs.LockCount = -1;
    return cs;
}

// The thread id in the form in which a critical section stores its owner.
HANDLE self_handle() { return NtCurrentTeb()->ClientId.UniqueThread; }

// Passes the index 0 to count - 1 to each thread and returns after all have ended, so `body` may
// capture the caller's locals by reference.
void run_threads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (auto& t : threads) t.join();
}

// Runs `body` on another thread and returns its result.
template <typename F>
auto on_other_thread(F body) {
    // Lets a test ask what a thread that is not the owner sees. The owner's own try-enter would
    // succeed through recursion and prove nothing. The join comes before the read of the result.
    decltype(body()) result{};
    std::thread t([&] { result = body(); });
    t.join();
    return result;
}

// A deliberately slow read-modify-write, so unprotected updates would be lost.
void slow_increment(volatile long& counter) {
    // volatile forces a real load and store but makes nothing atomic; the lock under test is all
    // that protects the counter.
    long v = counter;
    for (int i = 0; i < 20; ++i) __builtin_ia32_pause();
    counter = v + 1;
}

// Free: another thread can take it exclusively at once.
bool srw_is_free(SRWLOCK& lock) {
    std::atomic<bool> got{false};
    std::thread t([&] {
        got = RtlTryAcquireSRWLockExclusive(&lock) != 0;
        // Given back by the thread that took it, so the probe leaves a free lock free.
        if (got) RtlReleaseSRWLockExclusive(&lock);
    });
    t.join();
    return got;
}

// Negative values are relative times in units of 100 ns, so 60 ms becomes -600000. Zero stays 0
// and expires at once.
LARGE_INTEGER relative_ms(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

LARGE_INTEGER absolute_in_ms(LONGLONG ms) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    LARGE_INTEGER t;
    // Absolute times count units of 100 ns from 1601, while CLOCK_REALTIME counts from 1970, and
    // the constant is the distance between the two. A negative ms gives a deadline that has
    // already passed.
    t.QuadPart = 116444736000000000LL + now.tv_sec * 10000000LL + now.tv_nsec / 100 + ms * 10000;
    return t;
}

// ---- Critical sections -------------------------------------------------------

TEST(CriticalSection, StaticRecordWorksWithoutInitialisation) {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    EXPECT_EQ(RtlEnterCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(cs.OwningThread, self_handle());
    // The stored owner is the kernel's thread id, the same number that gettid returns.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(cs.OwningThread), ULONG_PTR(gettid()));
    EXPECT_EQ(cs.RecursionCount, 1);
    // Checks just that the lock no longer reads as free, without fixing the exact value of a held
    // lock.
    EXPECT_NE(cs.LockCount, -1);
    EXPECT_TRUE(RtlIsCriticalSectionLockedByThread(&cs));
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(cs.LockCount, -1);
    EXPECT_EQ(cs.RecursionCount, 0);
    EXPECT_EQ(cs.OwningThread, nullptr);
    EXPECT_FALSE(RtlIsCriticalSectionLockedByThread(&cs));
}

TEST(CriticalSection, InitialisedRecordReadsAsFree) {
    RTL_CRITICAL_SECTION cs;
    // Filled with junk first, so a field that the initialisation forgets would not pass for zero
    // by luck.
    std::memset(&cs, 0x5C, sizeof cs);
    ASSERT_EQ(RtlInitializeCriticalSectionEx(&cs, 4000, 0), STATUS_SUCCESS);
    EXPECT_EQ(cs.LockCount, -1);
    EXPECT_EQ(cs.RecursionCount, 0);
    EXPECT_EQ(cs.OwningThread, nullptr);
    // Setting a spin count returns the previous one: first the 4000 from the initialisation, then
    // the 100 set here.
    EXPECT_EQ(RtlSetCriticalSectionSpinCount(&cs, 100), 4000u);
    EXPECT_EQ(RtlSetCriticalSectionSpinCount(&cs, 0), 100u);
    EXPECT_TRUE(RtlTryEnterCriticalSection(&cs));
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(RtlDeleteCriticalSection(&cs), STATUS_SUCCESS);
}

TEST(CriticalSection, InitialisationRejectsReservedBits) {
    struct Case {
        ULONG spin;
        ULONG flags;
        NTSTATUS expected;
    };
    // The status number names the argument at fault, 2 for the spin count and 3 for the flags. A
    // spin count may use the low 24 bits, so 0x00FFFFFF passes and 0x01000000 does not.
    const Case cases[] = {
        {0, 0, STATUS_SUCCESS},
        {0x00FFFFFF, 0, STATUS_SUCCESS},
        {0, 0x01000000, STATUS_SUCCESS},
        {0x01000000, 0, STATUS_INVALID_PARAMETER_2},
        {0, 0x1, STATUS_INVALID_PARAMETER_3},
        {0, 0x00800000, STATUS_INVALID_PARAMETER_3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << std::hex << c.spin << ", flags " << c.flags);
        RTL_CRITICAL_SECTION cs = static_critical_section();
        EXPECT_EQ(RtlInitializeCriticalSectionEx(&cs, c.spin, c.flags), c.expected) << c.spin << " " << c.flags;
    }
}

TEST(CriticalSection, RecursionHoldsTheLockUntilTheLastLeave) {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    ASSERT_EQ(RtlEnterCriticalSection(&cs), STATUS_SUCCESS);
    // A try-enter by the owner succeeds and counts as one more level, so three leaves are needed.
    ASSERT_TRUE(RtlTryEnterCriticalSection(&cs));
    ASSERT_EQ(RtlEnterCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(cs.RecursionCount, 3);
    // Before each of the three leaves another thread must still be refused, also at depth 1. The
    // lock becomes free with the last leave.
    for (int depth = 3; depth > 0; --depth) {
        EXPECT_FALSE(on_other_thread([&] { return RtlTryEnterCriticalSection(&cs) != 0; })) << depth;
        EXPECT_FALSE(on_other_thread([&] { return RtlIsCriticalSectionLockedByThread(&cs) != 0; }));
        ASSERT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
    }
    EXPECT_TRUE(on_other_thread([&] {
        bool entered = RtlTryEnterCriticalSection(&cs);
        // Entered and left on the same helper thread, because a leave by any other thread is
        // refused.
        if (entered) RtlLeaveCriticalSection(&cs);
        return entered;
    }));
}

TEST(CriticalSection, LeaveByAnotherThreadChangesNothing) {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    ASSERT_EQ(RtlEnterCriticalSection(&cs), STATUS_SUCCESS);
    // The refusal must not disturb the owner, so the owner, the depth and the exclusion of others
    // are checked again afterwards.
    EXPECT_EQ(on_other_thread([&] { return RtlLeaveCriticalSection(&cs); }), STATUS_RESOURCE_NOT_OWNED);
    EXPECT_EQ(cs.OwningThread, self_handle());
    EXPECT_EQ(cs.RecursionCount, 1);
    EXPECT_FALSE(on_other_thread([&] { return RtlTryEnterCriticalSection(&cs) != 0; }));
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
    // A leave with nobody inside also leaves the lock free.
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_RESOURCE_NOT_OWNED);
    EXPECT_EQ(cs.LockCount, -1);
    EXPECT_TRUE(RtlTryEnterCriticalSection(&cs));
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
}

TEST(CriticalSection, ContendedIncrementsAreNeverLost) {
    struct Case {
        const char* how;
        void (*enter)(RTL_CRITICAL_SECTION*);
        ULONG spin;
    };
    // Three ways in, covering the blocking path without and with spinning and a loop that does not
    // block. The lambdas capture nothing, so they convert to plain function pointers.
    const Case cases[] = {
        {"native, no spin count", [](RTL_CRITICAL_SECTION* cs) { RtlEnterCriticalSection(cs); }, 0},
        {"runtime, spin count", [](RTL_CRITICAL_SECTION* cs) { velmora::kernel32::EnterCriticalSection(cs); }, 4000},
        {"try-enter loop", [](RTL_CRITICAL_SECTION* cs) {
             while (!RtlTryEnterCriticalSection(cs)) std::this_thread::yield();
         }, 0},
    };
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RTL_CRITICAL_SECTION cs = static_critical_section();
        // The spin count is written straight into the static record, since no initialise function
        // is called here.
        cs.SpinCount = c.spin;
        volatile long counter = 0;
        run_threads(THREADS, [&](int) {
            for (int i = 0; i < ROUNDS; ++i) {
                c.enter(&cs);
                // Every third round goes one level deeper, 6667 of a thread's 20000. The nested
                // pair uses the Rtl functions while the outer leave goes through kernel32, so both
                // layers have to agree on the same record.
                if (i % 3 == 0) RtlEnterCriticalSection(&cs);  // nested entry inside the lock
                slow_increment(counter);
                if (i % 3 == 0) RtlLeaveCriticalSection(&cs);
                velmora::kernel32::LeaveCriticalSection(&cs);
            }
        });
        // 8 * 20000 = 160000; one update made outside the lock's protection could leave the total
        // short.
        EXPECT_EQ(counter, long{THREADS} * ROUNDS);
        EXPECT_EQ(cs.LockCount, -1);
        EXPECT_EQ(cs.OwningThread, nullptr);
    }
}

TEST(CriticalSection, DeleteResetsAFreeLock) {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    ASSERT_EQ(RtlInitializeCriticalSectionAndSpinCount(&cs, 10), STATUS_SUCCESS);
    EXPECT_EQ(RtlDeleteCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(cs.LockCount, -1);
    // Deleting clears the spin count of 10, and the record can then be entered again as a free
    // static one.
    EXPECT_EQ(cs.SpinCount, 0u);
    ASSERT_EQ(RtlEnterCriticalSection(&cs), STATUS_SUCCESS);
    EXPECT_EQ(RtlLeaveCriticalSection(&cs), STATUS_SUCCESS);
}

// ---- Slim reader/writer locks ------------------------------------------------

TEST(SrwLock, ExclusiveOwnersNeverOverlap) {
    SRWLOCK lock{};
    volatile long counter = 0;
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20000;
    run_threads(THREADS, [&](int t) {
        for (int i = 0; i < ROUNDS; ++i) {
            // Even threads go straight to the blocking call. Odd ones try first and block when
            // that fails, so a round takes the lock exactly once on either path.
            if (t % 2 == 0 || !RtlTryAcquireSRWLockExclusive(&lock)) RtlAcquireSRWLockExclusive(&lock);
            slow_increment(counter);
            RtlReleaseSRWLockExclusive(&lock);
        }
    });
    EXPECT_EQ(counter, long{THREADS} * ROUNDS);
    EXPECT_TRUE(srw_is_free(lock));
}

// Ends the process when `done` is not set in time: a lost wake-up leaves
// threads asleep for ever, and this turns the hang into a failure.
struct Watchdog {
    // Must stay declared before the thread: members are constructed in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> done{false};
    std::thread thread;
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              auto give_up = Clock::now() + limit;
              while (!done.load() && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
              if (!done.load()) {
                  std::fprintf(stderr, "lock waiters were never woken\n");
                  // Threads stuck in a lock could not be joined, so the process ends at once
                  // without running destructors.
                  std::_Exit(1);
              }
          }) {}
    // The flag is set before the join, so the polling thread leaves within about one 10 ms sleep
    // and does not wait out its limit.
    ~Watchdog() {
        done = true;
        thread.join();
    }
};

// Bare acquire-release pairs on several threads for a while: sleeping
// waiters must be woken even when another thread takes a just-freed lock on
// its fast path. Fixed round counts finish before the threads ever overlap.
template <typename Acquire, typename Release>
void hammer_with(int thread_count, Acquire acquire, Release release) {
    // Declared first and so destroyed last: it still watches during the joins below, where a
    // sleeper that was never woken would hang the test.
    Watchdog watchdog(60s);
    // A plain integer on purpose, protected by the lock alone. Two owners inside at once could
    // lose an update, and the total would then differ from the rounds counted.
    long counter = 0;
    std::atomic<long> rounds{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&] {
            long mine = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                // The stop flag is read once per 1000 pairs, so that the loop is almost entirely
                // acquire and release.
                for (int i = 0; i < 1000; ++i) {
                    acquire();
                    ++counter;
                    release();
                }
                mine += 1000;
            }
            // Threads count privately and add up at the end, which keeps a shared atomic out of
            // the measured loop.
            rounds += mine;
        });
    std::this_thread::sleep_for(1s);
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, rounds.load()) << thread_count << " threads";
}

template <typename Acquire, typename Release>
void hammer(Acquire acquire, Release release) {
    // The same lock serves all three rounds, so each must leave it free for the next.
    for (int threads : {2, 4, 8}) hammer_with(threads, acquire, release);
}

TEST(SrwLock, EveryWaitingWriterIsWoken) {
    SRWLOCK lock{};
    hammer([&] { RtlAcquireSRWLockExclusive(&lock); }, [&] { RtlReleaseSRWLockExclusive(&lock); });
}

TEST(CriticalSection, EveryWaiterIsWoken) {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    hammer([&] { RtlEnterCriticalSection(&cs); }, [&] { RtlLeaveCriticalSection(&cs); });
}

// Each reader stays inside until all six have arrived, which can happen only if the lock admits
// them together.
TEST(SrwLock, SharedOwnersCoexist) {
    SRWLOCK lock{};
    constexpr int READERS = 6;
    std::atomic<int> inside{0};
    std::atomic<bool> all_met{true};
    run_threads(READERS, [&](int) {
        RtlAcquireSRWLockShared(&lock);
        // Counts arrivals and is not lowered on release, so a reader that leaves early does not
        // hide the meeting from a slower one.
        ++inside;
        // The limit turns a lock that admits one reader at a time into a failed test instead of a
        // hang.
        auto give_up = Clock::now() + 10s;
        while (inside.load() < READERS && Clock::now() < give_up) std::this_thread::yield();
        if (inside.load() < READERS) all_met = false;
        RtlReleaseSRWLockShared(&lock);
    });
    EXPECT_TRUE(all_met.load());
    EXPECT_TRUE(srw_is_free(lock));
}

TEST(SrwLock, TryAcquireAnswersForEachHeldMode) {
    struct Case {
        const char* held;
        bool shared_held;
        bool try_shared;
        bool try_exclusive;
    };
    // A lock held exclusively refuses both tries; one held shared admits another reader but no
    // writer.
    const Case cases[] = {
        {"exclusive", false, false, false},
        {"shared", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        SRWLOCK lock;
        RtlInitializeSRWLock(&lock);
        c.shared_held ? RtlAcquireSRWLockShared(&lock) : RtlAcquireSRWLockExclusive(&lock);
        EXPECT_EQ(on_other_thread([&] {
                      bool got = RtlTryAcquireSRWLockShared(&lock);
                      if (got) RtlReleaseSRWLockShared(&lock);
                      return got;
                  }),
                  c.try_shared);
        EXPECT_EQ(on_other_thread([&] {
                      bool got = RtlTryAcquireSRWLockExclusive(&lock);
                      if (got) RtlReleaseSRWLockExclusive(&lock);
                      return got;
                  }),
                  c.try_exclusive);
        c.shared_held ? RtlReleaseSRWLockShared(&lock) : RtlReleaseSRWLockExclusive(&lock);
        // Shows that the probes and the release have left nothing held.
        EXPECT_TRUE(RtlTryAcquireSRWLockExclusive(&lock));
        RtlReleaseSRWLockExclusive(&lock);
    }
}

TEST(SrwLock, ReleasingAFreeLockChangesNothing) {
    SRWLOCK lock{};
    // With no owner present, neither release may push the lock's state below free, or later
    // acquisitions would go wrong.
    RtlReleaseSRWLockShared(&lock);
    RtlReleaseSRWLockExclusive(&lock);
    EXPECT_TRUE(srw_is_free(lock));
    RtlAcquireSRWLockShared(&lock);
    RtlReleaseSRWLockExclusive(&lock);  // wrong mode: still held shared
    EXPECT_FALSE(on_other_thread([&] { return RtlTryAcquireSRWLockExclusive(&lock) != 0; }));
    RtlReleaseSRWLockShared(&lock);
    EXPECT_TRUE(srw_is_free(lock));
}

TEST(SrwLock, ReadersSeeOnlyWholeUpdates) {
    SRWLOCK lock{};
    volatile long a = 0, b = 0;
    std::atomic<long> torn{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                RtlAcquireSRWLockShared(&lock);
                long x = a;
                // The pause between the two reads gives a writer time to get in, if the lock would
                // let one.
                for (int i = 0; i < 10; ++i) __builtin_ia32_pause();
                if (b != x) ++torn;
                RtlReleaseSRWLockShared(&lock);
            }
        });
    // Three writers of 20000 rounds raise both numbers together, so each must end at 60000. The
    // readers compare them until the writers are done.
    run_threads(3, [&](int) {
        for (int i = 0; i < 20000; ++i) {
            RtlAcquireSRWLockExclusive(&lock);
            slow_increment(a);
            slow_increment(b);
            RtlReleaseSRWLockExclusive(&lock);
        }
    });
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(a, 60000);
    EXPECT_EQ(b, 60000);
}

TEST(SrwLock, StreamOfReadersDoesNotStarveAWriter) {
    // Readers overlap so the lock is never without a shared owner; a lock that
    // let new readers in ahead of a waiting writer would keep the writer out.
    SRWLOCK lock{};
    std::atomic<bool> stop{false};
    // Counts shared acquisitions so far, not the readers inside at the moment. The writer starts
    // after 20 of them, when the stream is well under way.
    std::atomic<int> readers_in{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                RtlAcquireSRWLockShared(&lock);
                ++readers_in;
                std::this_thread::sleep_for(200us);
                RtlReleaseSRWLockShared(&lock);
            }
        });
    while (readers_in.load() < 20) std::this_thread::yield();
    std::atomic<bool> writer_done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) {
            RtlAcquireSRWLockExclusive(&lock);
            RtlReleaseSRWLockExclusive(&lock);
        }
        writer_done = true;
    });
    // The writer has 20 s for its 20 acquisitions, and the readers keep coming the whole time.
    auto give_up = Clock::now() + 20s;
    while (!writer_done.load() && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(writer_done.load());
    stop = true;  // lets the writer through if it was starved, so the test ends
    writer.join();
    for (auto& t : readers) t.join();
}

// ---- Condition variables -----------------------------------------------------

struct CsQueue {
    RTL_CRITICAL_SECTION cs = static_critical_section();
    CONDITION_VARIABLE not_empty{};
    CONDITION_VARIABLE not_full{};
    std::deque<int> items;
    void lock() { RtlEnterCriticalSection(&cs); }
    void unlock() { RtlLeaveCriticalSection(&cs); }
    // Called with the lock held, and returns with it held again. The status is dropped because the
    // callers test their condition in a loop, so a time-out costs them just one more look.
    void wait(CONDITION_VARIABLE* cv) {
        LARGE_INTEGER t = relative_ms(5);  // time-outs mixed in: a timed-out sleeper re-checks
        RtlSleepConditionVariableCS(cv, &cs, &t);
    }
};

struct SrwQueue {
    SRWLOCK srw{};
    CONDITION_VARIABLE not_empty{};
    CONDITION_VARIABLE not_full{};
    std::deque<int> items;
    void lock() { RtlAcquireSRWLockExclusive(&srw); }
    void unlock() { RtlReleaseSRWLockExclusive(&srw); }
    // Without a time-out, a lost wake-up is not papered over here as it would be by the 5 ms limit
    // in CsQueue. Flags 0 say that the lock is held exclusively.
    void wait(CONDITION_VARIABLE* cv) { RtlSleepConditionVariableSRW(cv, &srw, nullptr, 0); }
};

template <typename Queue>
void producers_and_consumers() {
    Queue q;
    // A capacity of 8 against 20000 items makes both sides run into a full or an empty queue and
    // sleep often.
    constexpr int PRODUCERS = 4, CONSUMERS = 4, ITEMS = 5000, CAPACITY = 8;
    std::atomic<long long> consumed_sum{0};
    std::atomic<int> consumed_count{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p)
        threads.emplace_back([&, p] {
            for (int i = 1; i <= ITEMS; ++i) {
                q.lock();
                while (q.items.size() >= CAPACITY) q.wait(&q.not_full);
                // Producer 0 makes 1 to 5000 and producer 3 makes 15001 to 20000, so together they
                // produce each number from 1 to 20000 once.
                q.items.push_back(p * ITEMS + i);
                q.unlock();
                // Waking after the unlock loses nothing: the item was added under the lock, and a
                // consumer checks the queue under the same lock before it sleeps.
                RtlWakeConditionVariable(&q.not_empty);
            }
        });
    for (int c = 0; c < CONSUMERS; ++c)
        threads.emplace_back([&] {
            // The items divide evenly, 5000 per consumer, so nobody is left waiting for an item
            // that will not come.
            for (int i = 0; i < PRODUCERS * ITEMS / CONSUMERS; ++i) {
                q.lock();
                while (q.items.empty()) q.wait(&q.not_empty);
                int item = q.items.front();
                q.items.pop_front();
                q.unlock();
                RtlWakeConditionVariable(&q.not_full);
                consumed_sum += item;
                ++consumed_count;
            }
        });
    for (auto& t : threads) t.join();
    long long n = PRODUCERS * ITEMS;
    EXPECT_EQ(consumed_count.load(), n);
    // The count alone would miss one item lost and another taken twice. The sum must be 20000 *
    // 20001 / 2 = 200010000.
    EXPECT_EQ(consumed_sum.load(), n * (n + 1) / 2);
}

TEST(ConditionVariable, ProducersAndConsumersOverACriticalSection) { producers_and_consumers<CsQueue>(); }

TEST(ConditionVariable, ProducersAndConsumersOverAnSrwLock) { producers_and_consumers<SrwQueue>(); }

TEST(ConditionVariable, TimeOutsExpireWithTheLockTakenBack) {
    struct Case {
        const char* what;
        bool absolute;
        LONGLONG ms;
        std::chrono::milliseconds at_least;
    };
    // The times are lower bounds, since a busy machine may wake a sleeper late but must not wake
    // it early.
    const Case cases[] = {
        {"zero", false, 0, 0ms},
        {"relative 60 ms", false, 60, 60ms},
        {"absolute, 60 ms ahead", true, 60, 55ms},  // the two clocks' readings differ a little
        {"absolute, in the past", true, -1000, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LARGE_INTEGER timeout = c.absolute ? absolute_in_ms(c.ms) : relative_ms(c.ms);
        CONDITION_VARIABLE cv{};
        RTL_CRITICAL_SECTION cs = static_critical_section();
        RtlEnterCriticalSection(&cs);
        // Entered twice, so the test can see that a time-out restores the full depth and not just
        // ownership.
        RtlEnterCriticalSection(&cs);
        auto start = Clock::now();
        EXPECT_EQ(RtlSleepConditionVariableCS(&cv, &cs, &timeout), STATUS_TIMEOUT);
        EXPECT_GE(Clock::now() - start, c.at_least);
        EXPECT_EQ(cs.OwningThread, self_handle());
        EXPECT_EQ(cs.RecursionCount, 2);
        RtlLeaveCriticalSection(&cs);
        RtlLeaveCriticalSection(&cs);
        EXPECT_EQ(cs.LockCount, -1);

        SRWLOCK srw{};
        RtlAcquireSRWLockExclusive(&srw);
        // Worked out afresh, because an absolute deadline used for the first sleep has passed by
        // now.
        const LARGE_INTEGER again = c.absolute ? absolute_in_ms(c.ms) : relative_ms(c.ms);
        EXPECT_EQ(RtlSleepConditionVariableSRW(&cv, &srw, &again, 0), STATUS_TIMEOUT);
        // Even a shared try is refused, so the timed-out sleeper has its exclusive hold back.
        EXPECT_FALSE(on_other_thread([&] { return RtlTryAcquireSRWLockShared(&srw) != 0; }));
        RtlReleaseSRWLockExclusive(&srw);
        EXPECT_TRUE(srw_is_free(srw));
    }
}

TEST(ConditionVariable, SleepGivesUpTheWholeRecursionWhileAsleep) {
    CONDITION_VARIABLE cv{};
    RTL_CRITICAL_SECTION cs = static_critical_section();
    // A plain bool is enough because both threads touch it while inside the critical section.
    bool ready = false;
    std::atomic<bool> entered{false};
    std::thread sleeper([&] {
        RtlEnterCriticalSection(&cs);
        RtlEnterCriticalSection(&cs);
        RtlEnterCriticalSection(&cs);
        entered = true;
        while (!ready) EXPECT_EQ(RtlSleepConditionVariableCS(&cv, &cs, nullptr), STATUS_SUCCESS);
        EXPECT_EQ(cs.RecursionCount, 3);
        for (int i = 0; i < 3; ++i) RtlLeaveCriticalSection(&cs);
    });
    while (!entered.load()) std::this_thread::yield();
    // The sleeper holds the lock three deep; we get in only once it sleeps.
    auto give_up = Clock::now() + 10s;
    bool got_in = false;
    while (!(got_in = RtlTryEnterCriticalSection(&cs)) && Clock::now() < give_up) std::this_thread::yield();
    ASSERT_TRUE(got_in);
    // Our entry starts at depth 1, and the sleeper must still find its own depth of 3 when it
    // wakes.
    EXPECT_EQ(cs.RecursionCount, 1);
    EXPECT_EQ(cs.OwningThread, self_handle());
    // Set before leaving the lock, so the sleeper sees it when it has the lock back and does not
    // go to sleep again.
    ready = true;
    RtlLeaveCriticalSection(&cs);
    RtlWakeConditionVariable(&cv);
    sleeper.join();
    EXPECT_EQ(cs.LockCount, -1);
}

TEST(ConditionVariable, WakeAllReleasesEverySleeper) {
    CONDITION_VARIABLE cv{};
    SRWLOCK srw{};
    constexpr int SLEEPERS = 6;
    int asleep = 0;
    bool go = false;
    std::atomic<int> woke{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < SLEEPERS; ++i)
        threads.emplace_back([&] {
            RtlAcquireSRWLockShared(&srw);
            // The lock is held shared, so several sleepers can be here together and the count
            // needs an atomic add.
            __atomic_add_fetch(&asleep, 1, __ATOMIC_SEQ_CST);
            while (!__atomic_load_n(&go, __ATOMIC_SEQ_CST))
                RtlSleepConditionVariableSRW(&cv, &srw, nullptr, CONDITION_VARIABLE_LOCKMODE_SHARED);
            ++woke;
            RtlReleaseSRWLockShared(&srw);
        });
    while (__atomic_load_n(&asleep, __ATOMIC_SEQ_CST) < SLEEPERS) std::this_thread::yield();
    // The exclusive lock is granted once all readers have given up their shared hold by going to
    // sleep. Setting `go` under it leaves no gap between a sleeper's check and its sleep.
    RtlAcquireSRWLockExclusive(&srw);  // every sleeper is inside its sleep now
    __atomic_store_n(&go, true, __ATOMIC_SEQ_CST);
    RtlReleaseSRWLockExclusive(&srw);
    // One call has to release all six, since nobody sends a second wake.
    RtlWakeAllConditionVariable(&cv);
    for (auto& t : threads) t.join();
    EXPECT_EQ(woke.load(), SLEEPERS);
}

// The word's halves: the wake sequence, then the sleepers (bits 0-15) and those
// of them asleep in the kernel (bits 16-31).
std::uint32_t cv_half(const CONDITION_VARIABLE& cv, int half) {
    // Reads 32 bits of the pointer-sized word: half 0 is at its start, half 1 four bytes further
    // on.
    return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(&cv.Ptr) + half, __ATOMIC_SEQ_CST);
}

TEST(ConditionVariable, WakeWithNobodyAsleepLeavesTheWordAlone) {
    CONDITION_VARIABLE cv{};
    RtlWakeConditionVariable(&cv);
    RtlWakeAllConditionVariable(&cv);
    // A wake with no sleepers does not even advance the sequence, so the word stays null.
    EXPECT_EQ(cv.Ptr, nullptr);
}

// A sleeper that spun without a wake sleeps in the kernel; wake-one must still
// reach it there, as the waker sees from its count in the word.
TEST(ConditionVariable, WakeOneReachesASleeperInTheKernel) {
    CONDITION_VARIABLE cv{};
    SRWLOCK srw{};
    bool go = false;
    std::thread sleeper([&] {
        RtlAcquireSRWLockExclusive(&srw);
        while (!go) RtlSleepConditionVariableSRW(&cv, &srw, nullptr, 0);
        RtlReleaseSRWLockExclusive(&srw);
    });
    while (cv_half(cv, 1) < (1u << 16)) std::this_thread::yield();
    // The loop above ends when half 1 reaches 65536, which is a count of one in bits 16-31. From
    // then on the sleeper can be reached only through a kernel wake.
    RtlAcquireSRWLockExclusive(&srw);
    go = true;
    // Sent while the lock is held, so the woken thread must still wait for the release below
    // before its sleep returns.
    RtlWakeConditionVariable(&cv);
    RtlReleaseSRWLockExclusive(&srw);
    sleeper.join();
    // Both counts, sleepers and kernel sleepers, are back at zero once the thread has left.
    EXPECT_EQ(cv_half(cv, 1), 0u);
}

TEST(ConditionVariable, RefusesBadFlagsAndUnownedLocks) {
    CONDITION_VARIABLE cv{};
    SRWLOCK srw{};
    LARGE_INTEGER t = relative_ms(0);
    // The flags may say that the lock is held shared; any other bit is refused, and the status
    // names the fourth argument.
    EXPECT_EQ(RtlSleepConditionVariableSRW(&cv, &srw, &t, 2), STATUS_INVALID_PARAMETER_4);
    RTL_CRITICAL_SECTION cs = static_critical_section();
    // Nobody has entered this section, so there is no hold to give up. The refusal must leave the
    // record free.
    EXPECT_EQ(RtlSleepConditionVariableCS(&cv, &cs, &t), STATUS_RESOURCE_NOT_OWNED);
    EXPECT_EQ(cs.LockCount, -1);
}

// ---- One-time initialisation -------------------------------------------------

TEST(RunOnce, RacingThreadsRunTheInitialisationOnce) {
    constexpr int THREADS = 8;
    constexpr int RECORDS = 300;
    std::vector<RTL_RUN_ONCE> records(RECORDS);
    std::vector<std::atomic<int>> runs(RECORDS);
    for (auto& r : records) RtlRunOnceInitialize(&r);
    std::atomic<int> wrong{0};
    run_threads(THREADS, [&](int) {
        for (int i = 0; i < RECORDS; ++i) {
            PVOID context = nullptr;
            // One thread per record gets STATUS_PENDING and has to complete it. The others wait
            // inside this call and return with the stored context.
            NTSTATUS s = RtlRunOnceBeginInitialize(&records[i], 0, &context);
            // Each thread works out the same value from the index, so a waiter knows which context
            // to expect. The shift keeps the low bits clear, as a completion requires: 0x10 for
            // the first record, 0x12C0 for the last.
            PVOID mine = reinterpret_cast<PVOID>(ULONG_PTR(i + 1) << 4);
            if (s == STATUS_PENDING) {
                ++runs[i];
                std::this_thread::yield();  // others arrive and must wait
                if (RtlRunOnceComplete(&records[i], 0, mine) != STATUS_SUCCESS) ++wrong;
            } else if (s != STATUS_SUCCESS || context != mine) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < RECORDS; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(RunOnce, FailedInitialisationLetsTheNextCallerTry) {
    RTL_RUN_ONCE once{};
    // This thread takes on the initialisation, so the waiter started below has to sleep until it
    // is completed or given up.
    ASSERT_EQ(RtlRunOnceBeginInitialize(&once, 0, nullptr), STATUS_PENDING);
    std::atomic<NTSTATUS> waiter_status{0};
    std::thread waiter([&] {
        PVOID context = nullptr;
        NTSTATUS s = RtlRunOnceBeginInitialize(&once, 0, &context);  // sleeps until we give up
        if (s == STATUS_PENDING) s = RtlRunOnceComplete(&once, 0, reinterpret_cast<PVOID>(0x40));
        waiter_status = s;
    });
    // Gives the waiter time to fall asleep. Should it arrive later, it finds a record that was
    // given up and still gets its turn.
    std::this_thread::sleep_for(20ms);
    // Reporting failure succeeds as a call and puts the record back to not started, so the waiter
    // gets STATUS_PENDING and finishes the job with 0x40.
    EXPECT_EQ(RtlRunOnceComplete(&once, RTL_RUN_ONCE_INIT_FAILED, nullptr), STATUS_SUCCESS);
    waiter.join();
    EXPECT_EQ(waiter_status.load(), STATUS_SUCCESS);
    PVOID context = nullptr;
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, 0, &context), STATUS_SUCCESS);
    EXPECT_EQ(context, reinterpret_cast<PVOID>(0x40));
}

TEST(RunOnce, CheckOnlyAnswersWithoutStarting) {
    RTL_RUN_ONCE once{};
    PVOID context = reinterpret_cast<PVOID>(0x77);
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &context), STATUS_UNSUCCESSFUL);
    // The check must not mark the record as started, or the begin that follows would not get
    // STATUS_PENDING.
    EXPECT_EQ(once.Ptr, nullptr);
    ASSERT_EQ(RtlRunOnceBeginInitialize(&once, 0, nullptr), STATUS_PENDING);
    // While an initialisation is pending the check answers at once. A wait here would not end, as
    // this same thread has yet to complete it.
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &context), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(RtlRunOnceComplete(&once, 0, reinterpret_cast<PVOID>(0x1000)), STATUS_SUCCESS);
    // The published encoding: the context with state 2 in its low two bits.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(once.Ptr), 0x1002u);
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &context), STATUS_SUCCESS);
    EXPECT_EQ(context, reinterpret_cast<PVOID>(0x1000));
    EXPECT_EQ(RtlRunOnceComplete(&once, 0, nullptr), STATUS_UNSUCCESSFUL);  // already complete
}

TEST(RunOnce, AsynchronousAttemptsRunTogetherAndTheFirstCompletionWins) {
    RTL_RUN_ONCE once{};
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_ASYNC, nullptr), STATUS_PENDING);
    // A second asynchronous caller is also told to run the initialisation, where a synchronous one
    // would wait for the first.
    EXPECT_EQ(on_other_thread([&] { return RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_ASYNC, nullptr); }),
              STATUS_PENDING);
    // A synchronous caller may not join an asynchronous initialisation.
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, 0, nullptr), STATUS_INVALID_PARAMETER);
    // The completion must match the way the record was begun, so one without the async flag is
    // refused and the record stays pending.
    EXPECT_EQ(RtlRunOnceComplete(&once, 0, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlRunOnceComplete(&once, RTL_RUN_ONCE_ASYNC, reinterpret_cast<PVOID>(0x2000)), STATUS_SUCCESS);
    // The later completion is turned away and its context dropped; readers go on getting 0x2000.
    EXPECT_EQ(RtlRunOnceComplete(&once, RTL_RUN_ONCE_ASYNC, reinterpret_cast<PVOID>(0x3000)),
              STATUS_OBJECT_NAME_COLLISION);
    PVOID context = nullptr;
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_ASYNC, &context), STATUS_SUCCESS);
    EXPECT_EQ(context, reinterpret_cast<PVOID>(0x2000));
    // Once the record is complete, the kind of caller no longer matters.
    EXPECT_EQ(RtlRunOnceBeginInitialize(&once, 0, &context), STATUS_SUCCESS);
}

TEST(RunOnce, RacingAsynchronousCompletionsHaveOneWinner) {
    for (int round = 0; round < 200; ++round) {
        RTL_RUN_ONCE once{};
        std::atomic<int> winners{0}, losers{0}, ready{0};
        run_threads(4, [&](int t) {
            ++ready;
            // Spins until all four threads have started, so that their attempts fall close
            // together.
            while (ready.load() < 4) {
            }
            // A thread that comes after a completion finds the record done and is neither winner
            // nor loser. For that reason the number of losers is not checked.
            if (RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_ASYNC, nullptr) != STATUS_PENDING) return;
            // The contexts are 0x100 to 0x400: none is null, and the low bits are clear as
            // required.
            NTSTATUS s = RtlRunOnceComplete(&once, RTL_RUN_ONCE_ASYNC, reinterpret_cast<PVOID>(ULONG_PTR(t + 1) << 8));
            s == STATUS_SUCCESS ? ++winners : ++losers;
        });
        ASSERT_EQ(winners.load(), 1) << round;
        PVOID context = nullptr;
        ASSERT_EQ(RtlRunOnceBeginInitialize(&once, RTL_RUN_ONCE_CHECK_ONLY, &context), STATUS_SUCCESS);
        EXPECT_NE(context, nullptr);
    }
}

TEST(RunOnce, RejectsBadFlagsAndContexts) {
    struct Case {
        const char* what;
        bool begin;  // else complete
        ULONG flags;
        ULONG_PTR context;
    };
    const Case cases[] = {
        {"begin, unknown flag", true, 0x4, 0},
        {"begin, flag 8", true, 0x8, 0},
        {"begin, check-only with async", true, RTL_RUN_ONCE_CHECK_ONLY | RTL_RUN_ONCE_ASYNC, 0},
        {"complete, check-only flag", false, RTL_RUN_ONCE_CHECK_ONLY, 0},
        {"complete, async with failure", false, RTL_RUN_ONCE_ASYNC | RTL_RUN_ONCE_INIT_FAILED, 0},
        {"complete, context with low bits", false, 0, 0x1001},
        {"complete, failure with a context", false, RTL_RUN_ONCE_INIT_FAILED, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record per case, so that one refusal cannot influence the next.
        RTL_RUN_ONCE once{};
        if (c.begin) {
            EXPECT_EQ(RtlRunOnceBeginInitialize(&once, c.flags, nullptr), STATUS_INVALID_PARAMETER);
            EXPECT_EQ(once.Ptr, nullptr);
        } else {
            // A completion needs a pending record; without this the refusal could come from the
            // record's state instead of the bad argument.
            ASSERT_EQ(RtlRunOnceBeginInitialize(&once, 0, nullptr), STATUS_PENDING);
            EXPECT_EQ(RtlRunOnceComplete(&once, c.flags, reinterpret_cast<PVOID>(c.context)), STATUS_INVALID_PARAMETER);
            EXPECT_EQ(RtlRunOnceComplete(&once, 0, nullptr), STATUS_SUCCESS);  // still pending: completes
        }
    }
}

}  // namespace
