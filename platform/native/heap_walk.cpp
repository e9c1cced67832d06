// Walking a heap: RtlWalkHeap.
//
// A walk gives one region entry for the heap itself, then every live block
// in address order. Each step looks up the block after the previous entry's
// address. The cursor must be an entry of that heap: the region entry or a
// live block (so, without the heap's lock, a walk whose current block is freed
// ends with STATUS_INVALID_PARAMETER); it is checked by lookup, never read.
#include "base/native.h"
#include "base/status.h"
#include "platform/native/heap.h"

namespace {

constexpr UCHAR BLOCK_OVERHEAD = 16;

void fill_block(PRTL_HEAP_WALK_ENTRY entry, const velmora::platform::heap_block& block) {
    *entry = RTL_HEAP_WALK_ENTRY{};
    entry->DataAddress = block.address;
    entry->DataSize = block.size;
    entry->OverheadBytes = BLOCK_OVERHEAD;
    entry->Flags = RTL_HEAP_BUSY;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlWalkHeap(PVOID heap, PRTL_HEAP_WALK_ENTRY entry) {
    using namespace velmora::platform;
    if (entry == nullptr) return STATUS_INVALID_PARAMETER;
    heap_summary_record summary;
    if (!heap_summary(heap, &summary)) return STATUS_INVALID_PARAMETER;
    heap_block block;
    if (entry->DataAddress == nullptr) {
        // The region: the heap as a whole, its blocks' bytes committed.
        *entry = RTL_HEAP_WALK_ENTRY{};
        entry->DataAddress = heap;
        entry->DataSize = summary.bytes;
        entry->Flags = RTL_HEAP_SEGMENT;
        entry->Segment.CommittedSize = summary.bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(summary.bytes);
        if (summary.maximum > summary.bytes) {
            SIZE_T rest = summary.maximum - summary.bytes;
            entry->Segment.UnCommittedSize = rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(rest);
        }
        entry->Segment.FirstEntry = summary.lowest;
        entry->Segment.LastEntry = summary.highest;
        return STATUS_SUCCESS;
    }
    const bool region = (entry->Flags & RTL_HEAP_SEGMENT) != 0;
    if (region ? entry->DataAddress != heap : !RtlValidateHeap(heap, 0, entry->DataAddress))
        return STATUS_INVALID_PARAMETER;
    const void* after = region ? nullptr : entry->DataAddress;
    if (!next_heap_block(heap, after, &block)) return STATUS_NO_MORE_ENTRIES;
    fill_block(entry, block);
    return STATUS_SUCCESS;
}
