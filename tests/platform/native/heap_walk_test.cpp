// RtlWalkHeap's cursor: only an entry of the walked heap, of its own kind,
// continues a walk.
#include <gtest/gtest.h>

#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"

namespace velmora::test {
namespace {

namespace k32 = velmora::kernel32;

// Hands RtlWalkHeap hand-made cursors and checks which of them it will continue from. Each row
// pairs an address with a kind flag, and the walk may go on only when both fit an entry of the
// walked heap. The same freed address is therefore accepted with flags 0 and refused as a busy
// block. Some refused addresses, such as 0x10, have no memory behind them, so they must be
// rejected without being read.
TEST(HeapWalkCursor, ForeignCursorsAreRefusedUnread) {
    HANDLE h = k32::HeapCreate(0, 0, 0);
    HANDLE other = k32::HeapCreate(0, 0, 0);
    void* block = k32::HeapAlloc(h, 0, 24);
    auto* large = static_cast<char*>(k32::HeapAlloc(h, 0, 8000));  // from a segment
    void* foreign = k32::HeapAlloc(other, 0, 24);
    void* freed = k32::HeapAlloc(h, 0, 24);
    // Nothing more is allocated from this heap, so the address stays free while the table runs.
    k32::HeapFree(h, 0, freed);
    RTL_HEAP_WALK_ENTRY region{}, other_region{};
    // A zeroed entry starts a walk, and the first entry given back is a region, whose address the
    // rows then use.
    ASSERT_EQ(RtlWalkHeap(h, &region), STATUS_SUCCESS);
    ASSERT_EQ(RtlWalkHeap(other, &other_region), STATUS_SUCCESS);
    struct Row {
        const char* name;
        void* address;
        USHORT flags;
        NTSTATUS status;
    } rows[] = {
        {"its region", region.DataAddress, RTL_HEAP_SEGMENT, STATUS_SUCCESS},
        {"its live block", block, RTL_HEAP_BUSY, STATUS_SUCCESS},
        {"its freed block as a free one", freed, 0, STATUS_SUCCESS},
        {"its region without the region flag", region.DataAddress, 0, STATUS_INVALID_PARAMETER},
        {"its live block as a free one", block, 0, STATUS_INVALID_PARAMETER},
        {"the heap handle as a region", h, RTL_HEAP_SEGMENT, STATUS_INVALID_PARAMETER},
        {"its region as an uncommitted range", region.DataAddress, RTL_HEAP_UNCOMMITTED_RANGE,
         STATUS_INVALID_PARAMETER},
        {"another heap's region", other_region.DataAddress, RTL_HEAP_SEGMENT, STATUS_INVALID_PARAMETER},
        {"its large block", large, RTL_HEAP_BUSY, STATUS_SUCCESS},
        {"the interior of its large block", large + 16, RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
        {"its large block's header", large - 16, RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
        {"another heap's block", foreign, RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
        {"a freed block", freed, RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
        {"an interior pointer", static_cast<char*>(block) + 8, RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
        {"unmapped memory", reinterpret_cast<void*>(0x10), RTL_HEAP_BUSY, STATUS_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Built anew for each row, because a successful call overwrites the entry with the next
        // one of the walk.
        RTL_HEAP_WALK_ENTRY entry{};
        entry.DataAddress = r.address;
        entry.Flags = r.flags;
        EXPECT_EQ(RtlWalkHeap(h, &entry), r.status);
    }
    EXPECT_TRUE(k32::HeapDestroy(h));
    EXPECT_TRUE(k32::HeapDestroy(other));
}

}  // namespace
}  // namespace velmora::test
