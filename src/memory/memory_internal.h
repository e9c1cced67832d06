// The global and local block family's shared state: the block record, the
// list of records and the one lock over both.
#pragma once

#include "base/records.h"
#include "base/runtime.h"
#include "base/types.h"

namespace velmora::memory {

// One per block from GlobalAlloc/LocalAlloc or adopted by a modify
// re-allocation. A moveable block's handle is the address of its `handle`
// field, so the handle points into its record; a fixed block's is its data.
struct block_record {
    block_record* next;  // newest first
    void* handle;
    void* data;   // null while a moveable block has no data
    SIZE_T size;  // as last requested
    DWORD flags;  // the caller's flags kept: discardable, DDE-share
    BYTE lock_count;
    DWORD moveable;
};

enum class family { global, local };

inline constexpr UINT KEPT_FLAGS = 0x2100;
inline constexpr BYTE MAX_LOCK_COUNT = 255;

// The list and every record field are touched only inside this lock.
extern CRITICAL_SECTION block_lock;
extern block_record* block_list;

struct block_guard {
    block_guard() { kernel32::EnterCriticalSection(&block_lock); }
    ~block_guard() { kernel32::LeaveCriticalSection(&block_lock); }
    block_guard(const block_guard&) = delete;
    block_guard& operator=(const block_guard&) = delete;
};

// The record whose handle is `handle`, or null. Lock held.
block_record* find_block(const void* handle);

// A value the family does not know but the process heap does: every
// operation treats it as a plain heap block.
bool is_heap_block(const void* p);

// Makes a record moveable in place: its handle becomes its own field's address.
inline void make_moveable(block_record* record, UINT discardable) {
    record->moveable = 1;
    record->handle = &record->handle;
    record->flags |= discardable;
}

// HeapWalk's flags to the native walk's and back.
USHORT to_native_flags(WORD flags);
WORD from_native_flags(USHORT native);

}  // namespace velmora::memory
