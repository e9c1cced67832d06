// Heaps of the native layer: RtlAllocateHeap, RtlFreeHeap, RtlReAllocateHeap,
// RtlSizeHeap, RtlValidateHeap, RtlCreateHeap, RtlDestroyHeap, RtlGetProcessHeaps,
// RtlLockHeap, RtlUnlockHeap.
//
// Every heap owns its memory. A growable heap serves small blocks from its
// slabs (heap_slabs.cpp) and larger ones from its segments (heap_segments.cpp);
// a capped or executable heap serves every block from its segments, so its
// maximum bounds one reservation. Both recognise their own blocks from their
// own records before touching any memory: garbage, freed or unmapped
// pointers and blocks of another heap are answered without a dereference.
//
// Heap handles are the addresses of slots in a static table; a handle is
// checked by range and slot state alone. Slot 0, the process heap, is live
// from load, before any set-up runs.
#include "platform/native/heap.h"

#include <sched.h>

#include <atomic>
#include <new>
#include <cstdlib>
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "base/errors.h"
#include "base/teb.h"
#include "platform/native/futex.h"
#include "platform/native/heap_slabs.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

constexpr std::size_t MAX_HEAPS = slabs::MAX_HEAPS;
constexpr SIZE_T PAGE_SIZE = 4096;
// Requests above this fail at once: no reservation could meet them.
constexpr SIZE_T MAX_BLOCK_SIZE = SIZE_T{1} << 46;
constexpr SIZE_T NOT_A_BLOCK = ~SIZE_T{0};

struct heap_object {
    std::atomic<std::uint32_t> live;
    ULONG flags;
    bool uses_slabs;  // small blocks come from slabs (growable, not executable)
    segments::segment_space space;
    // RtlLockHeap's lock. While a thread holds it (depth > 0) the heap's
    // other calls take it too, so they wait for RtlUnlockHeap.
    RTL_CRITICAL_SECTION lock{nullptr, -1, 0, nullptr, nullptr, 0};
    std::atomic<std::uint32_t> lock_depth{0};
};

// The heap call each thread has in progress outside a heap lock, one slot a
// thread (reused after the thread ends). RtlLockHeap raises the lock depth,
// flushes every thread's writes (NtFlushProcessWriteBuffers, a process-wide
// barrier), then waits while any slot names its heap. A call names its heap,
// then reads the depth: either it sees the depth and takes the lock, or the
// locker sees the call and waits for it. So under the lock the heap stands
// still, and the common path pays two plain stores and no locked instruction.
struct alignas(64) call_slot {
    std::atomic<std::uint32_t> heap{0};   // slot number + 1 of the heap in use; 0: none
    std::atomic<std::uint32_t> owned{0};  // a live thread holds the slot
    call_slot* next = nullptr;
};
constinit std::atomic<call_slot*> call_slots{nullptr};
thread_local call_slot* my_slot = nullptr;

struct slot_release {
    ~slot_release() {
        if (my_slot != nullptr) my_slot->owned.store(0, std::memory_order_release);
    }
};

// The calling thread's slot: a free one, or a new one; null without memory.
[[gnu::noinline, gnu::cold]] call_slot* claim_slot() {
    thread_local slot_release release_at_exit;  // its destructor frees the slot
    (void)release_at_exit;
    for (call_slot* s = call_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        std::uint32_t expected = 0;
        if (s->owned.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return my_slot = s;
    }
    auto* s = static_cast<call_slot*>(std::aligned_alloc(alignof(call_slot), sizeof(call_slot)));
    if (s == nullptr) return nullptr;
    new (s) call_slot;
    s->owned.store(1, std::memory_order_relaxed);
    call_slot* head = call_slots.load(std::memory_order_relaxed);
    do {
        s->next = head;
    } while (!call_slots.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
    return my_slot = s;
}

// Holds a heap's lock across one call while some thread has the heap locked;
// otherwise counts the call in flight.
struct heap_use {
    explicit heap_use(heap_object* heap);
    ~heap_use() {
        if (locked) {
            RtlLeaveCriticalSection(&h->lock);
        } else {
            slot->heap.store(0, std::memory_order_release);
        }
    }
    heap_use(const heap_use&) = delete;
    heap_use& operator=(const heap_use&) = delete;
    heap_object* h;
    call_slot* slot = nullptr;
    bool locked = false;
};

constinit heap_object heaps[MAX_HEAPS] = {{.live = 1, .flags = HEAP_GROWABLE, .uses_slabs = true, .space = {}}};
constinit internal_lock heaps_lock;   // creation and destruction of heaps
constinit std::size_t next_slot = 1;  // next-fit cursor, so a freed slot is reused late

heap_object* to_heap(HANDLE handle) {
    if (handle == &heaps[0]) [[likely]] return &heaps[0];  // the process heap, live from load
    auto a = reinterpret_cast<std::uintptr_t>(handle);
    auto first = reinterpret_cast<std::uintptr_t>(&heaps[0]);
    if (a < first || a >= first + sizeof(heaps) || (a - first) % sizeof(heap_object) != 0) return nullptr;
    heap_object* h = reinterpret_cast<heap_object*>(a);
    return h->live.load(std::memory_order_acquire) ? h : nullptr;
}

std::uint32_t index_of(const heap_object* h) { return std::uint32_t(h - heaps); }

[[gnu::always_inline]] inline heap_use::heap_use(heap_object* heap) : h(heap) {
    call_slot* mine = my_slot != nullptr ? my_slot : claim_slot();
    if (mine != nullptr) [[likely]] {
        mine->heap.store(index_of(heap) + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);  // the locker's flush orders it at run time
        if (h->lock_depth.load(std::memory_order_relaxed) == 0) [[likely]] {
            slot = mine;
            return;
        }
        mine->heap.store(0, std::memory_order_relaxed);
    }
    RtlEnterCriticalSection(&h->lock);
    locked = true;
}

// Waits until no call of `h` outside its lock is in progress. Lock held.
void drain_calls(const heap_object* h) {
    NtFlushProcessWriteBuffers();
    const std::uint32_t named = index_of(h) + 1;
    for (const call_slot* s = call_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        for (int spins = 0; s->heap.load(std::memory_order_acquire) == named; ++spins) {
            if (spins < 200) {
                cpu_relax();
            } else {
                sched_yield();
            }
        }
    }
}


void fail_with(NTSTATUS status, DWORD error) {
    TEB* teb = NtCurrentTeb();
    teb->LastStatusValue = status;
    teb->LastErrorValue = error;
}

bool serialized(const heap_object* h, ULONG flags) { return ((h->flags | flags) & HEAP_NO_SERIALIZE) == 0; }

[[gnu::noinline]] void* allocate_segment_block(heap_object* h, ULONG flags, SIZE_T size, bool locked) {
    segments::space_guard guard(h->space, !locked && serialized(h, flags));
    return segments::allocate(h->space, size, (flags & HEAP_ZERO_MEMORY) != 0);
}

// A new block from the slabs or, when they cannot serve it, the segments.
// `locked`: the caller already holds the space's lock.
[[gnu::always_inline]] inline void* allocate_block(heap_object* h, ULONG flags, SIZE_T size, bool locked) {
    if (h->uses_slabs && size <= slabs::MAX_SLOT_SIZE) [[likely]] {
        if (void* p = slabs::allocate(index_of(h), size, (flags & HEAP_ZERO_MEMORY) != 0)) return p;
        // The slab range is used up: the segments serve instead.
    }
    return allocate_segment_block(h, flags, size, locked);
}

void* allocate(heap_object* h, ULONG flags, SIZE_T size) {
    if (size > MAX_BLOCK_SIZE || allocation_should_fail()) return nullptr;
    return allocate_block(h, flags, size, false);
}

// The requested size of a live block of `h`, or NOT_A_BLOCK.
SIZE_T live_size(heap_object* h, ULONG flags, const void* p) {
    SIZE_T size;
    switch (slabs::size_of(index_of(h), p, &size)) {
    case slabs::slot_lookup::live: return size;
    case slabs::slot_lookup::not_live: return NOT_A_BLOCK;
    case slabs::slot_lookup::outside: break;
    }
    segments::space_guard guard(h->space, serialized(h, flags));
    return segments::find(h->space, p, &size) ? size : NOT_A_BLOCK;
}

[[gnu::noinline]] bool free_segment_block(heap_object* h, ULONG flags, void* p) {
    SIZE_T size;
    segments::space_guard guard(h->space, serialized(h, flags));
    return segments::release(h->space, p, &size);
}

[[gnu::always_inline]] inline bool free_block(heap_object* h, ULONG flags, void* p) {
    SIZE_T size;
    switch (slabs::free_block(index_of(h), p, &size)) {
    case slabs::slot_lookup::live: return true;
    case slabs::slot_lookup::not_live: return false;
    case slabs::slot_lookup::outside: break;
    }
    return free_segment_block(h, flags, p);
}

// Re-allocates a slab block. It is copied before it is freed; should another
// thread free it meanwhile, only one of the two succeeds.
void* reallocate_slab_block(heap_object* h, ULONG flags, void* block, SIZE_T size) {
    slabs::slab_slot slot;
    if (!slabs::find(index_of(h), block, &slot)) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (size <= slot.capacity) {
        if (!slabs::set_size(slot, size)) {
            fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if ((flags & HEAP_ZERO_MEMORY) && size > slot.size)
            std::memset(static_cast<char*>(block) + slot.size, 0, size - slot.size);
        return block;
    }
    void* moved = (flags & HEAP_REALLOC_IN_PLACE_ONLY) ? nullptr : allocate_block(h, flags & ~HEAP_ZERO_MEMORY, size, false);
    if (moved == nullptr) {
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(moved, block, slot.size);
    if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<char*>(moved) + slot.size, 0, size - slot.size);
    if (!slabs::release(slot)) {
        // Freed by another thread meanwhile.
        free_block(h, flags, moved);
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return moved;
}

// Re-allocates a segment block: where it lies when there is room, else
// (unless only in place is allowed) moved, all under the space's lock so a
// racing free of the same block finds it either whole or gone.
void* reallocate_segment_block(heap_object* h, ULONG flags, void* block, SIZE_T size) {
    segments::space_guard guard(h->space, serialized(h, flags));
    SIZE_T old_size;
    switch (segments::resize(h->space, block, size, (flags & HEAP_ZERO_MEMORY) != 0, &old_size)) {
    case segments::resize_result::resized: return block;
    case segments::resize_result::not_a_block:
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    case segments::resize_result::no_room: break;
    }
    void* moved = (flags & HEAP_REALLOC_IN_PLACE_ONLY) ? nullptr : allocate_block(h, flags & ~HEAP_ZERO_MEMORY, size, true);
    if (moved == nullptr) {
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(moved, block, old_size);
    if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<char*>(moved) + old_size, 0, size - old_size);
    segments::release(h->space, block, &old_size);
    return moved;
}

// The process heap's first segment, so that it has a region from the start
// as every other heap does.
VELMORA_SETUP(SETUP_HEAP) void open_process_heap() {
    segments::space_guard guard(heaps[0].space, true);
    segments::open_first_segment(heaps[0].space, 0);
}

}  // namespace

HANDLE process_heap() { return &heaps[0]; }

bool is_heap(HANDLE heap) { return to_heap(heap) != nullptr; }

HANDLE create_heap(ULONG flags, SIZE_T initial, SIZE_T maximum) {
    if (maximum != 0) {
        if (maximum < initial) maximum = initial;
        maximum = maximum > SIZE_MAX - PAGE_SIZE ? SIZE_MAX & ~(PAGE_SIZE - 1) : (maximum + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    }
    const bool executable = (flags & HEAP_CREATE_ENABLE_EXECUTE) != 0;
    internal_lock_guard guard(heaps_lock);
    for (std::size_t n = 1; n < MAX_HEAPS; ++n) {
        std::size_t i = next_slot;
        next_slot = next_slot + 1 == MAX_HEAPS ? 1 : next_slot + 1;
        heap_object& h = heaps[i];
        if (h.live.load(std::memory_order_relaxed)) continue;
        if (!segments::open_space(h.space, initial, maximum, executable)) return nullptr;
        h.flags = flags | (maximum == 0 ? HEAP_GROWABLE : 0);
        h.uses_slabs = maximum == 0 && !executable;
        // A heap destroyed while locked must not hand its lock to the next one.
        h.lock = RTL_CRITICAL_SECTION{nullptr, -1, 0, nullptr, nullptr, 0};
        h.lock_depth.store(0, std::memory_order_relaxed);
        h.live.store(1, std::memory_order_release);
        return &h;
    }
    return nullptr;
}

bool destroy_heap(HANDLE heap) {
    heap_object* h = to_heap(heap);
    if (h == nullptr || h == &heaps[0]) return false;
    {
        internal_lock_guard guard(heaps_lock);
        std::uint32_t expected = 1;
        if (!h->live.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return false;
    }
    slabs::release_heap(index_of(h));
    segments::space_guard guard(h->space, true);
    segments::close_space(h->space);
    return true;
}

bool heap_parts_of(HANDLE heap, heap_parts* out) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return false;
    *out = heap_parts{index_of(h), &h->space, h->flags, h->uses_slabs};
    return true;
}

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API BOOLEAN NTAPI RtlLockHeap(PVOID heap) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return 0;
    RtlEnterCriticalSection(&h->lock);
    h->lock_depth.fetch_add(1, std::memory_order_seq_cst);
    drain_calls(h);
    return 1;
}

NTDLL_API BOOLEAN NTAPI RtlUnlockHeap(PVOID heap) {
    heap_object* h = to_heap(heap);
    if (h == nullptr || !RtlIsCriticalSectionLockedByThread(&h->lock)) return 0;
    h->lock_depth.fetch_sub(1, std::memory_order_acq_rel);
    RtlLeaveCriticalSection(&h->lock);
    return 1;
}

NTDLL_API PVOID NTAPI RtlAllocateHeap(PVOID heap, ULONG flags, SIZE_T size) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return nullptr;
    heap_use use(h);
    return allocate(h, flags, size);
}

NTDLL_API BOOLEAN NTAPI RtlFreeHeap(PVOID heap, ULONG flags, PVOID block) {
    if (block == nullptr) return 1;
    heap_object* h = to_heap(heap);
    if (h == nullptr) {
        fail_with(STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE);
        return 0;
    }
    heap_use use(h);
    if (!free_block(h, flags, block)) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

NTDLL_API PVOID NTAPI RtlReAllocateHeap(PVOID heap, ULONG flags, PVOID block, SIZE_T size) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) {
        fail_with(STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (block == nullptr) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    heap_use use(h);
    if (size > MAX_BLOCK_SIZE || allocation_should_fail()) {
        if (live_size(h, flags, block) != NOT_A_BLOCK) {
            fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        } else {
            fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        }
        return nullptr;
    }
    if (slabs::in_range(block)) return reallocate_slab_block(h, flags, block, size);
    return reallocate_segment_block(h, flags, block, size);
}

NTDLL_API SIZE_T NTAPI RtlSizeHeap(PVOID heap, ULONG flags, const void* block) {
    heap_object* h = to_heap(heap);
    if (h == nullptr || block == nullptr) return NOT_A_BLOCK;
    heap_use use(h);
    return live_size(h, flags, block);
}

NTDLL_API BOOLEAN NTAPI RtlValidateHeap(PVOID heap, ULONG flags, const void* block) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return 0;
    heap_use use(h);
    if (block != nullptr) return live_size(h, flags, block) != NOT_A_BLOCK ? 1 : 0;
    // The whole heap: slab records are checked by construction; segments by their headers.
    segments::space_guard guard(h->space, serialized(h, flags));
    return segments::check(h->space) ? 1 : 0;
}

NTDLL_API PVOID NTAPI RtlCreateHeap(ULONG flags, PVOID base, SIZE_T reserve_size, SIZE_T commit_size, PVOID lock,
                                    PVOID parameters) {
    // Heaps laid over caller-provided memory are not supported.
    if (base != nullptr) return nullptr;
    SIZE_T maximum = (flags & HEAP_GROWABLE) ? 0 : reserve_size;
    return create_heap(flags, commit_size, maximum);
}

NTDLL_API PVOID NTAPI RtlDestroyHeap(PVOID heap) { return destroy_heap(heap) ? nullptr : heap; }

NTDLL_API ULONG NTAPI RtlGetProcessHeaps(ULONG count, PVOID* out) {
    internal_lock_guard guard(heaps_lock);
    ULONG total = 0;
    for (heap_object& h : heaps) {
        if (!h.live.load(std::memory_order_relaxed)) continue;
        if (total < count) out[total] = &h;
        ++total;
    }
    return total;
}
