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
    for (SIZE_T size : {0, 1, 16, 100, 4096, 5000, 70000}) made[kernel32::HeapAlloc(h, 0, size)] = size;
    ASSERT_TRUE(RtlLockHeap(h));
    PROCESS_HEAP_ENTRY entry{};
    ASSERT_TRUE(HeapWalk(h, &entry));
    EXPECT_EQ(entry.wFlags, PROCESS_HEAP_REGION);
    EXPECT_EQ(entry.Region.lpFirstBlock, made.begin()->first);
    EXPECT_EQ(entry.Region.lpLastBlock, made.rbegin()->first);
    std::map<void*, SIZE_T> walked;
    while (HeapWalk(h, &entry)) {
        EXPECT_EQ(entry.wFlags, PROCESS_HEAP_ENTRY_BUSY);
        walked[entry.lpData] = entry.cbData;
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_NO_MORE_ENTRIES);
    EXPECT_TRUE(RtlUnlockHeap(h));
    EXPECT_EQ(walked, made);
    EXPECT_TRUE(HeapDestroy(h));
}

TEST_F(HeapWrappers, WalkRefusals) {
    EXPECT_FALSE(HeapWalk(heap(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_INVALID_PARAMETER);
    // The heap handle as a cursor is the region only with the region flag.
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    void* block = kernel32::HeapAlloc(h, 0, 8);
    PROCESS_HEAP_ENTRY entry{};
    entry.lpData = h;
    entry.wFlags = PROCESS_HEAP_REGION;
    ASSERT_TRUE(HeapWalk(h, &entry));
    EXPECT_EQ(entry.lpData, block);
    entry = PROCESS_HEAP_ENTRY{};
    entry.lpData = h;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(HeapWalk(h, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HeapDestroy(h));
}

TEST_F(HeapWrappers, CompactGivesTheLargestFreeBlock) {
    HANDLE capped = kernel32::HeapCreate(0, 0, 0x10000);
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(HeapCompact(capped, 0), 0x10000u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    void* all = kernel32::HeapAlloc(capped, 0, 0x10000);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(HeapCompact(capped, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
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
    EXPECT_TRUE(HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0));
    struct {
        ULONG version, flags;
    } optimize{1, 0};
    EXPECT_TRUE(HeapSetInformation(heap(), HeapOptimizeResources, &optimize, sizeof optimize));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(HeapWrappers, DestroyRefusesWhatIsNoPrivateHeap) {
    HANDLE h = kernel32::HeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    HANDLE heaps[64];
    const ULONG count = GetProcessHeaps(64, heaps);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(heaps[0], heap());
    EXPECT_NE(std::find(heaps, heaps + std::min<ULONG>(count, 64), h), heaps + std::min<ULONG>(count, 64));
    EXPECT_TRUE(HeapDestroy(h));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    for (HANDLE bad : {h, heap(), reinterpret_cast<HANDLE>(0x1234)}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(HeapDestroy(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
    }
    EXPECT_TRUE(kernel32::HeapValidate(heap(), 0, nullptr));
}

}  // namespace
}  // namespace velmora::test
