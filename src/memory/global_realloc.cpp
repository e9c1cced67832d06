// Re-allocation of global and local blocks: GlobalReAlloc, LocalReAlloc.
//
// One routine, under block_lock from the lookup to the last record change and
// across its heap calls, so no other thread sees a record half changed. The
// decision order: lookup, modify, refused flags, the in-place rule, size-0
// discard, the heap call. Without the moveable bit a fixed or locked block may
// only change size where it lies: that keeps a pointer the caller holds valid.
#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "memory/memory_internal.h"

namespace velmora::memory {
namespace {

// A plain heap block joins the list as a moveable block that keeps its data.
HANDLE adopt(HANDLE heap, HANDLE memory, UINT discardable) {
    const SIZE_T size = kernel32::HeapSize(heap, 0, memory);
    if (size == ~SIZE_T{0}) return frame::fail_with(ERROR_INVALID_HANDLE);
    auto* record = static_cast<block_record*>(kernel32::HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(block_record)));
    if (record == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    record->data = memory;
    record->size = size;
    record->next = block_list;
    block_list = record;
    make_moveable(record, discardable);
    return record->handle;
}

HANDLE modify(HANDLE heap, HANDLE memory, block_record* record, UINT flags, family which) {
    const UINT discardable = flags & GMEM_DISCARDABLE;
    if (which == family::local || (flags & GMEM_MOVEABLE) == 0) {
        if (record != nullptr && record->moveable) record->flags |= discardable;
        return memory;
    }
    if (record == nullptr) return adopt(heap, memory, discardable);
    if (record->moveable) {
        record->flags |= discardable;
        return memory;
    }
    make_moveable(record, discardable);
    return record->handle;
}

HANDLE reallocate(HANDLE memory, SIZE_T size, UINT flags, family which) {
    const HANDLE heap = kernel32::GetProcessHeap();
    block_guard guard;
    block_record* record = find_block(memory);
    if (record == nullptr && !is_heap_block(memory)) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (flags & GMEM_MODIFY) return modify(heap, memory, record, flags, which);
    if (flags & GMEM_DISCARDABLE) return frame::fail_with(ERROR_INVALID_PARAMETER);

    const bool moveable_asked = (flags & GMEM_MOVEABLE) != 0;
    const bool free_to_move = record != nullptr && record->moveable && record->lock_count == 0;
    DWORD heap_flags = (flags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0;
    if (!moveable_asked && !free_to_move) heap_flags |= HEAP_REALLOC_IN_PLACE_ONLY;

    if (size == 0 && record != nullptr && record->moveable) {
        if (!moveable_asked || record->lock_count != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
        if (record->data != nullptr) kernel32::HeapFree(heap, 0, record->data);
        record->data = nullptr;
        record->size = 0;
        return memory;
    }

    void* data;
    if (record == nullptr) {
        data = kernel32::HeapReAlloc(heap, heap_flags, memory, size);
    } else if (record->data == nullptr) {
        data = kernel32::HeapAlloc(heap, heap_flags, size);
    } else {
        data = kernel32::HeapReAlloc(heap, heap_flags, record->data, size);
    }
    if (data == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    if (record == nullptr) return data;
    record->data = data;
    record->size = size;
    if (!record->moveable) record->handle = data;
    return record->handle;
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora::memory;

VELMORA_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    return reallocate(memory, bytes, flags, family::global);
}

VELMORA_API HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
    return reallocate(memory, bytes, flags, family::local);
}
