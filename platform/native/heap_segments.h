// Blocks of the stand-in's heaps carved from segments of their own: every
// block of a capped or executable heap, and a growable heap's blocks too large
// for its slabs.
//
// A segment is one reservation (mmap, inaccessible) committed from its start
// as it fills. It starts with its record and a bitmap with one bit per 16-byte
// granule, set where a block's header starts; the blocks follow and tile the
// committed part exactly. A pointer is a block of the heap only if it lies in
// one of the heap's segments and its header's bit is set, so a lookup reads no
// memory outside the heap's own records and headers and is exact for interior
// and foreign pointers. Each header carries a signature over its fields and
// its address: a header the caller overwrote is refused, never followed.
//
// Free blocks are coalesced at once and kept in size bins; growing a block in
// place takes the free block after it, or commits more of its segment when it
// is the last one.
//
// The caller holds the space's lock around every call (space_guard), unless
// the heap or the call was made with HEAP_NO_SERIALIZE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/records.h"
#include "base/types.h"
#include "platform/native/futex.h"

#pragma GCC visibility push(hidden)

namespace velmora::platform::segments {

struct segment;
struct block_header;

constexpr unsigned BINS = 64;

// Zero-initialised, a growable space without segments yet; its first comes
// with open_first_segment or the first block that needs one.
struct segment_space {
    internal_lock lock;
    bool executable;
    SIZE_T maximum;       // 0: growable; else the reservation of its one segment
    segment* first;       // newest first
    std::uint64_t filled; // bit b: bins[b] is not empty
    block_header* bins[BINS];
};

struct space_guard {
    space_guard(segment_space& s, bool serialize) : space(serialize ? &s : nullptr) {
        if (space != nullptr) space->lock.lock();
    }
    ~space_guard() {
        if (space != nullptr) space->lock.unlock();
    }
    space_guard(const space_guard&) = delete;
    space_guard& operator=(const space_guard&) = delete;
    segment_space* space;
};

// Sets up a space with its first segment, `initial` bytes committed (false
// when the address space is not there). A capped space's one segment is
// `maximum` bytes, page-rounded and at least `initial`.
bool open_space(segment_space& s, SIZE_T initial, SIZE_T maximum, bool executable);

// Gives a growable space that has none its first segment (the process heap's,
// whose space is valid from load).
bool open_first_segment(segment_space& s, SIZE_T initial);

// Unmaps every segment, leaving the space without segments.
void close_space(segment_space& s);

// A new block of `size` bytes, zeroed when asked; null when it does not fit.
void* allocate(segment_space& s, SIZE_T size, bool zero);

// True, giving its requested size, when `p` is a live block of the space.
bool find(const segment_space& s, const void* p, SIZE_T* size);

// True when `p` lies in one of the space's segments.
bool contains(const segment_space& s, const void* p);

// Frees a live block, giving its requested size; false when `p` is none.
bool release(segment_space& s, void* p, SIZE_T* size);

enum class resize_result { resized, no_room, not_a_block };

// Gives a live block a new size where it lies, zeroing what it gains when
// asked; `old_size` receives the size it had. Changes nothing unless resized.
resize_result resize(segment_space& s, void* p, SIZE_T size, bool zero, SIZE_T* old_size);

// True when every segment's blocks are consistent: signatures, start bits,
// neighbour sizes, coalesced free blocks and the bins.
bool check(const segment_space& s);

// The usable size of the largest free block (committed, and coalesced).
SIZE_T largest_free(const segment_space& s);

// Gives the pages inside free blocks back to the system (they read as zeroes
// when used again).
void give_back_free_pages(segment_space& s);

// One step of a walk over the space's segments: for each a region entry,
// its blocks in address order, then its uncommitted range if any.
enum class walk_result {
    entry,    // *entry is the next entry
    end,      // the cursor was the space's last entry (or, for a null cursor, it has none)
    foreign,  // the cursor lies in none of its segments
    invalid,  // the cursor lies in a segment but is no entry of it
};
walk_result walk(const segment_space& s, RTL_HEAP_WALK_ENTRY* entry);

}  // namespace velmora::platform::segments

#pragma GCC visibility pop
