// Global blocks and heaps used from many threads at once: exact lock counts on
// shared moveable blocks while other blocks come and go, and a heap that a
// walker sees standing still under its lock while others allocate on it.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

constexpr int THREADS = 8;

TEST_F(MemoryTest, ThreadsShareMoveableBlocks) {
    // All threads together hold 8 * 20 = 160 locks on each shared block, which stays below 255,
    // the most the lock count in GlobalFlags can show.
    constexpr int SHARED = 4, LOCKS = 20, ROUNDS = 300;
    HGLOBAL shared[SHARED];
    for (HGLOBAL& h : shared) h = GlobalAlloc(GMEM_MOVEABLE, 64);
    std::atomic<int> locked{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (HGLOBAL h : shared)
                for (int i = 0; i < LOCKS; ++i)
                    if (GlobalLock(h) == nullptr) ++failures;
            // Half of a barrier: no thread starts unlocking the shared blocks until all eight have
            // counted themselves here. A failure in the rounds only skips a round, so it cannot
            // leave the others waiting.
            ++locked;
            // Blocks of this thread's own, moved and discarded while the others work.
            for (int round = 0; round < ROUNDS; ++round) {
                // Sizes run from 16 to 16 + 6 * 40 = 256, so the 16 bytes written below always
                // fit.
                HGLOBAL own = GlobalAlloc(GMEM_MOVEABLE, 16 + round % 7 * 40);
                auto* p = static_cast<unsigned char*>(GlobalLock(own));
                if (p == nullptr) {
                    ++failures;
                    continue;
                }
                std::memset(p, t, 16);
                GlobalUnlock(own);
                // The block is unlocked first so that it may move. The handle must stay the same,
                // but the old pointer is no longer valid and is fetched again by the next lock.
                if (GlobalReAlloc(own, 3000 + round, GMEM_MOVEABLE) != own) ++failures;
                p = static_cast<unsigned char*>(GlobalLock(own));
                for (int i = 0; i < 16; ++i)
                    if (p[i] != t) ++failures;
                // Exactly 1 means one lock and no other flag, whatever the other threads do to
                // their blocks.
                if (GlobalFlags(own) != 1) ++failures;
                GlobalUnlock(own);
                // Resizing to zero discards the memory but keeps the handle. Every third round
                // does this, so the free below is tested on discarded blocks as well.
                if (round % 3 == 0 && GlobalReAlloc(own, 0, GMEM_MOVEABLE) != own) ++failures;
                if (GlobalFree(own) != nullptr) ++failures;
            }
            while (locked.load() != THREADS) std::this_thread::yield();
            for (HGLOBAL h : shared)
                for (int i = 0; i < LOCKS; ++i) GlobalUnlock(h);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (HGLOBAL h : shared) {
        EXPECT_EQ(GlobalFlags(h), 0u);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST_F(MemoryTest, ExactLockCountsUnderContention) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([h] {
            for (int i = 0; i < 30; ++i) GlobalLock(h);
        });
    for (std::thread& t : threads) t.join();
    // 8 threads * 30 locks = 240, again below 255, so an increment lost between threads would show
    // as a smaller number.
    EXPECT_EQ(GlobalFlags(h), 240u);
    GlobalFree(h);
}

// Every block of `heap`, walked under its lock.
std::vector<std::pair<void*, DWORD>> snapshot(HANDLE heap) {
    std::vector<std::pair<void*, DWORD>> blocks;
    // Takes no lock itself: the caller must hold the heap lock while other threads use the heap.
    // On return the last error is the one that ended the walk.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) blocks.emplace_back(entry.lpData, entry.cbData);
    return blocks;
}

TEST_F(MemoryTest, WalkUnderTheLockSeesAStillHeap) {
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            std::vector<void*> mine;
            for (unsigned i = 0; !stop.load(); ++i) {
                // Each worker fills up to 32 blocks, then alternates between freeing one and
                // allocating one, with sizes from 8 to 6007 bytes. The list belongs to the worker
                // alone, so only the heap is shared.
                if (mine.size() < 32) {
                    void* p = kernel32::HeapAlloc(h, 0, 8 + (i * 37 + t) % 6000);
                    if (p == nullptr) ++failures;
                    else mine.push_back(p);
                } else {
                    if (!kernel32::HeapFree(h, 0, mine[i % mine.size()])) ++failures;
                    mine.erase(mine.begin() + i % mine.size());
                }
            }
            for (void* p : mine) kernel32::HeapFree(h, 0, p);
        });
    }
    for (int walk = 0; walk < 50; ++walk) {
        ASSERT_TRUE(RtlLockHeap(h));
        const auto first = snapshot(h);
        // Read before the second snapshot, whose own walk would overwrite it.
        const DWORD error = GetLastError();
        const auto second = snapshot(h);
        ASSERT_TRUE(RtlUnlockHeap(h));
        EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
        // Compares addresses and sizes in walk order, so any allocation or free let through the
        // lock between the two walks shows as a difference.
        EXPECT_EQ(first, second) << "walk " << walk;
        std::this_thread::yield();
    }
    // Workers free what they still hold before they exit, so after the joins the heap must be
    // empty and can be walked without the lock.
    stop = true;
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(snapshot(h).empty());
    EXPECT_TRUE(HeapDestroy(h));
}

}  // namespace
}  // namespace velmora::test
