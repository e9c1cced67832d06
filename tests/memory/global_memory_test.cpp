// GlobalAlloc/LocalAlloc and their lock, unlock, size, flags, handle and free
// operations: flags and sizes, lock counts and their errors, plain heap blocks
// and garbage through every export.
#include <cstring>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

using GlobalMemory = MemoryTest;

// Runs the Global and Local memory calls against expected results, often using both families on
// one handle, because the two are expected to share the same blocks and lock counts. A moveable
// block has a handle apart from its data: locking gives the data address and GlobalHandle leads
// back. A fixed block uses one pointer for both. Most checks put UNTOUCHED in the last error
// before a call, which tells a call that leaves the error alone from one that sets it, even to
// ERROR_SUCCESS. Tests that check for UNTOUCHED without setting it rely on it being there when
// their body starts.
struct Allocation {
    const char* name;
    HANDLE(WINAPI* allocate)(UINT, SIZE_T);
    UINT flags;
    SIZE_T bytes;
    DWORD error;      // UNTOUCHED: it succeeds
    SIZE_T size;      // GlobalSize afterwards
    UINT status;      // GlobalFlags afterwards
};

TEST_F(GlobalMemory, AllocationFlagsAndSizes) {
    // The status column holds what is remembered, not what was asked: LMEM_DISCARDABLE is 0xF00,
    // yet only 0x100 is expected back. The moveable bit is not reported either, so a moveable
    // block with data and no kept bits reads 0, just like a fixed one.
    const Allocation cases[] = {
        {"global fixed 0 becomes 1 byte", GlobalAlloc, GMEM_FIXED, 0, UNTOUCHED, 1, 0},
        {"local fixed 0 records 0", LocalAlloc, LMEM_FIXED, 0, UNTOUCHED, 0, 0},
        {"global moveable 0 has no data", GlobalAlloc, GMEM_MOVEABLE, 0, UNTOUCHED, 0, GMEM_DISCARDED},
        {"local moveable 0 has no data", LocalAlloc, LMEM_MOVEABLE, 0, UNTOUCHED, 0, GMEM_DISCARDED},
        {"global fixed", GlobalAlloc, GMEM_FIXED, 24, UNTOUCHED, 24, 0},
        {"global moveable keeps discard and DDE bits", GlobalAlloc,
         GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_DDESHARE, 8, UNTOUCHED, 8, GMEM_DISCARDABLE | GMEM_DDESHARE},
        {"local discard levels keep only 0x100", LocalAlloc, LMEM_MOVEABLE | LMEM_DISCARDABLE, 8, UNTOUCHED, 8,
         GMEM_DISCARDABLE},
        {"global zero-init", GlobalAlloc, GMEM_ZEROINIT, 5000, UNTOUCHED, 5000, 0},
        {"global no-compact is refused", GlobalAlloc, GMEM_NOCOMPACT, 8, ERROR_INVALID_PARAMETER, 0, 0},
        {"global discard levels are refused", GlobalAlloc, 0x200, 8, ERROR_INVALID_PARAMETER, 0, 0},
        {"local DDE-share is refused", LocalAlloc, GMEM_DDESHARE, 8, ERROR_INVALID_PARAMETER, 0, 0},
        {"local no-compact is refused", LocalAlloc, 0x10, 8, ERROR_INVALID_PARAMETER, 0, 0},
        {"no memory for the data", GlobalAlloc, GMEM_FIXED, SIZE_T{1} << 62, ERROR_NOT_ENOUGH_MEMORY, 0, 0},
        {"no memory for moveable data", LocalAlloc, LMEM_MOVEABLE, SIZE_T{1} << 62, ERROR_NOT_ENOUGH_MEMORY, 0, 0},
    };
    for (const Allocation& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because a refused case leaves its own error behind.
        SetLastError(UNTOUCHED);
        HANDLE h = c.allocate(c.flags, c.bytes);
        EXPECT_EQ(GetLastError(), c.error);
        // A refused request has no handle, so the size, flags and free checks below do not apply
        // to it.
        if (c.error != UNTOUCHED) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GlobalSize(h), c.size);
        EXPECT_EQ(GlobalFlags(h), c.status);
        if (c.flags & GMEM_ZEROINIT) {
            // No unlock has to follow: the zero-init row asks for a fixed block, which keeps no
            // lock count.
            const auto* bytes = static_cast<const unsigned char*>(GlobalLock(h));
            for (SIZE_T i = 0; i < c.bytes; ++i) ASSERT_EQ(bytes[i], 0) << "at " << i;
        }
        // Null means success here, and GlobalFree is expected to take blocks from LocalAlloc as
        // well.
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST_F(GlobalMemory, FailedAllocationsReleaseWhatTheyTook) {
    // Call 0 is the record, call 1 the data.
    for (std::uint32_t failing : {0u, 1u}) {
        // With failing = 1 the record is obtained first and the data then fails, so this round
        // covers the path on which a record already exists.
        velmora_control_fail_allocations(failing, 1);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 64), nullptr) << failing;
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << failing;
        // Ends the forced failure, so that it cannot carry over into the next round or the
        // LocalAlloc after the loop.
        velmora_control_fail_allocations(0, 0);
    }
    // Nothing of the failed requests stayed on the list.
    HANDLE h = LocalAlloc(LMEM_MOVEABLE, 64);
    EXPECT_EQ(LocalFree(h), nullptr);
}

TEST_F(GlobalMemory, MoveableHandlePointsIntoItsRecord) {
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 32);
    void* data = GlobalLock(h);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, h);
    EXPECT_EQ(GlobalHandle(data), h);
    // The handle is the record's second field, so it is no heap block of its own.
    EXPECT_FALSE(kernel32::HeapValidate(heap(), 0, h));
    GlobalUnlock(h);
    GlobalFree(h);
}

// One call in a sequence on a single block. Each count follows from the rows before it, so a row
// cannot be moved or removed without reworking those after it.
struct LockStep {
    enum { lock, unlock_global, unlock_local } op;
    // For a lock, whether a pointer came back; for an unlock, whether locks remain.
    bool result;
    DWORD error;  // UNTOUCHED: left alone
    UINT count;   // lock count after the step
};

// Both unlock calls lower the same count. After two locks, the local unlock goes from 2 to 1 and
// returns true, and the global one goes from 1 to 0 and returns false with ERROR_SUCCESS. One more
// returns false with ERROR_NOT_LOCKED, so only the last error tells the final unlock from one too
// many.
TEST_F(GlobalMemory, LockAndUnlockSequences) {
    const LockStep steps[] = {
        {LockStep::unlock_global, false, ERROR_NOT_LOCKED, 0},
        {LockStep::lock, true, UNTOUCHED, 1},
        {LockStep::lock, true, UNTOUCHED, 2},
        {LockStep::unlock_local, true, UNTOUCHED, 1},
        {LockStep::unlock_global, false, ERROR_SUCCESS, 0},  // reaching 0 reports no error
        {LockStep::unlock_local, false, ERROR_NOT_LOCKED, 0},
        {LockStep::lock, true, UNTOUCHED, 1},
        {LockStep::unlock_local, false, ERROR_SUCCESS, 0},
    };
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 16);
    int n = 0;
    for (const LockStep& s : steps) {
        SetLastError(UNTOUCHED);
        bool result = false;
        switch (s.op) {
        case LockStep::lock: result = GlobalLock(h) != nullptr; break;
        case LockStep::unlock_global: result = GlobalUnlock(h) != FALSE; break;
        case LockStep::unlock_local: result = LocalUnlock(h) != FALSE; break;
        }
        EXPECT_EQ(result, s.result) << "step " << n;
        EXPECT_EQ(GetLastError(), s.error) << "step " << n;
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, s.count) << "step " << n;
        ++n;
    }
    GlobalFree(h);
}

// Of the 300 locks, the last 45 are not counted. From 255, 254 unlocks return true and bring the
// count to 1; the next returns false and reaches 0.
TEST_F(GlobalMemory, LockCountSaturatesAt255) {
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 16);
    for (int i = 0; i < 300; ++i) ASSERT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), 255u);
    for (int i = 0; i < 254; ++i) ASSERT_TRUE(GlobalUnlock(h)) << i;
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    GlobalFree(h);
}

// The families differ for fixed blocks: the global unlock reports success, the local one reports
// that nothing was locked.
TEST_F(GlobalMemory, FixedBlocksLockWithoutCounting) {
    HANDLE fixed = LocalAlloc(LMEM_FIXED, 16);
    EXPECT_EQ(LocalLock(fixed), fixed);
    EXPECT_EQ(GlobalFlags(fixed), 0u);
    EXPECT_TRUE(GlobalUnlock(fixed));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(LocalUnlock(fixed));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalHandle(fixed), fixed);
    LocalFree(fixed);
}

TEST_F(GlobalMemory, DiscardedBlocksRefuseLocking) {
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDED);
    // The refused lock left ERROR_DISCARDED behind, which would hide whether the free touches the
    // error.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// A lock count of 1 does not hold up the free.
TEST_F(GlobalMemory, LockedBlocksAreFreedToo) {
    HANDLE h = LocalAlloc(LMEM_MOVEABLE, 16);
    ASSERT_NE(LocalLock(h), nullptr);
    EXPECT_EQ(LocalFree(h), nullptr);
    // The handle is gone with its record.
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What each export answers for a plain heap block, a garbage value and null.
struct Foreign {
    const char* name;
    void* value;
    // Chooses between two sets of answers: true expects the treatment of a fixed block, false a
    // refusal with ERROR_INVALID_HANDLE.
    bool heap_block;
};

TEST_F(GlobalMemory, PlainHeapBlocksAndGarbageThroughEveryExport) {
    char on_stack[32];
    void* plain = kernel32::HeapAlloc(heap(), 0, 40);
    void* interior = static_cast<char*>(plain) + 8;
    void* freed = kernel32::HeapAlloc(heap(), 0, 40);
    // An allocation after this free could hand the address out again and turn the row into a live
    // block, so no HeapAlloc follows it.
    kernel32::HeapFree(heap(), 0, freed);
    const Foreign values[] = {
        {"plain heap block", plain, true},
        {"interior pointer", interior, false},
        {"freed block", freed, false},
        {"stack address", on_stack, false},
        {"unmapped address", reinterpret_cast<void*>(0x10), false},
        {"wild address", reinterpret_cast<void*>(0x7FFF12345670), false},
    };
    for (const Foreign& v : values) {
        // Checks the error of the call just made and then resets it for the next, so it must
        // directly follow that call.
        auto expect_error = [&](DWORD error, const char* call) {
            EXPECT_EQ(GetLastError(), error) << v.name << ": " << call;
            SetLastError(UNTOUCHED);
        };
        const DWORD bad = v.heap_block ? UNTOUCHED : ERROR_INVALID_HANDLE;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GlobalLock(v.value), v.heap_block ? v.value : nullptr) << v.name;
        expect_error(bad, "GlobalLock");
        EXPECT_EQ(GlobalUnlock(v.value), v.heap_block ? TRUE : FALSE) << v.name;
        expect_error(bad, "GlobalUnlock");
        // False for every value, so only the error shows whether the block was recognised.
        EXPECT_FALSE(LocalUnlock(v.value)) << v.name;
        expect_error(v.heap_block ? ERROR_NOT_LOCKED : ERROR_INVALID_HANDLE, "LocalUnlock");
        EXPECT_EQ(LocalSize(v.value), v.heap_block ? 40u : 0u) << v.name;
        expect_error(bad, "LocalSize");
        EXPECT_EQ(GlobalFlags(v.value), v.heap_block ? 0u : GMEM_INVALID_HANDLE) << v.name;
        expect_error(bad, "GlobalFlags");
        EXPECT_EQ(GlobalHandle(v.value), v.heap_block ? v.value : nullptr) << v.name;
        expect_error(bad, "GlobalHandle");
        // A modify request without the moveable bit is expected to hand back the same block, not
        // to resize it.
        EXPECT_EQ(GlobalReAlloc(v.value, 40, GMEM_MODIFY), v.heap_block ? v.value : nullptr) << v.name;
        expect_error(bad, "GlobalReAlloc");
        if (!v.heap_block) {
            // A refused free returns the value it was given, where a successful one returns null.
            EXPECT_EQ(LocalFree(v.value), v.value) << v.name;
            expect_error(ERROR_INVALID_HANDLE, "LocalFree");
        }
    }
    // Freed only after the loop, because the interior pointer row needs the block around it to be
    // live.
    EXPECT_EQ(LocalFree(plain), nullptr);
    EXPECT_FALSE(kernel32::HeapValidate(heap(), 0, plain));
}

TEST_F(GlobalMemory, NullThroughEveryExport) {
    // Locking or freeing null is expected to leave the last error alone, unlike the calls in the
    // table below.
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    struct Row {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers, and ULONG_PTR
        // can carry a BOOL, a size or a handle alike.
        ULONG_PTR (*call)();
        ULONG_PTR result;
    } rows[] = {
        {"GlobalUnlock", [] { return ULONG_PTR(GlobalUnlock(nullptr)); }, 0},
        {"LocalUnlock", [] { return ULONG_PTR(LocalUnlock(nullptr)); }, 0},
        {"GlobalSize", [] { return ULONG_PTR(GlobalSize(nullptr)); }, 0},
        {"GlobalFlags", [] { return ULONG_PTR(GlobalFlags(nullptr)); }, GMEM_INVALID_HANDLE},
        {"GlobalHandle", [] { return ULONG_PTR(GlobalHandle(nullptr)); }, 0},
        {"GlobalReAlloc", [] { return ULONG_PTR(GlobalReAlloc(nullptr, 8, GMEM_MOVEABLE)); }, 0},
        {"LocalReAlloc", [] { return ULONG_PTR(LocalReAlloc(nullptr, 8, LMEM_MODIFY)); }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(r.call(), r.result);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(GlobalMemory, GlobalHandleFindsBlocksByTheirData) {
    HANDLE moveable = GlobalAlloc(GMEM_MOVEABLE, 16);
    HANDLE fixed = GlobalAlloc(GMEM_FIXED, 16);
    void* data = GlobalLock(moveable);
    EXPECT_EQ(GlobalHandle(data), moveable);
    EXPECT_EQ(GlobalHandle(fixed), fixed);
    // A moveable handle is not the data of any block.
    EXPECT_EQ(GlobalHandle(moveable), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    GlobalFree(moveable);
    GlobalFree(fixed);
}

}  // namespace
}  // namespace velmora::test
