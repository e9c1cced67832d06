// Heap32First and Heap32Next: one block of a heap of this process per call.
// No cursor is kept: each call locks the heap and walks it from its start to
// the entry the caller holds, so walking a whole heap costs quadratic time.
#include <velmora/memory.h>

#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/toolhelp_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

struct heap_lock {
    PVOID heap;
    bool held;
    explicit heap_lock(PVOID locked) : heap(locked), held(RtlLockHeap(locked) != FALSE) {}
    ~heap_lock() {
        if (held) RtlUnlockHeap(heap);
    }
    heap_lock(const heap_lock&) = delete;
    heap_lock& operator=(const heap_lock&) = delete;
};

// Whether the heap is one of this process's; false with the last error set.
bool heap_of_this_process(DWORD process_id, ULONG_PTR heap_id) {
    if (process_id != 0 && process_id != kernel32::GetCurrentProcessId())
        return frame::fail_with(ERROR_PARTIAL_COPY);
    heap_list list;
    if (!gather_heaps(&list)) return false;
    for (ULONG i = 0; i < list.count; ++i) {
        if (reinterpret_cast<ULONG_PTR>(list.heaps[i]) == heap_id) return true;
    }
    return frame::fail_with(ERROR_NO_MORE_FILES);
}

// The next block (busy or free) of the walk; false at its end.
bool next_block(HANDLE heap, PROCESS_HEAP_ENTRY* walk) {
    while (HeapWalk(heap, walk)) {
        if ((walk->wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) == 0) return true;
    }
    return false;
}

DWORD block_kind(const PROCESS_HEAP_ENTRY& walk) {
    return (walk.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 ? LF32_FIXED : LF32_FREE;
}

void fill_heap_entry(const PROCESS_HEAP_ENTRY& walk, ULONG_PTR heap_id, LPHEAPENTRY32 entry) {
    const DWORD kind = block_kind(walk);
    entry->hHandle = kind == LF32_FIXED ? static_cast<HANDLE>(walk.lpData) : nullptr;
    entry->dwAddress = reinterpret_cast<ULONG_PTR>(walk.lpData);
    entry->dwBlockSize = walk.cbData;
    entry->dwFlags = kind;
    entry->dwLockCount = 0;
    entry->dwResvd = 0;
    entry->th32ProcessID = kernel32::GetCurrentProcessId();
    entry->th32HeapID = heap_id;
}

BOOL heap_step(LPHEAPENTRY32 entry, DWORD process_id, ULONG_PTR heap_id, bool first) {
    if (!heap_of_this_process(process_id, heap_id)) return FALSE;
    const auto heap = reinterpret_cast<HANDLE>(heap_id);
    heap_lock lock(heap);
    if (!lock.held) return frame::fail_with(ERROR_NO_MORE_FILES);
    PROCESS_HEAP_ENTRY walk{};
    if (!first) {
        // Find the caller's block: same address, size and kind, else the heap changed.
        for (;;) {
            if (!next_block(heap, &walk)) return frame::fail_with(ERROR_INVALID_DATA);
            if (reinterpret_cast<ULONG_PTR>(walk.lpData) != entry->dwAddress) continue;
            if (walk.cbData != entry->dwBlockSize || block_kind(walk) != entry->dwFlags)
                return frame::fail_with(ERROR_INVALID_DATA);
            break;
        }
    }
    if (!next_block(heap, &walk)) return frame::fail_with(ERROR_NO_MORE_FILES);
    fill_heap_entry(walk, heap_id, entry);
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI Heap32First(LPHEAPENTRY32 entry, DWORD process_id, ULONG_PTR heap_id) {
    if (entry == nullptr || entry->dwSize < sizeof(HEAPENTRY32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return heap_step(entry, process_id, heap_id, true);
}

VELMORA_API BOOL WINAPI Heap32Next(LPHEAPENTRY32 entry) {
    if (entry == nullptr || entry->dwSize < sizeof(HEAPENTRY32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return heap_step(entry, entry->th32ProcessID, entry->th32HeapID, false);
}
