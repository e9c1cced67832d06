// The stand-in's heaps: blocks, zeroing, sizes, re-allocation in place,
// validation of arbitrary pointers, private heaps, failure injection, and the
// live-block registry under concurrent callers.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/control.h"
#include "platform/native/heap.h"

namespace {

namespace k32 = velmora::kernel32;

// Exercises the process heap and private heaps through the kernel32 calls, and through the Rtl
// calls for listing, walking, locking and information classes. The tests share a fixture that
// plants a marker in the thread's last error before the body and switches failure injection off
// after it, so a test can tell an untouched error from a written one. Blocks taken from the
// process heap are handed back by the test that took them, while private heaps are destroyed
// whole, with whatever they still hold. HeapSize signals refusal with the all-ones value declared
// here, because zero is a valid block size.
constexpr SIZE_T NOT_A_BLOCK = ~SIZE_T{0};

HANDLE heap() { return k32::GetProcessHeap(); }

// Stops at the first byte that differs. A length of zero gives true without reading the pointer.
bool all_bytes(const void* p, SIZE_T n, unsigned char value) {
    auto* b = static_cast<const unsigned char*>(p);
    for (SIZE_T i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

class HeapTest : public testing::Test {
protected:
    // The last error belongs to the calling thread, so the marker shows only what calls on the
    // test's own thread did. Tests that expect a particular code overwrite it with 0 first.
    void SetUp() override { NtCurrentTeb()->LastErrorValue = 0x1234; }
    // Runs even when an ASSERT has left the body early, so failures armed by one test cannot reach
    // the next.
    void TearDown() override { velmora_control_fail_allocations(0, 0); }
    static DWORD last_error() { return NtCurrentTeb()->LastErrorValue; }
};

TEST_F(HeapTest, ProcessHeapIsThePlatformsAndTheProcessBlocks) {
    EXPECT_EQ(heap(), velmora::platform::process_heap());
    EXPECT_EQ(NtCurrentPeb()->ProcessHeap, velmora::platform::process_heap());
    EXPECT_TRUE(k32::HeapValidate(heap(), 0, nullptr));
}

TEST_F(HeapTest, BlocksKeepTheirRequestedSize) {
    // 15, 16 and 17 straddle the 16-byte alignment checked below, 0 is the empty block, and the
    // last size is 1 MiB.
    for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{15}, SIZE_T{16}, SIZE_T{17}, SIZE_T{4096}, SIZE_T{1} << 20}) {
        SCOPED_TRACE(size);
        void* p = k32::HeapAlloc(heap(), 0, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p) % 16, 0u);
        // The size is the one asked for, not a rounded one: a block of 17 bytes must report 17.
        EXPECT_EQ(k32::HeapSize(heap(), 0, p), size);
        EXPECT_TRUE(k32::HeapValidate(heap(), 0, p));
        // Writes up to the last requested byte before the free, so a block smaller than it claims
        // has its surroundings overwritten while the heap still has to release it.
        std::memset(p, 0x5A, size);
        EXPECT_TRUE(k32::HeapFree(heap(), 0, p));
    }
    // None of the successful calls in the loop may have written the last error.
    EXPECT_EQ(last_error(), 0x1234u);
}

TEST_F(HeapTest, ZeroSizeBlocksAreDistinctLiveBlocks) {
    void* a = k32::HeapAlloc(heap(), 0, 0);
    void* b = k32::HeapAlloc(heap(), 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each empty block needs an address of its own; otherwise freeing the first would also end the
    // life of the second, which is validated after that free.
    EXPECT_NE(a, b);
    EXPECT_TRUE(k32::HeapFree(heap(), 0, a));
    EXPECT_TRUE(k32::HeapValidate(heap(), 0, b));
    EXPECT_TRUE(k32::HeapFree(heap(), 0, b));
}

TEST_F(HeapTest, ZeroMemoryClearsReusedBlocks) {
    // Dirty blocks are freed first, so the zeroed ones most likely reuse them.
    for (SIZE_T size : {SIZE_T{24}, SIZE_T{100}, SIZE_T{5000}}) {
        SCOPED_TRACE(size);
        std::vector<void*> dirty;
        for (int i = 0; i < 8; ++i) {
            void* p = k32::HeapAlloc(heap(), 0, size);
            ASSERT_NE(p, nullptr);
            // The non-zero fill is what makes the later check meaningful, since fresh memory could
            // be zero without any clearing.
            std::memset(p, 0xAA, size);
            dirty.push_back(p);
        }
        for (void* p : dirty) ASSERT_TRUE(k32::HeapFree(heap(), 0, p));
        for (int i = 0; i < 8; ++i) {
            void* p = k32::HeapAlloc(heap(), HEAP_ZERO_MEMORY, size);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(all_bytes(p, size, 0));
            // The old pointers are already freed, so their slots are reused for the new blocks and
            // the last loop frees those.
            dirty[i] = p;
        }
        for (void* p : dirty) ASSERT_TRUE(k32::HeapFree(heap(), 0, p));
    }
}

TEST_F(HeapTest, FreeOfNullSucceeds) {
    EXPECT_TRUE(k32::HeapFree(heap(), 0, nullptr));
    EXPECT_EQ(last_error(), 0x1234u);
}

// Pointers that are not live blocks of the process heap, each of which every
// heap routine must refuse without touching it.
struct Garbage {
    const char* what;
    void* pointer;
};

// The live block must be longer than 16 bytes for the first two rows to point inside it; the
// caller passes one of 64. The address of the local outlives its frame here, which is fine only
// because the pointers are compared and passed on, never read.
std::vector<Garbage> garbage_pointers(void* live, void* freed, void* unmapped, void* foreign) {
    static int on_the_data_segment;
    int on_the_stack = 0;
    return {
        {"interior of a live block", static_cast<char*>(live) + 16},
        {"misaligned into a live block", static_cast<char*>(live) + 1},
        {"freed block", freed},
        {"unmapped page", unmapped},
        {"block of another heap", foreign},
        {"static data", &on_the_data_segment},
        {"stack", &on_the_stack},
        {"small integer", reinterpret_cast<void*>(0x10)},
        {"kernel half", reinterpret_cast<void*>(0xFFFF800000001000)},
        {"all ones", reinterpret_cast<void*>(~ULONG_PTR{0})},
    };
}

TEST_F(HeapTest, GarbagePointersAreRefusedWithoutBeingTouched) {
    void* live = k32::HeapAlloc(heap(), 0, 64);
    void* freed = k32::HeapAlloc(heap(), 0, 64);
    // The test takes no further block from this heap until the loop is over, because a new one
    // could be given the freed address and make it live again.
    ASSERT_TRUE(k32::HeapFree(heap(), 0, freed));
    // Mapping a page and unmapping it at once yields a plausible, page-aligned address with
    // nothing behind it, where a read would normally fault.
    void* unmapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    ASSERT_EQ(munmap(unmapped, 4096), 0);
    HANDLE other = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(other, nullptr);
    void* foreign = k32::HeapAlloc(other, 0, 64);
    ASSERT_NE(foreign, nullptr);

    for (const Garbage& g : garbage_pointers(live, freed, unmapped, foreign)) {
        SCOPED_TRACE(g.what);
        EXPECT_FALSE(k32::HeapValidate(heap(), 0, g.pointer));
        EXPECT_EQ(k32::HeapSize(heap(), 0, g.pointer), NOT_A_BLOCK);

        // Cleared before the call so that the code checked next comes from this call and not from
        // the one before.
        NtCurrentTeb()->LastErrorValue = 0;
        EXPECT_FALSE(k32::HeapFree(heap(), 0, g.pointer));
        EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);

        NtCurrentTeb()->LastErrorValue = 0;
        EXPECT_EQ(k32::HeapReAlloc(heap(), 0, g.pointer, 128), nullptr);
        EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
        // A shrink in place would need no new memory and no copy, so only the check of the pointer
        // itself can refuse it.
        EXPECT_EQ(k32::HeapReAlloc(heap(), HEAP_REALLOC_IN_PLACE_ONLY, g.pointer, 8), nullptr);
    }
    // Nothing above disturbed the real blocks.
    EXPECT_TRUE(k32::HeapValidate(heap(), 0, live));
    EXPECT_EQ(k32::HeapSize(heap(), 0, live), 64u);
    EXPECT_TRUE(k32::HeapValidate(other, 0, foreign));
    EXPECT_TRUE(k32::HeapFree(heap(), 0, live));
    // Also releases the foreign block, which is why it has no free of its own.
    EXPECT_TRUE(k32::HeapDestroy(other));
}

TEST_F(HeapTest, InvalidHeapHandlesAreRefused) {
    int not_a_heap = 0;
    void* block = k32::HeapAlloc(heap(), 0, 8);
    // Besides null, the handles are a stack address, an address 8 bytes past the real handle, and
    // a live block of the heap. The block passed along is valid, so the handle alone must cause
    // each refusal.
    for (HANDLE h : {HANDLE{nullptr}, HANDLE(&not_a_heap), HANDLE(static_cast<char*>(heap()) + 8), HANDLE(block)}) {
        EXPECT_EQ(k32::HeapAlloc(h, 0, 8), nullptr);
        EXPECT_FALSE(k32::HeapValidate(h, 0, nullptr));
        EXPECT_FALSE(k32::HeapValidate(h, 0, block));
        EXPECT_EQ(k32::HeapSize(h, 0, block), NOT_A_BLOCK);
        NtCurrentTeb()->LastErrorValue = 0;
        EXPECT_FALSE(k32::HeapFree(h, 0, block));
        // The bad handle is reported as such, whereas a bad block in a good heap gives
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(k32::HeapReAlloc(h, 0, block, 16), nullptr);
    }
    // Succeeds only if none of the refused frees above released the block.
    EXPECT_TRUE(k32::HeapFree(heap(), 0, block));
}

TEST_F(HeapTest, ReAllocateKeepsContentsAndZeroesGrowth) {
    auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap(), 0, 40));
    ASSERT_NE(p, nullptr);
    // The values run from 1 to 40, so no kept byte can be mistaken for a zeroed one.
    for (int i = 0; i < 40; ++i) p[i] = static_cast<unsigned char>(i + 1);
    auto* q = static_cast<unsigned char*>(k32::HeapReAlloc(heap(), HEAP_ZERO_MEMORY, p, 100000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i + 1);
    // Only the growth is zeroed: the 99960 bytes after the first 40.
    EXPECT_TRUE(all_bytes(q + 40, 100000 - 40, 0));
    EXPECT_EQ(k32::HeapSize(heap(), 0, q), 100000u);
    // If the block grew where it was, the old address is still live, so it may be tested as dead
    // only after a move.
    if (q != p) {
        EXPECT_FALSE(k32::HeapValidate(heap(), 0, p));
    }

    // A shrink without the in-place flag may also move the block, so everything from here on uses
    // the returned pointer.
    auto* r = static_cast<unsigned char*>(k32::HeapReAlloc(heap(), 0, q, 10));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r[i], i + 1);
    EXPECT_EQ(k32::HeapSize(heap(), 0, r), 10u);
    EXPECT_TRUE(k32::HeapFree(heap(), 0, r));
    EXPECT_EQ(last_error(), 0x1234u);
}

TEST_F(HeapTest, InPlaceOnlyStaysOrFailsLeavingTheBlockIntact) {
    auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap(), 0, 64));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAA, 64);

    // Shrinking always fits where the block is.
    EXPECT_EQ(k32::HeapReAlloc(heap(), HEAP_REALLOC_IN_PLACE_ONLY, p, 8), p);
    EXPECT_EQ(k32::HeapSize(heap(), 0, p), 8u);
    // Growing back within the block's room zeroes what it did not hold before.
    EXPECT_EQ(k32::HeapReAlloc(heap(), HEAP_REALLOC_IN_PLACE_ONLY | HEAP_ZERO_MEMORY, p, 64), p);
    // The first 8 bytes survive and the 56 after them are cleared, although they were part of the
    // original 64. Zeroing therefore counts from the current size of 8, not from the largest size
    // the block ever had.
    EXPECT_TRUE(all_bytes(p, 8, 0xAA));
    EXPECT_TRUE(all_bytes(p + 8, 56, 0));

    // Far beyond its room it cannot stay: it fails and the block is untouched.
    std::memset(p, 0xBB, 64);
    NtCurrentTeb()->LastErrorValue = 0;
    EXPECT_EQ(k32::HeapReAlloc(heap(), HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
    // A failed re-allocation does set the last error, unlike a failed HeapAlloc, which leaves it
    // alone.
    EXPECT_EQ(last_error(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(k32::HeapValidate(heap(), 0, p));
    EXPECT_EQ(k32::HeapSize(heap(), 0, p), 64u);
    EXPECT_TRUE(all_bytes(p, 64, 0xBB));
    EXPECT_TRUE(k32::HeapFree(heap(), 0, p));
}

// Unlike realloc in C, a null block does not turn the call into an allocation.
TEST_F(HeapTest, ReAllocateOfNullFails) {
    NtCurrentTeb()->LastErrorValue = 0;
    EXPECT_EQ(k32::HeapReAlloc(heap(), 0, nullptr, 16), nullptr);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(HeapTest, InjectedFailuresHitTheChosenCallsOnly) {
    // The first argument is how many calls to let through and the second how many to fail after
    // them: calls 0 and 1 succeed, 2 to 4 fail, 5 and 6 succeed.
    velmora_control_fail_allocations(2, 3);
    std::vector<void*> got;
    for (int i = 0; i < 7; ++i) got.push_back(k32::HeapAlloc(heap(), 0, 32));
    const bool expected_ok[] = {true, true, false, false, false, true, true};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i] != nullptr, expected_ok[i]) << "allocation " << i;
    // A failing HeapAlloc leaves the last error alone.
    EXPECT_EQ(last_error(), 0x1234u);
    // The three failed calls left null entries, and freeing null succeeds, so the loop needs no
    // test for them.
    for (void* p : got) EXPECT_TRUE(k32::HeapFree(heap(), 0, p));
}

TEST_F(HeapTest, InjectedFailuresCountReAllocationsAndKeepTheBlock) {
    auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap(), 0, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x11, 16);
    // Armed after the HeapAlloc above, so counting starts with the first re-allocation.
    velmora_control_fail_allocations(1, 1);
    void* first = k32::HeapReAlloc(heap(), 0, p, 32);  // call 0 succeeds
    ASSERT_NE(first, nullptr);
    // The successful call may have moved the block, and the later checks need its current address.
    p = static_cast<unsigned char*>(first);
    EXPECT_EQ(k32::HeapReAlloc(heap(), 0, p, 4096), nullptr);  // call 1 fails
    EXPECT_EQ(last_error(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(k32::HeapSize(heap(), 0, p), 32u);
    // Bytes 16 to 31 came from a growth without HEAP_ZERO_MEMORY, so their contents are
    // unspecified and only the first 16 are compared.
    EXPECT_TRUE(all_bytes(p, 16, 0x11));
    void* grown = k32::HeapReAlloc(heap(), 0, p, 4096);  // injection is over
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(k32::HeapFree(heap(), 0, grown));
}

TEST_F(HeapTest, InjectionCountsEveryHeapAndCanBeTurnedOff) {
    HANDLE other = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(other, nullptr);
    // One call is let through, and the private heap uses it up. The next call goes to the process
    // heap and fails, which shows that the count is shared between heaps and not kept for each.
    velmora_control_fail_allocations(1, 100);
    void* a = k32::HeapAlloc(other, 0, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(k32::HeapAlloc(heap(), 0, 8), nullptr);
    EXPECT_EQ(k32::HeapAlloc(other, 0, 8), nullptr);
    // Only two of the 100 failures have been used, so the next allocation can succeed only if this
    // call cancels the other 98.
    velmora_control_fail_allocations(0, 0);
    void* b = k32::HeapAlloc(heap(), 0, 8);
    EXPECT_NE(b, nullptr);
    EXPECT_TRUE(k32::HeapFree(heap(), 0, b));
    EXPECT_TRUE(k32::HeapDestroy(other));
}

TEST_F(HeapTest, CappedHeapRefusesBlocksBeyondItsMaximum) {
    HANDLE capped = k32::HeapCreate(0, 0, 64 * 1024);
    ASSERT_NE(capped, nullptr);
    std::vector<void*> blocks;
    for (;;) {
        void* p = k32::HeapAlloc(capped, 0, 1000);
        if (p == nullptr) break;
        blocks.push_back(p);
        // 64 KiB is 65536 bytes, so at most 65 blocks of 1000 bytes fit even without any
        // bookkeeping. The bound also ends the loop if the maximum is not enforced.
        ASSERT_LE(blocks.size(), 66u);
    }
    // 60 blocks take 60000 bytes, which leaves up to 5536 for the heap's own records.
    EXPECT_GE(blocks.size(), 60u);
    // Growing a block moves the charge: beyond the maximum it fails.
    EXPECT_EQ(k32::HeapReAlloc(capped, 0, blocks[0], 100000), nullptr);
    EXPECT_EQ(k32::HeapSize(capped, 0, blocks[0]), 1000u);
    // Freeing must give the block's charge back, or the allocation that follows would still be
    // refused.
    EXPECT_TRUE(k32::HeapFree(capped, 0, blocks.back()));
    blocks.pop_back();
    void* again = k32::HeapAlloc(capped, 0, 1000);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(k32::HeapDestroy(capped));
}

TEST_F(HeapTest, DestroyReleasesEveryBlockAndTheHandle) {
    HANDLE h = k32::HeapCreate(HEAP_NO_SERIALIZE, 4096, 0);
    ASSERT_NE(h, nullptr);
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) blocks.push_back(k32::HeapAlloc(h, 0, 48));

    // A count of zero asks only for the number of heaps, which then sizes the array. No heap may
    // come or go between the two calls, and the count is used again after the destroy.
    ULONG count = RtlGetProcessHeaps(0, nullptr);
    std::vector<PVOID> listed(count);
    ASSERT_EQ(RtlGetProcessHeaps(count, listed.data()), count);
    EXPECT_NE(std::find(listed.begin(), listed.end(), h), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), heap()), listed.end());

    EXPECT_TRUE(k32::HeapDestroy(h));
    EXPECT_EQ(RtlGetProcessHeaps(0, nullptr), count - 1);
    EXPECT_EQ(k32::HeapAlloc(h, 0, 8), nullptr);
    EXPECT_FALSE(k32::HeapValidate(h, 0, nullptr));
    // The old addresses must not be taken for blocks of the process heap either.
    for (void* p : blocks) EXPECT_FALSE(k32::HeapValidate(heap(), 0, p));

    NtCurrentTeb()->LastErrorValue = 0;
    // A handle is good for one destroy; the second is refused like any unknown handle.
    EXPECT_FALSE(k32::HeapDestroy(h));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    NtCurrentTeb()->LastErrorValue = 0;
    EXPECT_FALSE(k32::HeapDestroy(heap()));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    // RtlDestroyHeap returns null on success and the handle itself when it refuses, so equality
    // here means the process heap was kept.
    EXPECT_EQ(RtlDestroyHeap(heap()), heap());
}

// Small blocks lie in slabs, large ones in segments: each region entry is
// followed by its blocks, busy and free, in address order, from its first
// block to its last, then by its uncommitted range when it has one.
TEST_F(HeapTest, WalkGivesEachRegionThenItsBlocksThenItsUncommittedRange) {
    HANDLE h = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    std::map<void*, SIZE_T> live;
    // The sizes run from 8 to 14168 bytes in steps of 240, so that the heap needs both slabs and a
    // segment.
    for (SIZE_T i = 0; i < 60; ++i) {
        void* p = k32::HeapAlloc(h, 0, 8 + i * 240);
        ASSERT_NE(p, nullptr);
        live[p] = 8 + i * 240;
    }
    for (int i = 0; i < 15; ++i) {  // free every fourth block
        // Each erase shortens the map by one, so step i has to skip 3i entries to reach original
        // position 4i: after position 0 is gone, index 3 is the old position 4. In all, 15 blocks
        // are freed and 45 stay.
        auto it = std::next(live.begin(), i * 3);
        ASSERT_TRUE(k32::HeapFree(h, 0, it->first));
        live.erase(it);
    }
    void* other = k32::HeapAlloc(heap(), 0, 8);  // another heap's block never shows

    // A zeroed entry starts the walk, and each call reads the previous entry as its cursor, so the
    // loop must not change it.
    RTL_HEAP_WALK_ENTRY entry{};
    // Holds a copy of the current region's entry, because the next call overwrites the cursor
    // while the region's bounds are still needed.
    RTL_HEAP_WALK_ENTRY region{};
    std::map<void*, SIZE_T> walked;
    void* last_block = nullptr;
    bool in_region = false;
    int regions = 0;
    // Checks that the blocks seen ended at the region's stated last one. It runs at the next
    // region, at an uncommitted range and after the walk, and does nothing when no region is open.
    // A block that follows an uncommitted range without a new region fails the in_region
    // assertion.
    auto close_region = [&] {
        if (in_region) {
            EXPECT_EQ(last_block, region.Segment.LastEntry);
        }
        in_region = false;
    };
    NTSTATUS status;
    while ((status = RtlWalkHeap(h, &entry)) == STATUS_SUCCESS) {
        if (entry.Flags == RTL_HEAP_SEGMENT) {
            close_region();
            EXPECT_EQ(entry.SegmentIndex, regions);
            region = entry;
            in_region = true;
            last_block = nullptr;
            ++regions;
        } else if (entry.Flags == RTL_HEAP_UNCOMMITTED_RANGE) {
            ASSERT_TRUE(in_region);
            close_region();
            EXPECT_EQ(entry.DataAddress, static_cast<char*>(region.DataAddress) + region.Segment.CommittedSize);
            EXPECT_EQ(entry.DataSize, region.Segment.UnCommittedSize);
        } else {
            ASSERT_TRUE(in_region);
            // The counter was already raised when the region was entered, so the current
            // zero-based index is one less.
            EXPECT_EQ(entry.SegmentIndex, regions - 1);
            if (last_block == nullptr) {
                EXPECT_EQ(entry.DataAddress, region.Segment.FirstEntry);
            } else {
                EXPECT_LT(last_block, entry.DataAddress);
            }
            last_block = entry.DataAddress;
            // Free blocks take part in the order check but are not recorded, since the map is
            // compared with the live blocks only.
            if (entry.Flags == RTL_HEAP_BUSY) walked[entry.DataAddress] = entry.DataSize;
        }
    }
    close_region();
    EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);
    EXPECT_GE(regions, 2);  // a segment and slabs
    // Compares addresses and sizes together, so a block that is missing, extra or wrongly sized
    // fails the test.
    EXPECT_EQ(walked, live);

    RTL_HEAP_WALK_ENTRY fresh{};
    EXPECT_EQ(RtlWalkHeap(nullptr, &fresh), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlWalkHeap(h, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(k32::HeapFree(heap(), 0, other));
    EXPECT_TRUE(k32::HeapDestroy(h));
}

TEST_F(HeapTest, LockedHeapMakesOtherThreadsWait) {
    HANDLE h = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(RtlLockHeap(h));
    void* mine = k32::HeapAlloc(h, 0, 16);  // the holder goes on using it
    EXPECT_NE(mine, nullptr);
    std::atomic<bool> allocated{false};
    std::thread other([&] {
        void* p = k32::HeapAlloc(h, 0, 16);
        allocated = p != nullptr;
    });
    // Gives the other thread ample time to get through if the lock did not hold it. A late start
    // also leaves the flag false, so the wait cannot make a correct heap fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(allocated.load());
    // The async policy forces a separate thread, and get() waits for its answer, so the refusal is
    // known before the owner unlocks.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return RtlUnlockHeap(h) != 0; }).get());  // not its lock
    // Must come before the join, because the other thread cannot finish while the heap is locked.
    EXPECT_TRUE(RtlUnlockHeap(h));
    other.join();
    EXPECT_TRUE(allocated.load());
    EXPECT_FALSE(RtlUnlockHeap(h));
    EXPECT_FALSE(RtlLockHeap(nullptr));
    EXPECT_TRUE(k32::HeapDestroy(h));
}

TEST_F(HeapTest, InformationClasses) {
    HANDLE capped = k32::HeapCreate(0, 0, 8192);
    ASSERT_NE(capped, nullptr);
    void* block = k32::HeapAlloc(capped, 0, 1000);
    ASSERT_NE(block, nullptr);

    ULONG front_end = 0;
    SIZE_T needed = 0;
    EXPECT_EQ(RtlQueryHeapInformation(heap(), HeapCompatibilityInformation, &front_end, sizeof front_end, &needed),
              STATUS_SUCCESS);
    EXPECT_EQ(front_end, 2u);
    EXPECT_EQ(needed, sizeof(ULONG));

    // Two ULONGs and a ULONGLONG make the 16 bytes passed as the length below.
    struct {
        ULONG flags;
        ULONG reserved;
        ULONGLONG largest;
    } query{0, 0, 0};
    EXPECT_EQ(RtlQueryHeapInformation(capped, HEAP_LARGEST_FREE_BLOCK_INFORMATION, &query, 16, nullptr),
              STATUS_SUCCESS);
    // What is left of the heap's 8 KiB beside the block and the records.
    EXPECT_GT(query.largest, 8192u - 1000u - 256u);
    // With the check above, the answer must lie strictly between 6936 and 7192 bytes.
    EXPECT_LT(query.largest, 8192u - 1000u);
    EXPECT_EQ(RtlQueryHeapInformation(capped, HEAP_LARGEST_FREE_BLOCK_INFORMATION, &query, 8, &needed),
              STATUS_BUFFER_TOO_SMALL);
    // The required length is reported even though the call failed, so a caller can retry with a
    // large enough buffer.
    EXPECT_EQ(needed, 16u);
    EXPECT_EQ(RtlQueryHeapInformation(nullptr, HeapCompatibilityInformation, &front_end, 4, nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlQueryHeapInformation(heap(), 77, &front_end, 4, nullptr), STATUS_INVALID_INFO_CLASS);

    // The value is two ULONGs wide for the classes that take 8 bytes; the length says how much of
    // it a row offers. The third row offers 2 bytes of a 4-byte value and must be refused as too
    // small.
    struct Set {
        HANDLE heap;
        ULONG info_class;
        ULONG value[2];
        SIZE_T length;
        NTSTATUS expected;
    };
    const Set sets[] = {
        {heap(), HeapCompatibilityInformation, {2, 0}, 4, STATUS_SUCCESS},
        {heap(), HeapCompatibilityInformation, {1, 0}, 4, STATUS_INVALID_PARAMETER},
        {heap(), HeapCompatibilityInformation, {2, 0}, 2, STATUS_BUFFER_TOO_SMALL},
        {nullptr, HeapEnableTerminationOnCorruption, {0, 0}, 0, STATUS_SUCCESS},
        {nullptr, HeapOptimizeResources, {1, 0}, 8, STATUS_SUCCESS},
        {nullptr, HeapOptimizeResources, {2, 0}, 8, STATUS_INVALID_PARAMETER},
        {heap(), 77, {0, 0}, 4, STATUS_INVALID_INFO_CLASS},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(testing::Message() << "class " << set.info_class << ", value " << set.value[0] << ", " << set.length << " bytes" << (set.heap ? "" : ", no heap"));
        // The rows are const, so the call gets a writable copy.
        ULONG value[2] = {set.value[0], set.value[1]};
        EXPECT_EQ(RtlSetHeapInformation(set.heap, set.info_class, value, set.length), set.expected)
            << set.info_class << " " << set.value[0];
    }
    EXPECT_TRUE(k32::HeapDestroy(capped));
}

// Every block a thread gets is its own until it frees it; once every thread has
// freed everything, no block it ever had is live. (While others still run, a
// freed block may at once become another thread's, so that is checked after.)
TEST_F(HeapTest, CallersOnManyThreadsKeepEveryBlockTheirOwn) {
    constexpr int THREADS = 8;
    constexpr int BLOCKS = 4000;
    // The workers count their failures here, and the test thread checks the total once after the
    // joins.
    std::atomic<int> bad{0};
    // Sized before any thread starts, and each thread touches only its own element, so no lock is
    // needed.
    std::vector<std::vector<unsigned char*>> had(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &bad, &had] {
            std::vector<unsigned char*> mine;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < BLOCKS; ++i) {
                    // Sizes range from 1 to 300 and are shifted by the thread number: for i = 43,
                    // thread 0 asks for 2 bytes and thread 1 for 3.
                    SIZE_T size = 1 + (i * 7 + t) % 300;
                    auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap(), 0, size));
                    if (p == nullptr) {
                        ++bad;
                        continue;
                    }
                    // Filling with the thread's number exposes sharing: if two threads were given
                    // overlapping memory, one would find the other's number in its block.
                    std::memset(p, t, size);
                    mine.push_back(p);
                }
                for (unsigned char* p : mine) {
                    // Asked of the heap and not recomputed, so the lookup of live blocks is
                    // exercised while other threads allocate and free.
                    SIZE_T size = k32::HeapSize(heap(), 0, p);
                    if (size == NOT_A_BLOCK || !all_bytes(p, size, static_cast<unsigned char>(t))) ++bad;
                    if (!k32::HeapFree(heap(), 0, p)) ++bad;
                }
                had[t].insert(had[t].end(), mine.begin(), mine.end());
                mine.clear();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    for (const auto& blocks : had)
        for (unsigned char* p : blocks) {
            EXPECT_FALSE(k32::HeapValidate(heap(), 0, p));
            EXPECT_EQ(k32::HeapSize(heap(), 0, p), NOT_A_BLOCK);
        }
}

// Four threads each try to free every block, and the successes must add up to exactly one per
// block. A higher total would mean a block was released twice. No thread allocates from the heap
// during the race, so a freed address cannot become live again and be freed a second time
// legitimately.
TEST_F(HeapTest, RacingFreesOfOneBlockReleaseItOnce) {
    constexpr int BLOCKS = 20000;
    std::vector<void*> blocks(BLOCKS);
    for (auto& p : blocks) p = k32::HeapAlloc(heap(), 0, 16);
    std::atomic<int> freed{0};
    std::atomic<int> ready{0};
    auto racer = [&] {
        ++ready;
        // Holds each thread until all have started, so that they run over the list together. The 4
        // must match the number of racers created below.
        while (ready.load() < 4) {
        }
        for (void* p : blocks)
            if (k32::HeapFree(heap(), 0, p)) ++freed;
    };
    std::thread a(racer), b(racer), c(racer), d(racer);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(freed.load(), BLOCKS);
}

}  // namespace
