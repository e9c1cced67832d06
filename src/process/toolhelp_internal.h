// What the toolhelp snapshot's creator and its enumerators share: the layout of
// the snapshot mapping, the view of it, and the checked step of a cursor.
//
// A snapshot is a writable mapping that any holder of the handle (or of any
// section handle at all) can change, so nothing in it is trusted: every entry
// is checked to lie inside the view before it is read, in 64-bit arithmetic
// that no count, offset or cursor can overflow.
#pragma once

#include <cstddef>

#include <velmora/process.h>

#include "base/heap_block.h"
#include "base/native.h"
#include "base/types.h"

namespace velmora::process {

// The header at byte 0; entry offsets count from its end. Data area order:
// heap handles (8 bytes each, at offset 0), module entries, process entries,
// thread entries.
struct snapshot_header {
    ULONG process_count;
    ULONG process_cursor;
    ULONG process_offset;
    ULONG thread_count;
    ULONG thread_cursor;
    ULONG thread_offset;
    ULONG module_count;
    ULONG module_cursor;
    ULONG module_offset;
    ULONG owner_process_id;
    ULONG heap_count;
    ULONG heap_cursor;
};
static_assert(sizeof(snapshot_header) == 48 && offsetof(snapshot_header, thread_count) == 12 &&
              offsetof(snapshot_header, module_count) == 24 && offsetof(snapshot_header, owner_process_id) == 36 &&
              offsetof(snapshot_header, heap_count) == 40);

inline constexpr SIZE_T HEAP_LIST_ENTRY_BYTES = 8;

// One list of the snapshot: where its count, cursor and offset live in the
// header, and the size of its entries.
struct snapshot_list {
    std::size_t count;   // offsetof the count in snapshot_header
    std::size_t cursor;  // offsetof the cursor
    std::size_t offset;  // offsetof the entries' offset; SIZE_MAX: always 0 (the heap list)
    SIZE_T entry_bytes;
};

inline constexpr snapshot_list PROCESS_LIST{offsetof(snapshot_header, process_count),
                                            offsetof(snapshot_header, process_cursor),
                                            offsetof(snapshot_header, process_offset), sizeof(PROCESSENTRY32W)};
inline constexpr snapshot_list THREAD_LIST{offsetof(snapshot_header, thread_count),
                                           offsetof(snapshot_header, thread_cursor),
                                           offsetof(snapshot_header, thread_offset), sizeof(THREADENTRY32)};
inline constexpr snapshot_list MODULE_LIST{offsetof(snapshot_header, module_count),
                                           offsetof(snapshot_header, module_cursor),
                                           offsetof(snapshot_header, module_offset), sizeof(MODULEENTRY32W)};
inline constexpr snapshot_list HEAP_LIST{offsetof(snapshot_header, heap_count),
                                         offsetof(snapshot_header, heap_cursor), ~std::size_t{0},
                                         HEAP_LIST_ENTRY_BYTES};

// Takes the next entry of `list` from the snapshot into `entry` (entry_bytes
// bytes) and advances the shared cursor with one compare-and-exchange, so
// concurrent callers never get one entry twice nor skip one; `first` restarts
// the list. On failure FALSE with the last error: the mapping's status
// translated, ERROR_NO_MORE_FILES at the end, ERROR_INVALID_DATA for a header
// or entry outside the view. *taken, when given, gets the entry's index and
// the owner process id.
struct snapshot_taken {
    ULONG index;
    DWORD owner;
};
BOOL take_snapshot_entry(HANDLE snapshot, const snapshot_list& list, bool first, void* entry,
                         snapshot_taken* taken = nullptr);

// Whether an entry of `bytes` at `offset` past the header, index `index`, lies
// inside a view of `view_bytes` bytes.
bool entry_inside(SIZE_T view_bytes, ULONG offset, ULONG index, SIZE_T bytes);

// The process's loader lock, held while the module list is read.
struct loader_lock_guard {
    loader_lock_guard() { RtlEnterCriticalSection(NtCurrentPeb()->LoaderLock); }
    ~loader_lock_guard() { RtlLeaveCriticalSection(NtCurrentPeb()->LoaderLock); }
    loader_lock_guard(const loader_lock_guard&) = delete;
    loader_lock_guard& operator=(const loader_lock_guard&) = delete;
};

// The process's heaps, in a local array while they fit, else in a heap block.
inline constexpr ULONG LOCAL_HEAPS = 32;
struct heap_list {
    PVOID local[LOCAL_HEAPS];
    base::heap_block block;
    PVOID* heaps = local;
    ULONG count = 0;
};

// RtlGetProcessHeaps until the array holds them all; false (last error 8)
// when there are too many or the array cannot be had.
bool gather_heaps(heap_list* list);

// The system's process list (class 5) in `list`, a process-heap block that
// starts at `first_bytes` and doubles while the list does not fit, up to
// 0x3FFFFFFF bytes; false with the last error set (8 beyond that size or when
// the block cannot be had).
bool read_process_list(base::heap_block* list, ULONG first_bytes);

}  // namespace velmora::process
