// Small blocks of the stand-in's heaps, which come from slabs: size-class
// boundaries, every address of a slab checked against the live blocks,
// re-allocation across classes, frees from other threads, and destroying a
// heap whose slabs are then reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/native/heap_slabs.h"

namespace {

namespace k32 = velmora::kernel32;
using velmora::platform::slabs::MAX_SLOT_SIZE;
using velmora::platform::slabs::SLAB_SIZE;

constexpr SIZE_T NOT_A_BLOCK = ~SIZE_T{0};

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t slab_of(const void* p) { return address(p) & ~(SLAB_SIZE - 1); }

// A private heap, destroyed at the end of the test.
class SlabTest : public testing::Test {
protected:
    void SetUp() override {
        heap = k32::HeapCreate(0, 0, 0);
        ASSERT_NE(heap, nullptr);
    }
    void TearDown() override {
        if (heap != nullptr) {
            EXPECT_TRUE(k32::HeapDestroy(heap));
        }
    }
    HANDLE heap = nullptr;
};

TEST_F(SlabTest, BlocksAtClassBoundariesKeepTheirSizeAndAlignment) {
    const SIZE_T sizes[] = {0, 1, 15, 16, 17, 127, 128, 129, 160, 161, 256, 257, 1000, 1024, 1025,
                            2048, 2049, 4095, MAX_SLOT_SIZE, MAX_SLOT_SIZE + 1, 70000};
    std::vector<unsigned char*> blocks;
    for (SIZE_T size : sizes) {
        SCOPED_TRACE(size);
        auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(address(p) % 16, 0u);
        EXPECT_EQ(k32::HeapSize(heap, 0, p), size);
        EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char b) { return b == 0; }));
        std::memset(p, int(size & 0xFF), size);
        for (SIZE_T offset : {SIZE_T{1}, SIZE_T{8}}) {
            EXPECT_FALSE(k32::HeapValidate(heap, 0, p + offset)) << offset;
            EXPECT_EQ(k32::HeapSize(heap, 0, p + offset), NOT_A_BLOCK) << offset;
        }
        blocks.push_back(p);
    }
    // No block overlaps another: each kept its own bytes.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SIZE_T size = sizes[i];
        EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + size, [&](unsigned char b) { return b == (size & 0xFF); }))
            << size;
        EXPECT_TRUE(k32::HeapFree(heap, 0, blocks[i]));
        EXPECT_FALSE(k32::HeapFree(heap, 0, blocks[i]));
    }
}

// Fills a slab of each class and asks about every 16-byte boundary in it:
// only the live blocks' starts are blocks; the header, interiors, freed
// slots and the tail past the last slot are not.
TEST_F(SlabTest, EveryAddressOfASlabIsJudgedByItsLiveBlocks) {
    for (SIZE_T size : {SIZE_T{16}, SIZE_T{48}, SIZE_T{700}, MAX_SLOT_SIZE}) {
        SCOPED_TRACE(size);
        std::vector<void*> blocks{k32::HeapAlloc(heap, 0, size)};
        ASSERT_NE(blocks[0], nullptr);
        std::uintptr_t slab = slab_of(blocks[0]);
        // Until a block lands in another slab, this one is not yet full.
        for (;;) {
            void* p = k32::HeapAlloc(heap, 0, size);
            ASSERT_NE(p, nullptr);
            blocks.push_back(p);
            if (slab_of(p) != slab) break;
        }
        auto check = [&](const std::set<std::uintptr_t>& live) {
            for (std::uintptr_t a = slab; a < slab + SLAB_SIZE; a += 16) {
                auto* p = reinterpret_cast<void*>(a);
                bool is_live = live.count(a) != 0;
                ASSERT_EQ(bool(k32::HeapValidate(heap, 0, p)), is_live) << std::hex << a - slab;
                ASSERT_EQ(k32::HeapSize(heap, 0, p), is_live ? size : NOT_A_BLOCK) << std::hex << a - slab;
                ASSERT_FALSE(k32::HeapValidate(k32::GetProcessHeap(), 0, p));
            }
        };
        std::set<std::uintptr_t> live;
        for (void* p : blocks)
            if (slab_of(p) == slab) live.insert(address(p));
        ASSERT_GT(live.size(), 1u);
        check(live);
        // Every other block freed, and a second free of each refused.
        std::size_t n = 0;
        for (void* p : blocks) {
            if (slab_of(p) != slab || n++ % 2 != 0) continue;
            ASSERT_TRUE(k32::HeapFree(heap, 0, p));
            NtCurrentTeb()->LastErrorValue = 0;
            EXPECT_FALSE(k32::HeapFree(heap, 0, p));
            EXPECT_EQ(NtCurrentTeb()->LastErrorValue, ERROR_INVALID_PARAMETER);
            live.erase(address(p));
        }
        check(live);
        for (std::uintptr_t a : live) EXPECT_TRUE(k32::HeapFree(heap, 0, reinterpret_cast<void*>(a)));
        EXPECT_TRUE(k32::HeapFree(heap, 0, blocks.back()));
    }
}

// A slot freed in a slab that was already passed over as full is found
// again before a new slab is carved.
TEST_F(SlabTest, SlotFreedInAFullSlabIsReused) {
    std::vector<void*> blocks;
    std::vector<std::uintptr_t> slabs;
    while (slabs.size() < 3) {
        void* p = k32::HeapAlloc(heap, 0, MAX_SLOT_SIZE);
        ASSERT_NE(p, nullptr);
        if (slabs.empty() || slab_of(p) != slabs.back()) slabs.push_back(slab_of(p));
        blocks.push_back(p);
    }
    void* freed = *std::find_if(blocks.begin(), blocks.end(), [&](void* p) { return slab_of(p) == slabs[0]; });
    ASSERT_TRUE(k32::HeapFree(heap, 0, freed));
    // The third slab fills up; the next block is the freed one.
    for (;;) {
        void* p = k32::HeapAlloc(heap, 0, MAX_SLOT_SIZE);
        ASSERT_NE(p, nullptr);
        if (slab_of(p) != slabs[2]) {
            EXPECT_EQ(p, freed);
            break;
        }
    }
}

struct ReAllocCase {
    SIZE_T from;
    SIZE_T to;
    bool in_place;  // whether the block's slot has room
};

TEST_F(SlabTest, ReAllocationStaysWithinItsSlotOrMoves) {
    const ReAllocCase cases[] = {
        {20, 32, true},    {32, 1, true},     {16, 17, false},   {100, 200, false},
        {0, 16, true},     {4000, 4096, true}, {300, 10000, false}, {10000, 50, true},
    };
    for (const ReAllocCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto* p = static_cast<unsigned char*>(k32::HeapAlloc(heap, 0, c.from));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, c.from);
        SIZE_T kept = std::min(c.from, c.to);

        NtCurrentTeb()->LastErrorValue = 0;
        void* same = k32::HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY | HEAP_ZERO_MEMORY, p, c.to);
        if (c.in_place) {
            EXPECT_EQ(same, p);
            EXPECT_EQ(k32::HeapSize(heap, 0, p), c.to);
            EXPECT_TRUE(std::all_of(p, p + kept, [](unsigned char b) { return b == 0xA5; }));
            EXPECT_TRUE(std::all_of(p + kept, p + c.to, [](unsigned char b) { return b == 0; }));
            EXPECT_TRUE(k32::HeapFree(heap, 0, p));
            continue;
        }
        EXPECT_EQ(same, nullptr);
        EXPECT_EQ(NtCurrentTeb()->LastErrorValue, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(k32::HeapSize(heap, 0, p), c.from);

        auto* moved = static_cast<unsigned char*>(k32::HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, c.to));
        ASSERT_NE(moved, nullptr);
        EXPECT_NE(moved, p);
        EXPECT_FALSE(k32::HeapValidate(heap, 0, p));
        EXPECT_EQ(k32::HeapSize(heap, 0, moved), c.to);
        EXPECT_TRUE(std::all_of(moved, moved + kept, [](unsigned char b) { return b == 0xA5; }));
        EXPECT_TRUE(std::all_of(moved + kept, moved + c.to, [](unsigned char b) { return b == 0; }));
        EXPECT_TRUE(k32::HeapFree(heap, 0, moved));
    }
}

TEST_F(SlabTest, BlocksFreedOnOtherThreadsAreReused) {
    constexpr int BLOCKS = 20000;
    std::vector<void*> blocks(BLOCKS);
    for (int round = 0; round < 3; ++round) {
        std::thread maker([&] {
            for (int i = 0; i < BLOCKS; ++i) {
                blocks[i] = k32::HeapAlloc(heap, 0, 1 + i % 200);
                if (blocks[i] != nullptr) std::memset(blocks[i], i & 0xFF, 1 + i % 200);
            }
        });
        maker.join();
        std::atomic<int> bad{0};
        std::thread freer([&] {
            for (int i = 0; i < BLOCKS; ++i) {
                auto* p = static_cast<unsigned char*>(blocks[i]);
                if (p == nullptr || k32::HeapSize(heap, 0, p) != SIZE_T(1 + i % 200) || p[i % 200] != (i & 0xFF) ||
                    !k32::HeapFree(heap, 0, p))
                    ++bad;
            }
        });
        freer.join();
        EXPECT_EQ(bad.load(), 0);
        for (void* p : blocks) EXPECT_FALSE(k32::HeapValidate(heap, 0, p));
    }
    // The slabs stay the heap's, holding free slots only.
    RTL_HEAP_WALK_ENTRY entry{};
    int busy = 0;
    NTSTATUS status;
    while ((status = RtlWalkHeap(heap, &entry)) == STATUS_SUCCESS) busy += (entry.Flags & RTL_HEAP_BUSY) ? 1 : 0;
    EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(busy, 0);
}

// Threads allocate and hand blocks to each other through a shared array; each
// block is freed exactly once, by whichever thread takes it.
TEST_F(SlabTest, BlocksPassedBetweenThreadsAreFreedOnce) {
    constexpr int SLOTS = 4096;
    std::vector<std::atomic<void*>> shared(SLOTS);
    std::atomic<int> allocated{0}, freed{0}, bad{0};
    auto worker = [&](int t) {
        for (int i = 0; i < 30000; ++i) {
            void* p = k32::HeapAlloc(heap, 0, 8 + (i + t) % 120);
            if (p == nullptr) {
                ++bad;
                continue;
            }
            ++allocated;
            void* old = shared[(i * 31 + t * 977) % SLOTS].exchange(p);
            if (old != nullptr) {
                if (k32::HeapFree(heap, 0, old)) {
                    ++freed;
                } else {
                    ++bad;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
    for (auto& th : threads) th.join();
    for (auto& s : shared) {
        void* p = s.exchange(nullptr);
        if (p != nullptr && k32::HeapFree(heap, 0, p)) ++freed;
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(freed.load(), allocated.load());
}

TEST_F(SlabTest, DestroyedHeapsSlabsServeTheNextHeap) {
    HANDLE first = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(first, nullptr);
    std::vector<void*> old;
    for (int i = 0; i < 5000; ++i) old.push_back(k32::HeapAlloc(first, 0, 1 + i % 3000));
    void* large = k32::HeapAlloc(first, 0, 100000);
    ASSERT_TRUE(k32::HeapDestroy(first));
    EXPECT_FALSE(k32::HeapValidate(k32::GetProcessHeap(), 0, large));

    HANDLE second = k32::HeapCreate(0, 0, 0);
    ASSERT_NE(second, nullptr);
    std::set<void*> fresh;
    for (int i = 0; i < 5000; ++i) {
        auto* p = static_cast<unsigned char*>(k32::HeapAlloc(second, HEAP_ZERO_MEMORY, 1 + i % 3000));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::all_of(p, p + 1 + i % 3000, [](unsigned char b) { return b == 0; }));
        fresh.insert(p);
    }
    // An old pointer is a block of the new heap only where a new block took its place.
    for (void* p : old) {
        EXPECT_FALSE(k32::HeapValidate(k32::GetProcessHeap(), 0, p));
        EXPECT_EQ(bool(k32::HeapValidate(second, 0, p)), fresh.count(p) != 0);
    }
    // The walk sees the new blocks only, in address order within each region.
    std::vector<void*> walked;
    RTL_HEAP_WALK_ENTRY entry{};
    void* previous = nullptr;
    while (RtlWalkHeap(second, &entry) == STATUS_SUCCESS) {
        if (entry.Flags & RTL_HEAP_SEGMENT) previous = nullptr;
        if (!(entry.Flags & RTL_HEAP_BUSY)) continue;
        EXPECT_LT(previous, entry.DataAddress);
        previous = entry.DataAddress;
        walked.push_back(entry.DataAddress);
    }
    EXPECT_EQ(walked.size(), fresh.size());
    EXPECT_EQ(std::set<void*>(walked.begin(), walked.end()), fresh);
    EXPECT_TRUE(k32::HeapDestroy(second));
}

}  // namespace
