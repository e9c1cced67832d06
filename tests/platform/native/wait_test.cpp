// The wait engine under real contention: wait-all over overlapping sets,
// mutant ownership and abandonment, auto-reset and pulsed events, semaphore
// limits, APCs, time-outs, thread objects and the address waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace velmora::platform;
namespace k32 = velmora::kernel32;

// Drives the wait engine from many threads at once, with handles made by small helpers and
// single-object waits issued through wait_one. Timing is steered in two ways: until_queued spins
// until the engine's own wait list holds enough blocked waiters, and short sleeps serve where no
// such count is taken. Results mostly come back through atomics that are checked after the threads
// have been joined. The last tests cover thread objects, address waits and the interlocked list.
// Here the threads are started before the first join, so their bodies can overlap, and a body that
// doesn't return hangs its test.
void run_threads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (auto& t : threads) t.join();
}

// Negative times count from now in 100-nanosecond ticks, so ms(20) is -200000. ms(0) is 0, which
// the tests use to poll.
LARGE_INTEGER ms(LONGLONG milliseconds) {
    LARGE_INTEGER t;
    t.QuadPart = -milliseconds * 10000;
    return t;
}

HANDLE event(EVENT_TYPE type, bool initial) {
    HANDLE h = nullptr;
    EXPECT_EQ(NtCreateEvent(&h, EVENT_ALL_ACCESS, nullptr, type, initial), STATUS_SUCCESS);
    return h;
}

HANDLE mutant(bool owned) {
    HANDLE h = nullptr;
    EXPECT_EQ(NtCreateMutant(&h, 0x1F0001, nullptr, owned), STATUS_SUCCESS);
    return h;
}

HANDLE semaphore(LONG initial, LONG maximum) {
    HANDLE h = nullptr;
    EXPECT_EQ(NtCreateSemaphore(&h, 0x1F0003, nullptr, initial, maximum), STATUS_SUCCESS);
    return h;
}

// How many waits are queued on the object of `h` right now.
int queued_waiters(HANDLE h) {
    object_header* object = nullptr;
    if (reference_handle(h, object_kind::any, 0, &object) != STATUS_SUCCESS) return -1;
    int n = 0;
    {
        internal_lock_guard guard(wait_lock());
        for (wait_block* b = object->wait_head; b != nullptr; b = b->next) ++n;
    }
    release_object(object);
    return n;
}

// Has no deadline: it spins for good if too few waiters block, or if h can't be referenced,
// because -1 stays below count.
void until_queued(HANDLE h, int count) {
    while (queued_waiters(h) < count) std::this_thread::yield();
}

// A negative time means no limit and is passed on as a null pointer. What ms makes of it, a
// positive and thus absolute time, is then not used.
NTSTATUS wait_one(HANDLE h, LONGLONG milliseconds, bool alertable = false) {
    LARGE_INTEGER t = ms(milliseconds);
    return NtWaitForMultipleObjects(1, &h, WaitAny, alertable, milliseconds < 0 ? nullptr : &t);
}

// Many threads take overlapping triples of mutants with wait-all. Each
// holder marks every mutant of its triple; a mark already there means two
// threads held one mutant at once, which only a non-atomic wait-all allows.
TEST(WaitEngine, WaitAllTakesOverlappingSetsAtomically) {
    constexpr int objects = 7, threads = 8, rounds = 1500;
    HANDLE handles[objects];
    std::atomic<int> holders[objects];
    for (int i = 0; i < objects; ++i) {
        // Odd indexes are mutants and even ones semaphores of count 1, so a single wait-all may
        // have to take both kinds together.
        handles[i] = i % 2 ? mutant(false) : semaphore(1, 1);
        holders[i] = 0;
    }
    std::atomic<int> overlaps{0}, failures{0};
    run_threads(threads, [&](int t) {
        for (int r = 0; r < rounds; ++r) {
            const int first = (t + r) % objects;
            // The offsets 0, 1 and 3 modulo 7 don't repeat an object within a triple, which a
            // wait-all would refuse. They also make two different triples share exactly one
            // object: 0, 1, 3 and 1, 2, 4 share 1. So at most one thread can hold its triple at a
            // time.
            const int set[3] = {first, (first + 1) % objects, (first + 3) % objects};
            HANDLE wanted[3] = {handles[set[0]], handles[set[1]], handles[set[2]]};
            if (NtWaitForMultipleObjects(3, wanted, WaitAll, FALSE, nullptr) != STATUS_WAIT_0) ++failures;
            for (int i : set) {
                if (holders[i].fetch_add(1) != 0) ++overlaps;
            }
            // The marks come off before the objects are released. In the other order the next
            // holder could find a stale mark and count a false overlap.
            for (int i : set) holders[i].fetch_sub(1);
            for (int i : set) {
                const NTSTATUS s = i % 2 ? NtReleaseMutant(handles[i], nullptr)
                                         : NtReleaseSemaphore(handles[i], 1, nullptr);
                if (s != STATUS_SUCCESS) ++failures;
            }
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    // All free again: one wait-all takes them all at once.
    EXPECT_EQ(NtWaitForMultipleObjects(objects, handles, WaitAll, FALSE, nullptr), STATUS_WAIT_0);
    for (HANDLE h : handles) NtClose(h);
}

TEST(WaitEngine, WaitAllTakesNothingUntilEverythingIsSignalled) {
    HANDLE sem = semaphore(1, 1);
    HANDLE gate = event(NotificationEvent, false);
    HANDLE both[2] = {sem, gate};
    LARGE_INTEGER t = ms(20);
    EXPECT_EQ(NtWaitForMultipleObjects(2, both, WaitAll, FALSE, &t), STATUS_TIMEOUT);
    // The semaphore was not consumed by the failed wait-all.
    EXPECT_EQ(wait_one(sem, 0), STATUS_WAIT_0);
    // Gives back the count the poll above took, so the next wait-all is held up by the gate alone.
    EXPECT_EQ(NtReleaseSemaphore(sem, 1, nullptr), STATUS_SUCCESS);
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        NtSetEvent(gate, nullptr);
    });
    EXPECT_EQ(NtWaitForMultipleObjects(2, both, WaitAll, FALSE, nullptr), STATUS_WAIT_0);
    opener.join();
    EXPECT_EQ(wait_one(sem, 0), STATUS_TIMEOUT);
    // One object twice in a wait-all is refused.
    HANDLE twice[2] = {gate, gate};
    // The gate is still set, so the refusal comes from the repeated handle and not from its state.
    EXPECT_EQ(NtWaitForMultipleObjects(2, twice, WaitAll, FALSE, &t), STATUS_INVALID_PARAMETER_MIX);
    NtClose(sem);
    NtClose(gate);
}

TEST(WaitEngine, WaitAnyReportsTheFirstSignalledIndex) {
    HANDLE a = event(NotificationEvent, false), b = event(NotificationEvent, true), c = event(NotificationEvent, true);
    HANDLE set[3] = {a, b, c};
    EXPECT_EQ(NtWaitForMultipleObjects(3, set, WaitAny, FALSE, nullptr), STATUS_WAIT_0 + 1);
    HANDLE many[64];
    // Puts 63 copies of an unset event before one that is set: a wait-any accepts repeated
    // handles, unlike a wait-all. 64 handles are the most it takes; 0 and 65 are refused.
    for (HANDLE& h : many) h = a;
    many[63] = c;
    EXPECT_EQ(NtWaitForMultipleObjects(64, many, WaitAny, FALSE, nullptr), STATUS_WAIT_0 + 63);
    EXPECT_EQ(NtWaitForMultipleObjects(0, many, WaitAny, FALSE, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtWaitForMultipleObjects(65, many, WaitAny, FALSE, nullptr), STATUS_INVALID_PARAMETER);
    for (HANDLE h : set) NtClose(h);
}

TEST(WaitEngine, WaitRefusesBadHandles) {
    HANDLE no_sync;
    // The event is created signalled but without the right to wait on it, so the poll below fails
    // on access and not on state.
    ASSERT_EQ(NtCreateEvent(&no_sync, EVENT_MODIFY_STATE, nullptr, NotificationEvent, TRUE), STATUS_SUCCESS);
    HANDLE directory;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\BaseNamedObjects");
    OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, 0, nullptr, nullptr};
    ASSERT_EQ(NtOpenDirectoryObject(&directory, 0x1F000F, &oa), STATUS_SUCCESS);  // with SYNCHRONIZE
    struct Case {
        HANDLE handle;
        NTSTATUS expected;
    } cases[] = {
        {reinterpret_cast<HANDLE>(0x7FFFFF0), STATUS_INVALID_HANDLE},
        {nullptr, STATUS_INVALID_HANDLE},
        {no_sync, STATUS_ACCESS_DENIED},
        {directory, STATUS_OBJECT_TYPE_MISMATCH},
    };
    for (const Case& c : cases) EXPECT_EQ(wait_one(c.handle, 0), c.expected);
    NtClose(no_sync);
    NtClose(directory);
}

TEST(WaitEngine, TimeOutsRelativeAbsoluteAndZero) {
    HANDLE never = event(NotificationEvent, false);
    auto start = Clock::now();
    EXPECT_EQ(wait_one(never, 0), STATUS_TIMEOUT);
    EXPECT_LT(Clock::now() - start, 50ms);
    start = Clock::now();
    EXPECT_EQ(wait_one(never, 30), STATUS_TIMEOUT);
    EXPECT_GE(Clock::now() - start, 30ms);
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    LARGE_INTEGER absolute;
    absolute.QuadPart = now.QuadPart + 30 * 10000;
    start = Clock::now();
    EXPECT_EQ(NtWaitForMultipleObjects(1, &never, WaitAny, FALSE, &absolute), STATUS_TIMEOUT);
    // Part of the 30 ms passes between reading the system time and taking start, and two different
    // clocks are compared, so the bound is 5 ms looser than for the relative wait.
    EXPECT_GE(Clock::now() - start, 25ms);
    absolute.QuadPart = now.QuadPart - 10000000;  // in the past
    EXPECT_EQ(NtWaitForMultipleObjects(1, &never, WaitAny, FALSE, &absolute), STATUS_TIMEOUT);
    NtClose(never);
}

// A wait on the calling thread's own pseudo handle can only time out.
TEST(WaitEngine, OwnThreadWaitEndsOnlyByTimeOut) {
    auto start = Clock::now();
    EXPECT_EQ(k32::WaitForSingleObject(CURRENT_THREAD_HANDLE, 30), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, 30ms);
}

// Each SetEvent on a synchronization event releases exactly one of the
// blocked waiters; the rest stay blocked until their own set.
TEST(WaitEngine, AutoResetEventWakesExactlyOneWaiter) {
    constexpr int waiters = 6;
    HANDLE e = event(SynchronizationEvent, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            EXPECT_EQ(wait_one(e, -1), STATUS_WAIT_0);
            ++woken;
        });
    }
    // All six must be blocked first. A set with nobody queued leaves the event signalled, and a
    // further set would then merge into it and release nobody.
    until_queued(e, waiters);
    for (int round = 1; round <= waiters; ++round) {
        ASSERT_EQ(NtSetEvent(e, nullptr), STATUS_SUCCESS);
        auto deadline = Clock::now() + 2s;
        while (woken.load() < round && Clock::now() < deadline) std::this_thread::yield();
        // Exactly the others are still queued; a second wake would show here.
        EXPECT_EQ(queued_waiters(e), waiters - round);
        EXPECT_EQ(woken.load(), round);
    }
    for (auto& t : threads) t.join();
    // Every wake consumed its set: the event is reset.
    EXPECT_EQ(wait_one(e, 0), STATUS_TIMEOUT);
    NtClose(e);
}

TEST(WaitEngine, PulseReleasesTheWaitersThenResets) {
    for (EVENT_TYPE type : {NotificationEvent, SynchronizationEvent}) {
        HANDLE e = event(type, false);
        constexpr int waiters = 4;
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < waiters; ++i) {
            threads.emplace_back([&] {
                // The time limit ends the waits that the pulse passes by: on a synchronization
                // event one waiter is released and the other three time out after 5 s.
                if (wait_one(e, 5000) == STATUS_WAIT_0) ++woken;
            });
        }
        until_queued(e, waiters);
        LONG previous = -1;
        ASSERT_EQ(NtPulseEvent(e, &previous), STATUS_SUCCESS);
        EXPECT_EQ(previous, 0);
        for (auto& t : threads) t.join();
        EXPECT_EQ(woken.load(), type == NotificationEvent ? waiters : 1);
        EXPECT_EQ(wait_one(e, 0), STATUS_TIMEOUT);
        NtClose(e);
    }
}

TEST(WaitEngine, MutantOwnershipAndRecursion) {
    HANDLE m = mutant(true);
    LONG previous = 0;
    EXPECT_EQ(wait_one(m, 0), STATUS_WAIT_0);  // recursion: owned twice
    std::thread other([&] {
        EXPECT_EQ(NtReleaseMutant(m, nullptr), STATUS_MUTANT_NOT_OWNED);
        EXPECT_EQ(wait_one(m, 10), STATUS_TIMEOUT);
    });
    other.join();
    EXPECT_EQ(NtReleaseMutant(m, &previous), STATUS_SUCCESS);
    // The previous count is 0 for a mutant held once and one lower for a further hold, so the
    // mutant held twice reports -1.
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(NtReleaseMutant(m, &previous), STATUS_SUCCESS);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(NtReleaseMutant(m, nullptr), STATUS_MUTANT_NOT_OWNED);
    std::thread taker([&] { EXPECT_EQ(wait_one(m, 0), STATUS_WAIT_0); });  // dies owning it
    taker.join();
    // The abandoned status still grants ownership, as the successful release after it confirms.
    EXPECT_EQ(wait_one(m, 0), STATUS_ABANDONED_WAIT_0);
    EXPECT_EQ(NtReleaseMutant(m, nullptr), STATUS_SUCCESS);
    NtClose(m);
}

// A thread that dies owning mutants abandons them: a waiter blocked on them
// gets STATUS_ABANDONED_WAIT_0 + its index, once; the next owner a plain wait.
TEST(WaitEngine, DyingOwnerAbandonsItsMutants) {
    constexpr int rounds = 200;
    HANDLE never = event(NotificationEvent, false);
    for (int r = 0; r < rounds; ++r) {
        HANDLE m = mutant(false);
        std::atomic<bool> owned{false};
        std::atomic<bool> die{false};
        std::thread owner([&] {
            EXPECT_EQ(wait_one(m, -1), STATUS_WAIT_0);
            EXPECT_EQ(wait_one(m, -1), STATUS_WAIT_0);  // held twice when it dies
            owned = true;
            while (!die.load()) std::this_thread::yield();
        });
        while (!owned.load()) std::this_thread::yield();
        // By now the owner holds m. A waiter started earlier could have taken the mutant with a
        // plain wait.
        HANDLE set[2] = {never, m};
        // 0x81 is STATUS_ABANDONED_WAIT_0, which is 0x80, plus index 1 for m. One status covers
        // both holds of the dead owner.
        std::thread waiter([&] { EXPECT_EQ(NtWaitForMultipleObjects(2, set, WaitAny, FALSE, nullptr), 0x81); });
        if (r % 2) until_queued(m, 1);  // every other round the waiter is blocked before the owner dies
        die = true;
        owner.join();
        waiter.join();
        // The waiter's thread died owning it as well; after that, a plain wait.
        EXPECT_EQ(wait_one(m, 0), STATUS_ABANDONED_WAIT_0);
        // The main thread already owns m, so this wait nests and reports nothing abandoned. Two
        // releases have to follow.
        EXPECT_EQ(wait_one(m, 0), STATUS_WAIT_0);
        EXPECT_EQ(NtReleaseMutant(m, nullptr), STATUS_SUCCESS);
        EXPECT_EQ(NtReleaseMutant(m, nullptr), STATUS_SUCCESS);
        NtClose(m);
    }
    NtClose(never);
}

// Many threads hammer a semaphore of maximum 3; the holders never exceed 3,
// and a release past the maximum is refused without changing the count.
TEST(WaitEngine, SemaphoreNeverExceedsItsMaximum) {
    constexpr LONG maximum = 3;
    HANDLE s = semaphore(maximum, maximum);
    std::atomic<int> inside{0}, peak{0}, refused{0};
    run_threads(8, [&](int) {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(wait_one(s, -1), STATUS_WAIT_0);
            const int now = ++inside;
            // Raises peak without overwriting a higher value from another thread: a failed
            // exchange reloads seen, and the loop ends once seen is at least now.
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Counts itself out before releasing. Otherwise a thread let in by the release could
            // be counted alongside this one and push peak to 4.
            --inside;
            // Past the maximum whatever the count is now.
            if (NtReleaseSemaphore(s, maximum + 1, nullptr) == STATUS_SEMAPHORE_LIMIT_EXCEEDED) ++refused;
            ASSERT_EQ(NtReleaseSemaphore(s, 1, nullptr), STATUS_SUCCESS);
        }
    });
    EXPECT_LE(peak.load(), maximum);
    // Each of the 8 * 2000 = 16000 oversized releases must fail, as adding 4 passes the maximum of
    // 3 even from a count of 0.
    EXPECT_EQ(refused.load(), 8 * 2000);
    LONG previous = -1;
    EXPECT_EQ(NtReleaseSemaphore(s, 1, &previous), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    // Three polls succeed and a fourth times out, so the count is exactly 3 and the refused
    // releases added nothing.
    for (int i = 0; i < maximum; ++i) EXPECT_EQ(wait_one(s, 0), STATUS_WAIT_0);
    EXPECT_EQ(wait_one(s, 0), STATUS_TIMEOUT);
    NtClose(s);
}

TEST(WaitEngine, SemaphoreCountsAreChecked) {
    struct Case {
        LONG initial, maximum;
        NTSTATUS expected;
    } cases[] = {
        {0, 1, STATUS_SUCCESS},       {1, 1, STATUS_SUCCESS},           {2, 1, STATUS_INVALID_PARAMETER},
        {-1, 1, STATUS_INVALID_PARAMETER}, {0, 0, STATUS_INVALID_PARAMETER}, {0, -5, STATUS_INVALID_PARAMETER},
        {0, 0x7FFFFFFF, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << ", maximum " << c.maximum);
        HANDLE h = nullptr;
        EXPECT_EQ(NtCreateSemaphore(&h, 0x1F0003, nullptr, c.initial, c.maximum), c.expected)
            << c.initial << "/" << c.maximum;
        if (h != nullptr) {
            EXPECT_EQ(NtReleaseSemaphore(h, 0, nullptr), STATUS_INVALID_PARAMETER);
            EXPECT_EQ(NtReleaseSemaphore(h, -1, nullptr), STATUS_INVALID_PARAMETER);
            NtClose(h);
        }
    }
}

// Each producer's APCs carry increasing numbers; they run on the one target
// thread, so a number below its producer's last one means the queue reordered.
int last_seen[5] = {-1, -1, -1, -1, -1};
std::atomic<int> out_of_order{0};
// The first argument points to the counter of APCs run. A producer's numbers start at 0, above the
// initial -1. Order between different producers isn't checked.
void NTAPI count_apc(PVOID a, PVOID producer, PVOID number) {
    const auto p = reinterpret_cast<ULONG_PTR>(producer);
    const int n = int(reinterpret_cast<ULONG_PTR>(number));
    if (n <= last_seen[p]) ++out_of_order;
    last_seen[p] = n;
    static_cast<std::atomic<int>*>(a)->fetch_add(1);
}

// APCs queued to a thread run only when it waits alertably, in order, all of
// them, and end that wait with STATUS_USER_APC.
TEST(WaitEngine, ApcsRunOnlyInAlertableWaits) {
    std::fill(std::begin(last_seen), std::end(last_seen), -1);
    out_of_order = 0;
    HANDLE ready = event(NotificationEvent, false);
    HANDLE go = event(NotificationEvent, false);
    HANDLE target = nullptr;
    std::atomic<int> ran{0};
    std::thread worker([&] {
        HANDLE self = reinterpret_cast<HANDLE>(LONG_PTR{-1});
        // CURRENT_THREAD_HANDLE means whichever thread uses it, so the worker makes a real handle
        // that the main thread can queue to. target must be filled in before ready is set.
        ASSERT_EQ(NtDuplicateObject(self, CURRENT_THREAD_HANDLE, self, &target, 0, 0, DUPLICATE_SAME_ACCESS),
                  STATUS_SUCCESS);
        NtSetEvent(ready, nullptr);
        // The main thread sets go after 4 * 25 = 100 APCs have been queued, so they are already
        // pending when this plain wait ends.
        EXPECT_EQ(wait_one(go, -1), STATUS_WAIT_0);
        // Queued while it was in a plain wait: none ran.
        EXPECT_EQ(ran.load(), 0);
        EXPECT_EQ(wait_one(go, 20, false), STATUS_WAIT_0);  // signalled objects win over nothing
        EXPECT_EQ(ran.load(), 0);
        HANDLE never = event(NotificationEvent, false);
        EXPECT_EQ(wait_one(never, 10, false), STATUS_TIMEOUT);
        EXPECT_EQ(ran.load(), 0);
        // A single alertable wait drains the queue: all 100 APCs have run by the time it returns.
        EXPECT_EQ(wait_one(never, -1, true), STATUS_USER_APC);
        EXPECT_EQ(ran.load(), 100);
        // Queue empty: an alertable wait now times out.
        EXPECT_EQ(wait_one(never, 10, true), STATUS_TIMEOUT);
        // An APC queued while the thread already sleeps alertably wakes it.
        NtSetEvent(ready, nullptr);
        EXPECT_EQ(wait_one(never, 5000, true), STATUS_USER_APC);
        EXPECT_EQ(ran.load(), 101);
        NtClose(never);
    });
    ASSERT_EQ(wait_one(ready, -1), STATUS_WAIT_0);
    // Makes ready usable a second time. The worker sets it again only after go, which is set
    // further down, so this reset can't erase that second signal.
    NtResetEvent(ready, nullptr);
    run_threads(4, [&](int t) {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(NtQueueApcThread(target, count_apc, &ran, reinterpret_cast<PVOID>(ULONG_PTR(t)),
                                       reinterpret_cast<PVOID>(ULONG_PTR(i))),
                      STATUS_SUCCESS);
        }
    });
    NtSetEvent(go, nullptr);
    ASSERT_EQ(wait_one(ready, -1), STATUS_WAIT_0);
    // Gives the worker time to fall asleep in its alertable wait. Should the APC arrive first, it
    // stays queued and that wait still ends with STATUS_USER_APC.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(NtQueueApcThread(target, count_apc, &ran, reinterpret_cast<PVOID>(ULONG_PTR{4}), nullptr),
              STATUS_SUCCESS);
    worker.join();
    EXPECT_EQ(out_of_order.load(), 0);
    // The thread is gone: its object is signalled and takes no more APCs.
    EXPECT_EQ(wait_one(target, 0), STATUS_WAIT_0);
    EXPECT_EQ(NtQueueApcThread(target, count_apc, &ran, reinterpret_cast<PVOID>(ULONG_PTR{4}), nullptr),
              STATUS_UNSUCCESSFUL);
    NtClose(target);
    NtClose(ready);
    NtClose(go);
}

DWORD WINAPI exit_with(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter)); }

// Ends the thread through ExitThread and doesn't return, while exit_with sets its code by
// returning it. Both ways must reach the thread object.
DWORD WINAPI exit_early(LPVOID) {
    k32::ExitThread(7);
}

std::atomic<int> user_apcs{0};
// Adds its argument, so the total shows both the value passed and the number of runs: 5 after one
// run, 10 after two.
void WINAPI user_apc(ULONG_PTR data) { user_apcs += int(data); }

// A thread's wait on itself can't be satisfied while it runs, so this ends by an APC or after 5 s.
DWORD WINAPI sleep_alertably(LPVOID) {
    return k32::WaitForSingleObjectEx(CURRENT_THREAD_HANDLE, 5000, TRUE);
}

// Reads the code straight from the thread object by casting its header to the full record, and
// keeps the reference until the field has been read. A failed lookup is reported as a test failure
// and returns 0, which looks like a real exit code of 0. The callers wait for the thread first, so
// the code is final.
DWORD exit_code(HANDLE thread) {
    velmora::platform::object_header* object = nullptr;
    EXPECT_EQ(velmora::platform::reference_handle(thread, velmora::platform::object_kind::thread, 0, &object), 0);
    if (object == nullptr) return 0;
    const DWORD code = reinterpret_cast<velmora::platform::thread_object_record*>(object)->exit_code;
    velmora::platform::release_object(object);
    return code;
}

TEST(Threads, ThreadObjectsAreSignalledAtExit) {
    DWORD id = 0;
    HANDLE t = k32::CreateThread(nullptr, 0, exit_with, reinterpret_cast<LPVOID>(ULONG_PTR{3}), 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(k32::WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    HANDLE u = k32::CreateThread(nullptr, 64 * 1024, exit_early, nullptr, 0, nullptr);
    ASSERT_NE(u, nullptr);
    HANDLE both[2] = {t, u};
    EXPECT_EQ(NtWaitForMultipleObjects(2, both, WaitAll, FALSE, nullptr), STATUS_WAIT_0);
    EXPECT_EQ(exit_code(t), 3u);
    EXPECT_EQ(exit_code(u), 7u);
    EXPECT_TRUE(k32::CloseHandle(t));
    EXPECT_TRUE(k32::CloseHandle(u));
    EXPECT_FALSE(k32::CloseHandle(u));
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 6u);
}

TEST(Threads, QueueUserApcRunsInTheAlertableSleep) {
    user_apcs = 0;
    HANDLE t = k32::CreateThread(nullptr, 0, sleep_alertably, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The thread object names a live thread as soon as CreateThread returns.
    EXPECT_EQ(k32::QueueUserAPC(user_apc, t, 5), 1u);
    EXPECT_EQ(k32::WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(user_apcs.load(), 5);
    EXPECT_EQ(k32::QueueUserAPC(user_apc, t, 5), 0u);
    EXPECT_EQ(k32::QueueUserAPC(nullptr, t, 5), 0u);
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 87u);
    k32::CloseHandle(t);
}

TEST(SignalAndWait, SignalsThenWaitsInOneStep) {
    HANDLE ping = event(SynchronizationEvent, false), pong = event(SynchronizationEvent, false);
    constexpr int rounds = 2000;
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(wait_one(ping, -1), STATUS_WAIT_0);
            ASSERT_EQ(NtSetEvent(pong, nullptr), STATUS_SUCCESS);
        }
    });
    // The two threads take turns for 2000 rounds, each wake using up its event. With no time limit
    // on either wait, a lost signal would leave both blocked and show up as a hang.
    for (int i = 0; i < rounds; ++i) ASSERT_EQ(NtSignalAndWaitForSingleObject(ping, pong, FALSE, nullptr), 0);
    partner.join();
    HANDLE m = mutant(false);
    LARGE_INTEGER t = ms(0);
    // pong is unset, so a wait would end in STATUS_TIMEOUT. Getting the signal's own error instead
    // shows that the call gave up before waiting.
    EXPECT_EQ(NtSignalAndWaitForSingleObject(m, pong, FALSE, &t), STATUS_MUTANT_NOT_OWNED);
    HANDLE full = semaphore(1, 1);
    EXPECT_EQ(NtSignalAndWaitForSingleObject(full, pong, FALSE, &t), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    EXPECT_EQ(NtSignalAndWaitForSingleObject(reinterpret_cast<HANDLE>(0x7FFFFF0), pong, FALSE, &t),
              STATUS_INVALID_HANDLE);
    for (HANDLE h : {ping, pong, m, full}) NtClose(h);
}

TEST(AddressWait, WakesAndTimesOut) {
    std::atomic<std::uint32_t> word{0};
    std::uint32_t zero = 0, one = 1;
    LARGE_INTEGER t = ms(20);
    EXPECT_EQ(RtlWaitOnAddress(&word, &one, 4, &t), STATUS_SUCCESS);  // differs already
    EXPECT_EQ(RtlWaitOnAddress(&word, &zero, 4, &t), STATUS_TIMEOUT);
    EXPECT_EQ(RtlWaitOnAddress(&word, &zero, 3, &t), STATUS_INVALID_PARAMETER);
    constexpr int waiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        // The loop reads the word again after each wait, because a return alone doesn't prove that
        // the value changed.
        threads.emplace_back([&] {
            while (word.load() == 0) RtlWaitOnAddress(&word, &zero, 4, nullptr);
            ++woken;
        });
    }
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(woken.load(), 0);
    // The store comes before the wake. Woken with the old value still in place, the waiters would
    // find 0 again and sleep with no further wake to come.
    word = 1;
    RtlWakeAddressAll(&word);
    for (auto& th : threads) th.join();
    EXPECT_EQ(woken.load(), waiters);
}

TEST(AddressWait, WakeSingleWakesOne) {
    // The value doesn't change, so a wait ends by a wake or by its 3 s limit, far beyond the 80 ms
    // of sleeps below. The wait isn't repeated in a loop, so returned counts the threads let go.
    std::uint64_t word = 5, five = 5;
    std::atomic<int> returned{0}, started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            ++started;
            LARGE_INTEGER t = ms(3000);
            RtlWaitOnAddress(&word, &five, 8, &t);
            ++returned;
        });
    }
    while (started.load() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    RtlWakeAddressSingle(&word);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(returned.load(), 1);
    RtlWakeAddressAll(&word);
    for (auto& th : threads) th.join();
    EXPECT_EQ(returned.load(), 3);
}

// List entries need 16-byte alignment. entry has to stay first, because entry pointers are cast
// back to Item.
struct alignas(16) Item {
    SLIST_ENTRY entry;
    int value;
};

TEST(SList, PushPopFlushAndDepthUnderContention) {
    SLIST_HEADER header;
    RtlInitializeSListHead(&header);
    EXPECT_EQ(RtlQueryDepthSList(&header), 0);
    EXPECT_EQ(RtlInterlockedPopEntrySList(&header), nullptr);
    constexpr int threads = 6, per_thread = 500;
    static Item items[threads * per_thread];
    std::atomic<std::int64_t> sum{0};
    // Items are never freed while the list runs, so a pop may read a stale Next.
    run_threads(threads, [&](int t) {
        for (int i = 0; i < per_thread; ++i) {
            Item& item = items[t * per_thread + i];
            item.value = t * per_thread + i;
            RtlInterlockedPushEntrySList(&header, &item.entry);
            // Each second push is followed by a pop. By then this thread has pushed more items
            // than it has popped, as holds for the others, so the shared list can't be empty even
            // if threads pop each other's items.
            if (i % 2) {
                SLIST_ENTRY* e = RtlInterlockedPopEntrySList(&header);
                ASSERT_NE(e, nullptr);
                sum += reinterpret_cast<Item*>(e)->value;
            }
        }
    });
    EXPECT_EQ(RtlQueryDepthSList(&header), threads * per_thread / 2);
    SLIST_ENTRY* rest = RtlInterlockedFlushSList(&header);
    EXPECT_EQ(RtlQueryDepthSList(&header), 0);
    int count = 0;
    for (SLIST_ENTRY* e = rest; e != nullptr; e = e->Next, ++count) sum += reinterpret_cast<Item*>(e)->value;
    EXPECT_EQ(count, threads * per_thread / 2);
    const std::int64_t n = threads * per_thread;
    // The values run from 0 to 2999, so the sum must be 3000 * 2999 / 2 = 4498500, made up of the
    // 1500 popped items and the 1500 flushed ones.
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);  // every item exactly once
    Item single{};
    EXPECT_EQ(RtlInterlockedPushEntrySList(&header, &single.entry), nullptr);
    EXPECT_EQ(RtlFirstEntrySList(&header), &single.entry);
    EXPECT_EQ(RtlInterlockedPopEntrySList(&header), &single.entry);
}

}  // namespace
