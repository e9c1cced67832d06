// How HeapWalk's entry kinds map to the native walk's flags, both ways.
#include <gtest/gtest.h>

#include "memory/memory.h"
#include "memory/memory_internal.h"

namespace velmora::test {
namespace {

// Checks the two flag conversions against one table per direction, since they are not exact
// inverses. Busy and region together become both native bits, but on the way back busy wins over
// segment, and segment wins over uncommitted range.
TEST(HeapWalkFlags, MapBothWays) {
    struct Row {
        WORD flags;
        USHORT native;
    } to_native[] = {
        {0, 0},
        {PROCESS_HEAP_ENTRY_BUSY, RTL_HEAP_BUSY},
        {PROCESS_HEAP_REGION, RTL_HEAP_SEGMENT},
        {PROCESS_HEAP_UNCOMMITTED_RANGE, RTL_HEAP_UNCOMMITTED_RANGE},
        {PROCESS_HEAP_ENTRY_BUSY | PROCESS_HEAP_REGION, RTL_HEAP_BUSY | RTL_HEAP_SEGMENT},
        {0x8, 0},
    };
    // A bit without a counterpart, such as 0x8 here or 0x4 in the other table, is dropped and
    // gives 0.
    for (const Row& r : to_native) EXPECT_EQ(memory::to_native_flags(r.flags), r.native) << r.flags;
    struct Back {
        USHORT native;
        WORD flags;
    } back[] = {
        {0, 0},
        {RTL_HEAP_BUSY, PROCESS_HEAP_ENTRY_BUSY},
        {RTL_HEAP_SEGMENT, PROCESS_HEAP_REGION},
        {RTL_HEAP_UNCOMMITTED_RANGE, PROCESS_HEAP_UNCOMMITTED_RANGE},
        {RTL_HEAP_BUSY | RTL_HEAP_SEGMENT, PROCESS_HEAP_ENTRY_BUSY},
        {RTL_HEAP_SEGMENT | RTL_HEAP_UNCOMMITTED_RANGE, PROCESS_HEAP_REGION},
        {0x4, 0},
    };
    for (const Back& b : back) EXPECT_EQ(memory::from_native_flags(b.native), b.flags) << b.native;
}

}  // namespace
}  // namespace velmora::test
