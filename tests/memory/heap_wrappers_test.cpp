// HeapWalk, HeapCompact, HeapQueryInformation, HeapSetInformation and
// HeapDestroy over the native heap, and the forwarded heap list.
#include <algorithm>
#include <map>

#include "base/status.h"
#include "memory/memory_internal.h"
#include "memory_fixture.h"

namespace velmora::test {
namespace {

using HeapWrappers = MemoryTest;

VELMORA_API ULONG WINAPI GetProcessHeaps(ULONG count, PHANDLE heaps);

TEST_F(HeapWrappers, WalkUnderTheLockFindsExactlyTheBlocksMade) {
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    std::map<void*, SIZE_T> made;
    // The map is keyed by address, so two live blocks sharing one pointer would collapse into a
    // single entry and shrink it.
    for (SIZE_T size : {0, 1, 16, 100, 4096, 5000, 70000}) made[kernel32::HeapAlloc(h, 0, size)] = size;
    ASSERT_TRUE(RtlLockHeap(h));
    // A zeroed entry, with a null lpData, starts the walk at the beginning of the heap. Each later
    // call continues from what the previous one left in the entry, so the loop must not alter it.
    PROCESS_HEAP_ENTRY entry{};
    ASSERT_TRUE(HeapWalk(h, &entry));
    EXPECT_EQ(entry.wFlags, PROCESS_HEAP_REGION);
    std::map<void*, SIZE_T> walked;
    // Starts at one because the first HeapWalk, before the loop, has already returned a region.
    int regions = 1;
    while (HeapWalk(h, &entry)) {
        if (entry.wFlags == PROCESS_HEAP_ENTRY_BUSY) walked[entry.lpData] = entry.cbData;
        regions += entry.wFlags == PROCESS_HEAP_REGION ? 1 : 0;
    }
    // HeapWalk returns false both at the end and on failure, so only the error tells a finished
    // walk from a broken one. It is read before the unlock, while it still belongs to the walk.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_NO_MORE_ENTRIES);
    EXPECT_TRUE(RtlUnlockHeap(h));
    // Map equality works in both directions: a missed block, an invented one or a wrong size
    // fails. The sizes must be those requested, so the one-byte block has to be reported as 1 and
    // not as a rounded-up slot.
    EXPECT_EQ(walked, made);
    EXPECT_GE(regions, 2);  // the large blocks' segment and the small ones' slabs
    EXPECT_TRUE(HeapDestroy(h));
}

TEST_F(HeapWrappers, WalkRefusals) {
    EXPECT_FALSE(HeapWalk(heap(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_INVALID_PARAMETER);
    // A region's address is a cursor only with the region flag.
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    void* block = kernel32::HeapAlloc(h, 0, 8000);
    PROCESS_HEAP_ENTRY region{};
    ASSERT_TRUE(HeapWalk(h, &region));
    ASSERT_EQ(region.wFlags, PROCESS_HEAP_REGION);
    // The cursor is built by hand from just the address and the flag, which shows that a walk can
    // resume without the other fields of the earlier entry.
    PROCESS_HEAP_ENTRY entry{};
    entry.lpData = region.lpData;
    entry.wFlags = PROCESS_HEAP_REGION;
    ASSERT_TRUE(HeapWalk(h, &entry));
    // The heap holds a single allocation, so the step after its region must land on that block.
    EXPECT_EQ(entry.lpData, block);
    EXPECT_EQ(entry.wFlags, PROCESS_HEAP_ENTRY_BUSY);
    entry = PROCESS_HEAP_ENTRY{};
    entry.lpData = region.lpData;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(HeapWalk(h, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(entry.lpData, region.lpData);  // a refused step leaves the entry alone
    EXPECT_TRUE(HeapDestroy(h));
}

// The answer is the largest block that fits without committing more: it is
// served where it lies, after which a capped heap has nothing that large left.
TEST_F(HeapWrappers, CompactGivesTheLargestFreeBlock) {
    // The initial size equals the maximum, so the heap cannot grow and the compact answer can be
    // checked against real allocations.
    HANDLE capped = kernel32::HeapCreate(0, 0x10000, 0x10000);
    ASSERT_NE(capped, nullptr);
    const SIZE_T largest = HeapCompact(capped, 0);
    // The block lies strictly between 0xFC00 (64512) and 0x10000 (65536) bytes, which leaves the
    // heap less than 1024 bytes for its own records.
    EXPECT_GT(largest, 0x10000u - 0x400u);
    EXPECT_LT(largest, 0x10000u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(kernel32::HeapAlloc(capped, 0, largest + 1), nullptr);
    void* all = kernel32::HeapAlloc(capped, 0, largest);
    ASSERT_NE(all, nullptr);
    // Zero is a valid answer for a full heap, so the last error must be cleared to set it apart
    // from the zero of a failed call, tested at the end with a handle that is no heap.
    EXPECT_EQ(HeapCompact(capped, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Freed blocks are coalesced: two neighbours freed are one free block again.
    ASSERT_TRUE(kernel32::HeapFree(capped, 0, all));
    void* a = kernel32::HeapAlloc(capped, 0, 0x4000);
    void* b = kernel32::HeapAlloc(capped, 0, 0x4000);
    void* c = kernel32::HeapAlloc(capped, 0, 0x4000);
    ASSERT_NE(c, nullptr);
    const SIZE_T tail = HeapCompact(capped, 0);
    ASSERT_TRUE(kernel32::HeapFree(capped, 0, b));
    // The answer is the larger of the untouched tail and the hole left by b, so the check does not
    // depend on how much the heap spends per block.
    EXPECT_EQ(HeapCompact(capped, 0), tail > 0x4000u ? tail : 0x4000u);
    ASSERT_TRUE(kernel32::HeapFree(capped, 0, a));
    // With a and b both free the hole spans 2 * 0x4000 = 0x8000 bytes. It may be larger, since any
    // bookkeeping between them can join it.
    EXPECT_GE(HeapCompact(capped, 0), 0x8000u);
    ASSERT_TRUE(kernel32::HeapFree(capped, 0, c));
    // With everything freed the answer must return to its exact starting value; a smaller one
    // would mean that a split remained.
    EXPECT_EQ(HeapCompact(capped, 0), largest);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(HeapCompact(reinterpret_cast<HANDLE>(0x1234), 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HeapDestroy(capped));
}

TEST_F(HeapWrappers, InformationClasses) {
    ULONG value = 0;
    SIZE_T needed = 0;
    EXPECT_TRUE(HeapQueryInformation(heap(), HeapCompatibilityInformation, &value, sizeof value, &needed));
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(needed, 4u);
    SetLastError(UNTOUCHED);
    // Two bytes are too few for the ULONG, yet the needed length is still reported, so a caller
    // can retry with it.
    EXPECT_FALSE(HeapQueryInformation(heap(), HeapCompatibilityInformation, &value, 2, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 4u);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(HeapQueryInformation(heap(), HEAP_INFORMATION_CLASS(7), &value, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_INVALID_INFO_CLASS);

    SetLastError(UNTOUCHED);
    EXPECT_FALSE(HeapSetInformation(heap(), HEAP_INFORMATION_CLASS(7), &value, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(HeapSetInformation(reinterpret_cast<HANDLE>(0x1234), HeapCompatibilityInformation, &value, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SetLastError(UNTOUCHED);
    // This class concerns the whole process, so it takes a null heap and no data.
    EXPECT_TRUE(HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0));
    struct {
        ULONG version, flags;
    } optimize{1, 0};
    EXPECT_TRUE(HeapSetInformation(heap(), HeapOptimizeResources, &optimize, sizeof optimize));
    // Covers both successful calls above, as the last error was not reset between them.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(HeapWrappers, DestroyRefusesWhatIsNoPrivateHeap) {
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    HANDLE heaps[64];
    const ULONG count = GetProcessHeaps(64, heaps);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(heaps[0], heap());
    // The search stops at the smaller of the count and 64, because the returned count may exceed
    // what the array holds.
    EXPECT_NE(std::find(heaps, heaps + std::min<ULONG>(count, 64), h), heaps + std::min<ULONG>(count, 64));
    EXPECT_TRUE(HeapDestroy(h));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // At this point h is a stale handle, heap() is the process heap and 0x1234 was never a heap;
    // all three are refused with the same error.
    for (HANDLE bad : {h, heap(), reinterpret_cast<HANDLE>(0x1234)}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(HeapDestroy(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
    }
    // The refused destroy must not have damaged the process heap, which the rest of the test
    // program goes on using.
    EXPECT_TRUE(kernel32::HeapValidate(heap(), 0, nullptr));
}

}  // namespace
}  // namespace velmora::test
