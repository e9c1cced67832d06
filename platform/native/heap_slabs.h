// Small blocks of the stand-in's heaps, carved from size-class slabs.
//
// Slabs are fixed-size pieces of one reserved address range; each holds the
// slots of one size class for one heap, a bitmap of which slots are taken and
// the recorded size of each, which is also its state. A pointer is recognised
// by arithmetic alone: inside the carved range, in a slab of the right heap,
// on a slot boundary, its recorded size that of a live block. Nothing outside
// the slab headers is read to decide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types.h"
#include "base/records.h"
#include "platform/native/heap_segments.h"

// Hidden, so the heap's calls into its slabs stay direct inside the stand-in.
#pragma GCC visibility push(hidden)

namespace velmora::platform::slabs {

// Heap slots, numbered from 0 (the process heap).
constexpr std::size_t MAX_HEAPS = 1024;

// Slabs are this size and aligned to it.
constexpr std::uintptr_t SLAB_SIZE = std::uintptr_t{1} << 17;

// Requests up to this size are slab blocks; larger ones are not.
constexpr SIZE_T MAX_SLOT_SIZE = 4096;

// `heap` is the heap's slot number (0 for the process heap).
// A new live block of at least `size` bytes, zeroed when asked; null when
// no address space or memory is left.
void* allocate(std::uint32_t heap, SIZE_T size, bool zero);

// True when `p` lies in the slab range: then it is no other allocator's block.
bool in_range(const void* p);

// A live slab block as found by `find`.
struct slab_slot {
    void* slab;
    std::uint32_t index;
    std::uint32_t size_class;
    SIZE_T size;      // as requested
    SIZE_T capacity;  // the slot's size
    std::uint16_t* recorded;  // where its slab records its size
};

// True, filling `out`, when `p` is the start of a live block of `heap`.
bool find(std::uint32_t heap, const void* p, slab_slot* out);

// What a lookup of a pointer in the slabs found.
enum class slot_lookup { outside, not_live, live };

// Frees `p` when it is a live block of `heap`, giving its requested size;
// `outside` when `p` is no slab block, so some other allocator's.
slot_lookup free_block(std::uint32_t heap, void* p, SIZE_T* size);

// The requested size of `p` when it is a live block of `heap`.
slot_lookup size_of(std::uint32_t heap, const void* p, SIZE_T* size);

// Changes the recorded size of a found block (at most its capacity); false
// when another caller freed it meanwhile.
bool set_size(const slab_slot& slot, SIZE_T size);

// Makes a found block free; false when it already was (another caller freed it).
bool release(const slab_slot& slot);

// Frees every slab of a destroyed heap for reuse.
void release_heap(std::uint32_t heap);

// One step of a walk over the slabs of `heap`: for each slab a region entry,
// then its slots in address order, busy or free. `from_start`: the walk
// enters the slabs now, at their first region (numbered after the cursor's).
segments::walk_result walk(std::uint32_t heap, RTL_HEAP_WALK_ENTRY* entry, bool from_start);

// The slot size of the largest class that has a free slot in a slab of
// `heap`; 0 when there is none.
SIZE_T largest_free(std::uint32_t heap);

}  // namespace velmora::platform::slabs

#pragma GCC visibility pop
