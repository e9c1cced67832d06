// Walking a heap: RtlWalkHeap.
//
// A walk gives the heap's segments (heap_segments.h), then its slabs
// (heap_slabs.h): for each a region entry, its blocks busy and free in
// address order, and a segment's uncommitted range. Each step starts from the
// cursor, the entry the step before gave; a cursor that is no entry of the
// heap (a block since freed counts as none) is refused after a lookup in the
// heap's own records, never read. The caller's entry changes only on success.
#include "base/native.h"
#include "base/status.h"
#include "platform/native/heap.h"
#include "platform/native/heap_slabs.h"

NTDLL_API NTSTATUS NTAPI RtlWalkHeap(PVOID heap, PRTL_HEAP_WALK_ENTRY entry) {
    using namespace velmora::platform;
    using segments::walk_result;
    if (entry == nullptr) return STATUS_INVALID_PARAMETER;
    heap_parts parts;
    if (!heap_parts_of(heap, &parts)) return STATUS_INVALID_PARAMETER;
    RTL_HEAP_WALK_ENTRY next = *entry;
    walk_result result;
    {
        segments::space_guard guard(*parts.space, (parts.flags & HEAP_NO_SERIALIZE) == 0);
        result = segments::walk(*parts.space, &next);
    }
    if (parts.uses_slabs && (result == walk_result::foreign || result == walk_result::end))
        result = slabs::walk(parts.index, &next, result == walk_result::end);
    switch (result) {
    case walk_result::entry: *entry = next; return STATUS_SUCCESS;
    case walk_result::end: return STATUS_NO_MORE_ENTRIES;
    case walk_result::foreign:
    case walk_result::invalid: break;
    }
    return STATUS_INVALID_PARAMETER;
}
