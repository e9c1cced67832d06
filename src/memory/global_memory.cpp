// Global and local blocks: GlobalAlloc/LocalAlloc, their lock, unlock, size,
// flags, handle and free operations. The two families are one; they differ in
// the flags allocation accepts, the size a fixed request of 0 records, and
// whether unlocking a fixed block succeeds.
//
// Every look at the list or a record happens inside block_lock; heap calls for
// data stay outside it (GlobalHandle holds it across its validation, so the
// answer cannot go stale between the two looks).
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "memory/memory_internal.h"

namespace velmora::memory {

constinit CRITICAL_SECTION block_lock{nullptr, -1, 0, nullptr, nullptr, 0};
constinit block_record* block_list = nullptr;

block_record* find_block(const void* handle) {
    for (block_record* r = block_list; r != nullptr; r = r->next)
        if (r->handle == handle) return r;
    return nullptr;
}

bool is_heap_block(const void* p) {
    return p != nullptr && kernel32::HeapValidate(kernel32::GetProcessHeap(), 0, p);
}

namespace {

constexpr UINT GLOBAL_FLAGS = 0x2142;
constexpr UINT LOCAL_FLAGS = 0xF42;

HANDLE allocate(UINT flags, SIZE_T size, UINT accepted) {
    if ((flags & ~accepted) != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    base::heap_block owned(sizeof(block_record));
    auto* record = owned.as<block_record>();
    if (record == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    *record = block_record{nullptr, nullptr, nullptr, size, flags & KEPT_FLAGS, 0, (flags & GMEM_MOVEABLE) ? 1u : 0u};
    if (!record->moveable || size != 0) {
        const DWORD heap_flags = (flags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0;
        record->data = kernel32::HeapAlloc(kernel32::GetProcessHeap(), heap_flags, size == 0 ? 1 : size);
        if (record->data == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    }
    record->handle = record->moveable ? &record->handle : record->data;
    owned.release();  // the list owns it now
    block_guard guard;
    record->next = block_list;
    block_list = record;
    return record->handle;
}

// A found fixed block, or a plain heap block, unlocks as its family says.
BOOL unlock_fixed(family which) {
    if (which == family::global) return TRUE;
    return frame::fail_with(ERROR_NOT_LOCKED);
}

BOOL unlock(HANDLE memory, family which) {
    {
        block_guard guard;
        block_record* record = find_block(memory);
        if (record != nullptr && record->moveable) {
            if (record->lock_count == 0) return frame::fail_with(ERROR_NOT_LOCKED);
            if (--record->lock_count != 0) return TRUE;
            return frame::fail_with(ERROR_SUCCESS);
        }
        if (record != nullptr) return unlock_fixed(which);
    }
    if (is_heap_block(memory)) return unlock_fixed(which);
    return frame::fail_with(ERROR_INVALID_HANDLE);
}

// Takes the record of `memory` off the list; null when there is none.
block_record* unlink_block(HANDLE memory) {
    block_guard guard;
    for (block_record** link = &block_list; *link != nullptr; link = &(*link)->next) {
        block_record* record = *link;
        if (record->handle != memory) continue;
        *link = record->next;
        return record;
    }
    return nullptr;
}

HANDLE free_block(HANDLE memory) {
    if (memory == nullptr) return nullptr;
    const HANDLE heap = kernel32::GetProcessHeap();
    if (block_record* record = unlink_block(memory)) {
        if (record->data != nullptr) kernel32::HeapFree(heap, 0, record->data);
        kernel32::HeapFree(heap, 0, record);
        return nullptr;
    }
    if (is_heap_block(memory) && kernel32::HeapFree(heap, 0, memory)) return nullptr;
    return frame::fail_with(ERROR_INVALID_HANDLE, memory);
}

LPVOID lock(HANDLE memory) {
    if (memory == nullptr) return nullptr;
    {
        block_guard guard;
        if (block_record* record = find_block(memory)) {
            if (record->data == nullptr) return frame::fail_with(ERROR_DISCARDED);
            if (record->moveable && record->lock_count != MAX_LOCK_COUNT) ++record->lock_count;
            return record->data;
        }
    }
    if (is_heap_block(memory)) return memory;
    return frame::fail_with(ERROR_INVALID_HANDLE);
}

SIZE_T size_of(HANDLE memory) {
    {
        block_guard guard;
        if (const block_record* record = find_block(memory)) return record->size;
    }
    if (is_heap_block(memory)) {
        const SIZE_T size = kernel32::HeapSize(kernel32::GetProcessHeap(), 0, memory);
        if (size != ~SIZE_T{0}) return size;
    }
    return frame::fail_with(ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;
using namespace velmora::memory;

VELMORA_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    const bool fixed = (flags & GMEM_MOVEABLE) == 0;
    return allocate(flags, fixed && bytes == 0 ? 1 : bytes, GLOBAL_FLAGS);
}

VELMORA_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes, LOCAL_FLAGS); }

VELMORA_API LPVOID WINAPI GlobalLock(HGLOBAL memory) { return lock(memory); }
VELMORA_API LPVOID WINAPI LocalLock(HLOCAL memory) { return lock(memory); }

VELMORA_API BOOL WINAPI GlobalUnlock(HGLOBAL memory) { return unlock(memory, family::global); }
VELMORA_API BOOL WINAPI LocalUnlock(HLOCAL memory) { return unlock(memory, family::local); }

VELMORA_API SIZE_T WINAPI GlobalSize(HGLOBAL memory) { return size_of(memory); }
VELMORA_API SIZE_T WINAPI LocalSize(HLOCAL memory) { return size_of(memory); }

VELMORA_API UINT WINAPI GlobalFlags(HGLOBAL memory) {
    {
        block_guard guard;
        if (const block_record* record = find_block(memory)) {
            if (!record->moveable) return 0;
            return record->lock_count | record->flags | (record->data == nullptr ? GMEM_DISCARDED : 0);
        }
    }
    if (is_heap_block(memory)) return 0;
    return frame::fail_with(ERROR_INVALID_HANDLE, GMEM_INVALID_HANDLE);
}

VELMORA_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
    if (memory == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    block_guard guard;
    for (const block_record* r = block_list; r != nullptr; r = r->next)
        if (r->data == memory) return r->handle;
    if (is_heap_block(memory)) return const_cast<LPVOID>(memory);
    return frame::fail_with(ERROR_INVALID_HANDLE);
}

VELMORA_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory) { return free_block(memory); }
VELMORA_API HLOCAL WINAPI LocalFree(HLOCAL memory) { return free_block(memory); }
