// I/O completion ports: packets in order, time-outs, batches, closing under
// waiters, alertable removal, the concurrency value and binding refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <velmora/sync.h>

#include "base/native.h"
#include "file_fixture.h"

namespace velmora::test {
namespace {

using CompletionPortTest = FileTest;

// Posts packets to I/O completion ports and removes them one at a time, in batches and from
// several threads, checking order, errors and which waiter is released. Keys and byte counts are
// chosen so that a lost, repeated or swapped packet shows in the comparison. Passing
// INVALID_HANDLE_VALUE with no existing port makes a port bound to no file, which is how the tests
// here get theirs. The threaded tests use short sleeps to let waiters block first, and they read
// shared results after joining or through atomics.
HANDLE new_port(DWORD threads = 0) { return CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, threads); }

// Makes a recognisable pointer out of a number. The tests compare it and never read through it.
auto* overlapped_of(std::uintptr_t n) { return reinterpret_cast<LPOVERLAPPED>(n); }

TEST_F(CompletionPortTest, PacketsComeOutInTheOrderPosted) {
    handle_guard port(new_port());
    ASSERT_TRUE(port.valid());
    for (std::uintptr_t i = 1; i <= 3; ++i) {
        // The three fields use different factors, so a mix-up between fields or packets shows:
        // packet 2 carries 20 bytes, key 200 and pointer 16.
        ASSERT_TRUE(PostQueuedCompletionStatus(port.h, DWORD(i * 10), i * 100, overlapped_of(i * 8)));
    }
    for (std::uintptr_t i = 1; i <= 3; ++i) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED ov = nullptr;
        ASSERT_TRUE(GetQueuedCompletionStatus(port.h, &bytes, &key, &ov, 0));
        EXPECT_EQ(bytes, i * 10);
        EXPECT_EQ(key, i * 100);
        EXPECT_EQ(ov, overlapped_of(i * 8));
    }
    // Successful posts and removals must not write the last error. The body never sets UNTOUCHED
    // itself, so the check relies on the value being in place before it starts.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(CompletionPortTest, RemovalFailures) {
    handle_guard port(new_port());
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    // Starts out non-null so that the null found after the time-out proves the call cleared it.
    // Callers use that null to tell "no packet" from a packet of a failed operation.
    LPOVERLAPPED ov = overlapped_of(8);
    // An empty port times out with no packet.
    EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &ov, 0));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    EXPECT_EQ(ov, nullptr);
    // The first call only polled with 0; this one really blocks before it times out.
    EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &ov, 20));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    // A null output refuses before a packet is taken, so the packet stays.
    ASSERT_TRUE(PostQueuedCompletionStatus(port.h, 5, 6, overlapped_of(16)));
    struct row {
        const char* name;
        LPDWORD bytes;
        PULONG_PTR key;
        LPOVERLAPPED* ov;
    } rows[] = {{"no bytes", nullptr, &key, &ov}, {"no key", &bytes, nullptr, &ov}, {"no overlapped", &bytes, &key, nullptr}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetQueuedCompletionStatus(port.h, r.bytes, r.key, r.ov, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The packet posted before the refused calls is still there and comes out without waiting.
    ASSERT_TRUE(GetQueuedCompletionStatus(port.h, &bytes, &key, &ov, 0));
    EXPECT_EQ(key, 6u);
    // A bad handle.
    EXPECT_FALSE(GetQueuedCompletionStatus(reinterpret_cast<HANDLE>(0x1230), &bytes, &key, &ov, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(PostQueuedCompletionStatus(reinterpret_cast<HANDLE>(0x1230), 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CompletionPortTest, ExTakesABatchOfWhatIsQueued) {
    handle_guard port(new_port());
    for (std::uintptr_t i = 0; i < 5; ++i) ASSERT_TRUE(PostQueuedCompletionStatus(port.h, DWORD(i), i, nullptr));
    OVERLAPPED_ENTRY entries[3];
    // Filling the array with 0xAB gives the later checks for zero and null a meaning: those fields
    // must have been written by the call.
    std::memset(entries, 0xAB, sizeof entries);
    ULONG removed = 0;
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port.h, entries, 3, &removed, 0, FALSE));
    ASSERT_EQ(removed, 3u);
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].lpCompletionKey, i);
        EXPECT_EQ(entries[i].dwNumberOfBytesTransferred, i);
        EXPECT_EQ(entries[i].Internal, 0u);
        EXPECT_EQ(entries[i].lpOverlapped, nullptr);
    }
    // Two of the five packets are left, and the call succeeds with those two instead of waiting
    // for a third to fill the array.
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port.h, entries, 3, &removed, 0, FALSE));
    EXPECT_EQ(removed, 2u);
    // With nothing queued, the batch form reports a time-out as a failure, not as a success with
    // zero entries.
    EXPECT_FALSE(GetQueuedCompletionStatusEx(port.h, entries, 3, &removed, 0, FALSE));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    EXPECT_FALSE(GetQueuedCompletionStatusEx(port.h, nullptr, 3, &removed, 0, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The APC runs on the thread that queued it, inside that thread's own wait, so a plain int is
// enough as the counter.
void NTAPI count_apc(PVOID counter, PVOID, PVOID) { ++*static_cast<int*>(counter); }

TEST_F(CompletionPortTest, AnApcEndsAnAlertableRemoval) {
    handle_guard port(new_port());
    int ran = 0;
    // The value -2 is the pudo handle of the current thread. The APC is queued before the wait
    // starts, so the infinite wait below ends at once; a removal that ignored its alertable flag
    // would hang here.
    ASSERT_EQ(NtQueueApcThread(reinterpret_cast<HANDLE>(LONG_PTR{-2}), count_apc, &ran, nullptr, nullptr), 0);
    OVERLAPPED_ENTRY entry;
    ULONG removed = 7;
    EXPECT_FALSE(GetQueuedCompletionStatusEx(port.h, &entry, 1, &removed, INFINITE, TRUE));
    EXPECT_EQ(GetLastError(), WAIT_IO_COMPLETION);
    EXPECT_EQ(ran, 1);
}

TEST_F(CompletionPortTest, ClosingThePortEndsItsWaiters) {
    // A bare handle and not a guard, because the test closes the port itself while threads still
    // wait on it.
    HANDLE port = new_port();
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    DWORD errors[3] = {};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            DWORD bytes;
            ULONG_PTR key;
            LPOVERLAPPED ov;
            // Each thread writes only its own slot and the slots are read after the joins, so they
            // need no lock. If the close failed to wake a waiter, the 10 second limit would leave
            // WAIT_TIMEOUT here instead of a hang.
            if (!GetQueuedCompletionStatus(port, &bytes, &key, &ov, 10000)) errors[i] = GetLastError();
            ++ended;
        });
    }
    // Lets the three threads reach their wait; the zero count that follows shows that none of them
    // returned before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended.load(), 0);
    ASSERT_TRUE(kernel32::CloseHandle(port));
    for (auto& t : waiters) t.join();
    for (DWORD e : errors) EXPECT_EQ(e, ERROR_ABANDONED_WAIT_0);
}

// Many posters and removers: each packet comes out exactly once.
TEST_F(CompletionPortTest, EachPacketIsRemovedOnce) {
    handle_guard port(new_port(4));
    constexpr int POSTERS = 4, REMOVERS = 4, EACH = 2000;
    std::mutex lock;
    // A multiset keeps duplicates, which a set would silently merge.
    std::multiset<ULONG_PTR> seen;
    std::vector<std::thread> threads;
    for (int p = 0; p < POSTERS; ++p) {
        threads.emplace_back([&, p] {
            // The keys of all posters together run from 1 to 8000 without gaps: poster 0 starts at
            // 1, and poster 3 ends at 3 * 2000 + 1999 + 1 = 8000.
            for (int i = 0; i < EACH; ++i) PostQueuedCompletionStatus(port.h, 0, ULONG_PTR(p * EACH + i + 1), nullptr);
        });
    }
    for (int r = 0; r < REMOVERS; ++r) {
        threads.emplace_back([&] {
            OVERLAPPED_ENTRY batch[8];
            ULONG removed;
            // A remover has no count to reach; it stops once 500 ms pass without a packet.
            while (GetQueuedCompletionStatusEx(port.h, batch, 8, &removed, 500, FALSE)) {
                std::lock_guard<std::mutex> guard(lock);
                for (ULONG i = 0; i < removed; ++i) {
                    if (batch[i].lpCompletionKey == 0) return;
                    seen.insert(batch[i].lpCompletionKey);
                }
            }
        });
    }
    // Posters hold the indexes 0 to 3 and removers 4 to 7, in the order they were started.
    for (int p = 0; p < POSTERS; ++p) threads[p].join();
    for (int r = 0; r < REMOVERS; ++r) threads[POSTERS + r].join();
    ASSERT_EQ(seen.size(), size_t(POSTERS * EACH));
    ULONG_PTR expected = 1;
    // Iteration is sorted, so the keys must read 1, 2, 3 and so on. This catches what the size
    // alone would miss: one packet lost and another delivered twice.
    for (ULONG_PTR key : seen) EXPECT_EQ(key, expected++);
}

// With a concurrency value of 1, a second thread is not released while the
// first runs for the port; it is once the first sleeps in another wait. The
// waiter that came last is released first.
TEST_F(CompletionPortTest, TheConcurrencyValueAndLastInFirstOut) {
    handle_guard port(new_port(1));
    DWORD bytes;
    ULONG_PTR key;
    LPOVERLAPPED ov;
    // This thread runs for the port from its removal on.
    ASSERT_TRUE(PostQueuedCompletionStatus(port.h, 0, 1, nullptr));
    // Needed for its effect on the port, not for the packet: from here on this thread takes up the
    // single place the port allows.
    ASSERT_TRUE(GetQueuedCompletionStatus(port.h, &bytes, &key, &ov, 0));
    // Holds the waiter's index plus one, so 0 still means that nobody has taken packet 2.
    std::atomic<ULONG_PTR> first{0};
    std::atomic<int> order{0};
    int position[2] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&, i] {
            DWORD b;
            ULONG_PTR k;
            LPOVERLAPPED o;
            // The counter hands out 1 to the first waiter released and 2 to the next.
            if (GetQueuedCompletionStatus(port.h, &b, &k, &o, 5000)) position[i] = ++order;
            if (k == 2) first = ULONG_PTR(i + 1);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // waiter 1 waits after waiter 0
    }
    ASSERT_TRUE(PostQueuedCompletionStatus(port.h, 0, 2, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(order.load(), 0) << "released while the limit was reached";
    // Sleeping in another wait lets the port release one waiter: the last one.
    handle_guard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Nobody sets this event, so the wait always times out. Its purpose is to block this thread
    // for 100 ms, which frees its place at the port; waiter 1 then takes packet 2 and stores 1 + 1
    // = 2 in first.
    EXPECT_EQ(kernel32::WaitForSingleObject(event.h, 100), WAIT_TIMEOUT);
    ASSERT_EQ(first.load(), 2u);
    EXPECT_EQ(position[1], 1);
    // This thread counts again once it woke; it lets the other waiter go by sleeping once more.
    ASSERT_TRUE(PostQueuedCompletionStatus(port.h, 0, 3, nullptr));
    EXPECT_EQ(kernel32::WaitForSingleObject(event.h, 100), WAIT_TIMEOUT);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(position[0], 2);
}

TEST_F(CompletionPortTest, BindingRefusals) {
    // A disk file cannot be bound; the port made for it is closed again.
    std::ofstream(c_root / "f.txt") << "x";
    handle_guard file(kernel32::CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    // This handle is valid but cannot be bound, which gives ERROR_INVALID_PARAMETER; the made-up
    // 0x1230 further down names nothing and gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(CreateIoCompletionPort(file.h, nullptr, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    handle_guard port(new_port());
    ASSERT_TRUE(port.valid());
    // Without a file handle there is nothing to bind, so naming an existing port and a key is
    // refused.
    EXPECT_EQ(CreateIoCompletionPort(INVALID_HANDLE_VALUE, port.h, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(0x1230), port.h, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace velmora::test
