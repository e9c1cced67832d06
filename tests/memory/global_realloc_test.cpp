// GlobalReAlloc and LocalReAlloc: each branch of the decision (lookup, modify,
// refused flags, the in-place rule, size-0 discard, the heap call).
#include <cstring>
#include <utility>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

using Reallocation = MemoryTest;

TEST_F(Reallocation, ModifyChangesFlagsAndKindOnly) {
    HANDLE moveable = GlobalAlloc(GMEM_MOVEABLE, 16);
    // Local, and global without the moveable bit: the discardable bit is added, the handle stays.
    EXPECT_EQ(LocalReAlloc(moveable, 999, LMEM_MODIFY | LMEM_DISCARDABLE), moveable);
    EXPECT_EQ(GlobalFlags(moveable), GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalSize(moveable), 16u);
    HANDLE other = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_EQ(GlobalReAlloc(other, 0, GMEM_MODIFY | GMEM_MOVEABLE | GMEM_DISCARDABLE), other);
    EXPECT_EQ(GlobalFlags(other), GMEM_DISCARDABLE);

    HANDLE fixed = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_EQ(GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_DISCARDABLE), fixed);
    EXPECT_EQ(LocalReAlloc(fixed, 0, LMEM_MODIFY | LMEM_MOVEABLE), fixed);
    EXPECT_EQ(GlobalFlags(fixed), 0u);  // still fixed: no flags kept
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    for (HANDLE h : {moveable, other, fixed}) GlobalFree(h);
}

TEST_F(Reallocation, ModifyMakesAFixedBlockMoveable) {
    void* fixed = GlobalAlloc(GMEM_FIXED, 16);
    std::memcpy(fixed, "fixed", 6);
    HANDLE h = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE | GMEM_DISCARDABLE);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, fixed);
    EXPECT_EQ(GlobalLock(h), fixed);
    EXPECT_EQ(GlobalFlags(h), 1u | GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalHandle(fixed), h);
    EXPECT_STREQ(static_cast<const char*>(fixed), "fixed");
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(Reallocation, ModifyAdoptsAPlainHeapBlock) {
    void* plain = kernel32::HeapAlloc(heap(), 0, 40);
    HANDLE h = GlobalReAlloc(plain, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, plain);
    EXPECT_EQ(GlobalSize(h), 40u);
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalLock(h), plain);
    EXPECT_EQ(GlobalHandle(plain), h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_FALSE(kernel32::HeapValidate(heap(), 0, plain));

    void* second = kernel32::HeapAlloc(heap(), 0, 40);
    velmora_control_fail_allocations(0, 1);
    EXPECT_EQ(GlobalReAlloc(second, 0, GMEM_MODIFY | GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(GlobalFlags(second), 0u);  // still a plain heap block
    EXPECT_EQ(LocalFree(second), nullptr);
}

struct Refusal {
    const char* name;
    UINT alloc_flags;
    int locks;
    SIZE_T size;
    UINT flags;
    DWORD error;
};

TEST_F(Reallocation, RefusalsLeaveTheBlockAsItWas) {
    const Refusal cases[] = {
        {"discardable without modify", GMEM_MOVEABLE, 0, 32, GMEM_DISCARDABLE, ERROR_INVALID_PARAMETER},
        {"discardable on a fixed block", GMEM_FIXED, 0, 32, GMEM_MOVEABLE | GMEM_DISCARDABLE,
         ERROR_INVALID_PARAMETER},
        {"size 0 without the moveable bit", GMEM_MOVEABLE, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"size 0 of a locked block", GMEM_MOVEABLE, 1, 0, GMEM_MOVEABLE, ERROR_INVALID_PARAMETER},
        {"locked block may not move", GMEM_MOVEABLE, 1, 4096, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"fixed block may not move", GMEM_FIXED, 0, 4096, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"no memory", GMEM_MOVEABLE, 0, SIZE_T{1} << 62, GMEM_MOVEABLE, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = GlobalAlloc(c.alloc_flags, 20);
        void* data = GlobalLock(h);
        std::memcpy(data, "kept", 5);
        if (c.locks == 0) GlobalUnlock(h);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GlobalReAlloc(h, c.size, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GlobalSize(h), 20u);
        EXPECT_EQ(GlobalLock(h), data);
        EXPECT_STREQ(static_cast<const char*>(data), "kept");
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST_F(Reallocation, SizeZeroDiscardsAnUnlockedMoveableBlock) {
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 64);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE | GMEM_DISCARDED);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    // A nonzero size gives it data again, zeroed when asked.
    EXPECT_EQ(GlobalReAlloc(h, 48, GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 48u);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(h));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(bytes[i], 0) << i;
    GlobalFree(h);
}

TEST_F(Reallocation, InPlaceRuleForFixedAndLockedBlocks) {
    // 20 bytes sit in a 32-byte slot: growth within the slot stays where it is.
    void* fixed = LocalAlloc(LMEM_FIXED, 20);
    EXPECT_EQ(LocalReAlloc(fixed, 32, 0), fixed);
    EXPECT_EQ(LocalSize(fixed), 32u);
    EXPECT_EQ(LocalReAlloc(fixed, 33, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(LocalSize(fixed), 32u);
    std::memcpy(fixed, "payload", 8);
    // With the moveable bit it may move; the fixed handle follows its data.
    void* moved = LocalReAlloc(fixed, 4000, LMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(LocalSize(moved), 4000u);
    EXPECT_EQ(GlobalFlags(moved), 0u);
    EXPECT_STREQ(static_cast<const char*>(moved), "payload");
    if (moved != fixed) {
        EXPECT_EQ(GlobalFlags(fixed), GMEM_INVALID_HANDLE);
    }
    LocalFree(moved);

    // An unlocked moveable block may move without the moveable bit; its handle stays.
    HANDLE h = LocalAlloc(LMEM_MOVEABLE, 20);
    EXPECT_EQ(LocalReAlloc(h, 4000, 0), h);
    EXPECT_EQ(LocalSize(h), 4000u);
    LocalFree(h);
}

// Two fixed blocks that are neighbours in the heap, the first right before
// the second; the blocks passed over on the way are freed.
std::pair<void*, void*> neighbours(SIZE_T size) {
    std::vector<void*> passed;
    std::pair<void*, void*> found{nullptr, nullptr};
    void* before = LocalAlloc(LMEM_FIXED, size);
    for (int i = 0; i < 64 && found.first == nullptr; ++i) {
        void* after = LocalAlloc(LMEM_FIXED, size);
        if (static_cast<char*>(after) == static_cast<char*>(before) + size + 16) {
            found = {before, after};
        } else {
            passed.push_back(before);
            before = after;
        }
    }
    for (void* p : passed) LocalFree(p);
    return found;
}

// Growth without the moveable bit stays where the block lies: a live
// neighbour forbids it, the same neighbour freed allows it.
TEST_F(Reallocation, FixedGrowthDependsOnTheNeighbour) {
    constexpr SIZE_T SIZE = 8000;  // a block of the heap's segments, not of its slabs
    const auto [fixed, neighbour] = neighbours(SIZE);
    ASSERT_NE(fixed, nullptr);
    std::memcpy(fixed, "kept", 5);
    EXPECT_EQ(LocalReAlloc(fixed, SIZE + 500, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(LocalSize(fixed), SIZE);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(LocalFree(neighbour), nullptr);
    EXPECT_EQ(LocalReAlloc(fixed, SIZE + 500, LMEM_ZEROINIT), fixed);
    EXPECT_EQ(LocalSize(fixed), SIZE + 500);
    EXPECT_STREQ(static_cast<const char*>(fixed), "kept");
    EXPECT_EQ(static_cast<const unsigned char*>(fixed)[SIZE + 499], 0);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    LocalFree(fixed);
}

TEST_F(Reallocation, ZeroInitFillsTheGrowth) {
    void* p = GlobalAlloc(GMEM_FIXED, 8);
    std::memset(p, 0xAB, 8);
    void* q = GlobalReAlloc(p, 3000, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(q, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(q);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0xAB) << i;
    for (int i = 8; i < 3000; ++i) ASSERT_EQ(bytes[i], 0) << i;
    GlobalFree(q);
}

TEST_F(Reallocation, PlainHeapBlocksAreReallocatedInTheirPlace) {
    void* plain = kernel32::HeapAlloc(heap(), 0, 20);
    EXPECT_EQ(LocalReAlloc(plain, 30, 0), plain);  // within its slot
    EXPECT_EQ(LocalReAlloc(plain, 4000, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* moved = LocalReAlloc(plain, 4000, LMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(kernel32::HeapSize(heap(), 0, moved), 4000u);
    EXPECT_EQ(GlobalFlags(moved), 0u);  // still not on the list
    EXPECT_EQ(LocalFree(moved), nullptr);
}

}  // namespace
}  // namespace velmora::test
