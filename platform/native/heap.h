// The stand-in's heaps: the process heap, private heaps, and the allocation
// failure injection of the control API.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/types.h"
#include "platform/native/heap_segments.h"

namespace velmora::platform {

// The process heap, live from load and given its first segment at
// VELMORA_SETUP(SETUP_HEAP); the process block's ProcessHeap holds the same value.
HANDLE process_heap();

// Creates a private heap. `maximum` 0 makes it growable; otherwise the heap
// is one reservation of `maximum` bytes (rounded up to a page, and never less
// than `initial`) holding its blocks and their records. `initial` bytes are
// committed at once. Null when no heap slot or address space is left.
HANDLE create_heap(ULONG flags, SIZE_T initial, SIZE_T maximum);

// Destroys a private heap and frees every block still in it. The process heap
// and values that are not live heaps are refused (false).
bool destroy_heap(HANDLE heap);

// True when `heap` is the process heap or a live private heap.
bool is_heap(HANDLE heap);

// What the walk and the information classes look at.
struct [[gnu::visibility("hidden")]] heap_parts {
    std::uint32_t index;              // the heap's slot, as its slabs know it
    segments::segment_space* space;   // under its lock, see heap_segments.h
    ULONG flags;
    bool uses_slabs;
};

// False when `heap` is not a heap.
[[gnu::visibility("hidden")]] bool heap_parts_of(HANDLE heap, heap_parts* out);

// Failure injection (heap_control.cpp). The generation is odd while
// injection is armed, so the check costs one load while it is not.
[[gnu::visibility("hidden")]] extern std::atomic<std::uint64_t> allocation_failure_generation;
[[gnu::visibility("hidden")]] bool armed_allocation_should_fail();

// True when the allocation or re-allocation being made now must fail.
inline bool allocation_should_fail() {
    return (allocation_failure_generation.load(std::memory_order_acquire) & 1) != 0 &&
           armed_allocation_should_fail();
}

// Turns failure injection off (part of resetting the host).
void reset_allocation_failures();

}  // namespace velmora::platform
