// The owned heap block: freed when its scope ends, kept when released, and an
// allocation the heap refuses (or whose size overflows) leaves it empty.
#include <gtest/gtest.h>
#include <velmora/memory.h>

#include "base/heap_block.h"
#include "base/runtime.h"
#include "platform/control.h"

namespace {

using velmora::base::heap_block;
namespace kernel32 = velmora::kernel32;

constexpr SIZE_T BYTES = 1 << 20;  // past the small-block slabs: a freed block is then no block at all

bool live(const void* block) { return kernel32::HeapValidate(kernel32::GetProcessHeap(), 0, block) != FALSE; }

TEST(HeapBlock, IsFreedWhenItsScopeEnds) {
    void* seen = nullptr;
    {
        heap_block block(BYTES);
        ASSERT_TRUE(block);
        seen = block.data;
        EXPECT_TRUE(live(seen));
        EXPECT_EQ(kernel32::HeapSize(kernel32::GetProcessHeap(), 0, seen), BYTES);
    }
    EXPECT_FALSE(live(seen));
}

TEST(HeapBlock, ResetFreesAtOnce) {
    heap_block block(BYTES);
    void* seen = block.data;
    block.reset();
    EXPECT_FALSE(block);
    EXPECT_FALSE(live(seen));
}

TEST(HeapBlock, ReleasedBlockOutlivesTheGuard) {
    void* kept = nullptr;
    {
        heap_block block(BYTES);
        kept = block.release();
        EXPECT_FALSE(block);
    }
    ASSERT_TRUE(live(kept));
    EXPECT_TRUE(kernel32::HeapFree(kernel32::GetProcessHeap(), 0, kept));
}

// The old block is freed before the new one is asked for, so a refusal leaves nothing held.
TEST(HeapBlock, AllocateFreesTheOldBlockFirst) {
    heap_block block(BYTES);
    void* first = block.data;
    velmora_control_fail_allocations(0, 1);
    EXPECT_EQ(block.allocate(BYTES), nullptr);
    EXPECT_FALSE(block);
    EXPECT_FALSE(live(first));
}

TEST(HeapBlock, UnitsAreSizedByTheirType) {
    heap_block block;
    char16_t* units = block.allocate_units<char16_t>(BYTES / 2);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(static_cast<void*>(units), block.data);
    EXPECT_EQ(kernel32::HeapSize(kernel32::GetProcessHeap(), 0, units), BYTES);
}

TEST(HeapBlock, UnitCountWhoseSizeOverflowsIsRefused) {
    heap_block block(BYTES);
    // SIZE_MAX / 2 + 1 two-byte units would wrap to 0 bytes, which the heap would give.
    EXPECT_EQ(block.allocate_units<char16_t>(~SIZE_T{0} / 2 + 1), nullptr);
    EXPECT_FALSE(block);
}

TEST(HeapBlock, FlagsReachTheHeap) {
    heap_block block;
    const auto* bytes = static_cast<const unsigned char*>(block.allocate(BYTES, HEAP_ZERO_MEMORY));
    ASSERT_NE(bytes, nullptr);
    for (SIZE_T i = 0; i < BYTES; i += 4093) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace
