// The stand-in's heaps: the process heap, private heaps, and the allocation
// failure injection of the control API.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace velmora::platform {

// The process heap, created at VELMORA_SETUP(SETUP_HEAP); the process block's
// ProcessHeap holds the same value.
HANDLE process_heap();

// Creates a private heap. `maximum` 0 makes it growable; otherwise the live
// blocks of the heap may total at most `maximum` bytes (rounded up to a page,
// and never less than `initial`). Null when no heap slot is left.
HANDLE create_heap(ULONG flags, SIZE_T initial, SIZE_T maximum);

// Destroys a private heap and frees every block still in it. The process heap
// and values that are not live heaps are refused (false).
bool destroy_heap(HANDLE heap);

// True when `heap` is the process heap or a live private heap.
bool is_heap(HANDLE heap);

// A live block, for walking a heap.
struct heap_block {
    void* address;
    SIZE_T size;  // as requested
};

// The live block of `heap` at the lowest address above `after` (null: the
// first one); false when there is none or `heap` is not a heap.
bool next_heap_block(HANDLE heap, const void* after, heap_block* out);

struct heap_summary_record {
    SIZE_T blocks;   // live blocks
    SIZE_T bytes;    // their requested sizes, summed
    SIZE_T maximum;  // 0 for a growable heap
    ULONG flags;
    void* lowest;    // the live blocks at the lowest and highest addresses (null: none)
    void* highest;
};

bool heap_summary(HANDLE heap, heap_summary_record* out);

// Failure injection (heap_control.cpp): true when the allocation or
// re-allocation being made now must fail.
[[gnu::visibility("hidden")]] bool allocation_should_fail();

// Turns failure injection off (part of resetting the host).
void reset_allocation_failures();

}  // namespace velmora::platform
