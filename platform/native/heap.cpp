// Heaps of the native layer: RtlAllocateHeap, RtlFreeHeap, RtlReAllocateHeap,
// RtlSizeHeap, RtlValidateHeap, RtlCreateHeap, RtlDestroyHeap, RtlGetProcessHeaps.
//
// Small blocks come from the heap's slabs (heap_slabs.cpp), which recognise
// their own blocks by address arithmetic. Larger ones come from malloc, and
// every live one is recorded in a registry keyed by its address, with its
// heap and requested size. Either way free, size, validate and re-allocate
// look the pointer up before touching any memory: garbage, freed or unmapped
// pointers and blocks of another heap are answered without a dereference. The
// registry is split into shards, each an open-addressing table under its own
// lock, so threads allocating at once rarely meet.
//
// Heap handles are the addresses of slots in a static table; a handle is
// checked by range and slot state alone. Slot 0, the process heap, is live
// from load, before any set-up runs.
#include "platform/native/heap.h"

#include <malloc.h>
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

namespace velmora::platform {
namespace {

constexpr std::size_t MAX_HEAPS = slabs::MAX_HEAPS;
constexpr SIZE_T PAGE_SIZE = 4096;
// Requests above this fail at once: no allocator could meet them, and a
// sanitizer's malloc would abort on them instead of returning null.
constexpr SIZE_T MAX_BLOCK_SIZE = SIZE_T{1} << 46;
constexpr SIZE_T NOT_A_BLOCK = ~SIZE_T{0};

struct heap_object {
    std::atomic<std::uint32_t> live;
    ULONG flags;
    SIZE_T maximum;                  // 0: growable; else the cap on `committed`
    std::atomic<SIZE_T> committed;   // bytes charged for the live blocks of a capped heap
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
struct alignas(64) CallSlot {
    std::atomic<std::uint32_t> heap{0};   // slot number + 1 of the heap in use; 0: none
    std::atomic<std::uint32_t> owned{0};  // a live thread holds the slot
    CallSlot* next = nullptr;
};
constinit std::atomic<CallSlot*> call_slots{nullptr};
thread_local CallSlot* my_slot = nullptr;

struct slot_release {
    ~slot_release() {
        if (my_slot != nullptr) my_slot->owned.store(0, std::memory_order_release);
    }
};

// The calling thread's slot: a free one, or a new one; null without memory.
[[gnu::noinline, gnu::cold]] CallSlot* claim_slot() {
    thread_local slot_release release_at_exit;  // its destructor frees the slot
    (void)release_at_exit;
    for (CallSlot* s = call_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        std::uint32_t expected = 0;
        if (s->owned.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return my_slot = s;
    }
    auto* s = static_cast<CallSlot*>(std::aligned_alloc(alignof(CallSlot), sizeof(CallSlot)));
    if (s == nullptr) return nullptr;
    new (s) CallSlot;
    s->owned.store(1, std::memory_order_relaxed);
    CallSlot* head = call_slots.load(std::memory_order_relaxed);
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
    CallSlot* slot = nullptr;
    bool locked = false;
};

constinit heap_object heaps[MAX_HEAPS] = {{.live = 1, .flags = HEAP_GROWABLE, .maximum = 0, .committed = 0}};
constinit internal_lock heaps_lock;   // creation and destruction of heaps
constinit std::size_t next_slot = 1;  // next-fit cursor, so a freed slot is reused late

heap_object* to_heap(HANDLE handle) {
    auto a = reinterpret_cast<std::uintptr_t>(handle);
    auto first = reinterpret_cast<std::uintptr_t>(&heaps[0]);
    if (a < first || a >= first + sizeof(heaps) || (a - first) % sizeof(heap_object) != 0) return nullptr;
    heap_object* h = reinterpret_cast<heap_object*>(a);
    return h->live.load(std::memory_order_acquire) ? h : nullptr;
}

std::uint32_t index_of(const heap_object* h) { return std::uint32_t(h - heaps); }

[[gnu::always_inline]] inline heap_use::heap_use(heap_object* heap) : h(heap) {
    CallSlot* mine = my_slot != nullptr ? my_slot : claim_slot();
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
    for (const CallSlot* s = call_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        for (int spins = 0; s->heap.load(std::memory_order_acquire) == named; ++spins) {
            if (spins < 200) {
                cpu_relax();
            } else {
                sched_yield();
            }
        }
    }
}

// What a block costs a capped heap.
SIZE_T charge(SIZE_T size) { return (size + 15) & ~SIZE_T{15}; }

// Moves a capped heap's charge from a block of `old_size` to one of
// `new_size` (0 for none); false, changing nothing, when the cap forbids it.
bool recharge_capped(heap_object* h, SIZE_T old_size, SIZE_T new_size) {
    SIZE_T before = charge(old_size), after = charge(new_size);
    if (after <= before) {
        h->committed.fetch_sub(before - after, std::memory_order_relaxed);
        return true;
    }
    SIZE_T growth = after - before;
    SIZE_T committed = h->committed.load(std::memory_order_relaxed);
    do {
        if (committed > h->maximum || growth > h->maximum - committed) return false;
    } while (!h->committed.compare_exchange_weak(committed, committed + growth, std::memory_order_relaxed));
    return true;
}

bool recharge(heap_object* h, SIZE_T old_size, SIZE_T new_size) {
    return h->maximum == 0 || recharge_capped(h, old_size, new_size);
}

// ---- The live-block registry -------------------------------------------------

struct heap_entry {
    std::uintptr_t address;  // 0: empty slot
    heap_object* heap;
    SIZE_T size;
};

constexpr unsigned SHARD_BITS = 6;
constexpr std::size_t SHARD_COUNT = std::size_t{1} << SHARD_BITS;
constexpr std::size_t INITIAL_CAPACITY = 64;

// Shard sections are a few dozen instructions, so a shard lock spins (and
// yields when the holder seems preempted); its release is a plain store.
struct shard_lock {
    std::atomic<std::uint32_t> held{0};
    void lock() {
        while (held.exchange(1, std::memory_order_acquire) != 0) {
            for (int spins = 0; held.load(std::memory_order_relaxed) != 0; ++spins) {
                if (spins < 200) {
                    cpu_relax();
                } else {
                    sched_yield();
                }
            }
        }
    }
    void unlock() { held.store(0, std::memory_order_release); }
};

struct shard_guard {
    explicit shard_guard(shard_lock& l) : lock(l) { lock.lock(); }
    ~shard_guard() { lock.unlock(); }
    shard_guard(const shard_guard&) = delete;
    shard_guard& operator=(const shard_guard&) = delete;
    shard_lock& lock;
};

struct alignas(64) Shard {
    shard_lock lock;
    std::size_t count;
    std::size_t mask;  // capacity - 1; capacity is a power of two
    heap_entry* table;
};

constinit Shard shards[SHARD_COUNT] = {};

std::uint64_t mix(std::uintptr_t a) {
    std::uint64_t x = a >> 4;  // malloc blocks are 16-byte aligned
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15u;
    x ^= x >> 29;
    return x;
}

// The shard is chosen by the 64 MiB region of the address: malloc serves each
// thread from its own arena, so a thread mostly meets only its own shard
// lock and keeps its cache line. The slot is chosen by the whole address.
Shard& shard_of(std::uintptr_t a) { return shards[mix(a >> 22) & (SHARD_COUNT - 1)]; }
std::size_t home(std::uint64_t h, const Shard& s) { return h & s.mask; }

// Index of `a` in the shard's table, or SIZE_MAX. Lock held.
std::size_t find_slot(const Shard& s, std::uintptr_t a, std::uint64_t h) {
    if (s.table == nullptr) return SIZE_MAX;
    for (std::size_t i = home(h, s);; i = (i + 1) & s.mask) {
        if (s.table[i].address == a) return i;
        if (s.table[i].address == 0) return SIZE_MAX;
    }
}

void place(Shard& s, const heap_entry& e) {
    std::size_t i = home(mix(e.address), s);
    while (s.table[i].address != 0) i = (i + 1) & s.mask;
    s.table[i] = e;
}

// Keeps the load at most one half. Lock held; false when no memory.
bool make_room(Shard& s) {
    if (s.table != nullptr && (s.count + 1) * 2 <= s.mask + 1) return true;
    std::size_t capacity = s.table == nullptr ? INITIAL_CAPACITY : (s.mask + 1) * 2;
    auto* table = static_cast<heap_entry*>(std::calloc(capacity, sizeof(heap_entry)));
    if (table == nullptr) return false;
    heap_entry* old = s.table;
    std::size_t old_capacity = old == nullptr ? 0 : s.mask + 1;
    s.table = table;
    s.mask = capacity - 1;
    for (std::size_t i = 0; i < old_capacity; ++i)
        if (old[i].address != 0) place(s, old[i]);
    std::free(old);
    return true;
}

// Removes slot i, shifting later members of its probe run back so no
// tombstones are needed. Lock held.
void erase_slot(Shard& s, std::size_t i) {
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & s.mask;
        if (s.table[j].address == 0) break;
        std::size_t k = home(mix(s.table[j].address), s);
        // Move j into the hole at i unless its home lies cyclically in (i, j].
        bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!stays) {
            s.table[i] = s.table[j];
            i = j;
        }
    }
    s.table[i] = heap_entry{};
    --s.count;
}

bool record_block(void* p, heap_object* heap, SIZE_T size) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    Shard& s = shard_of(a);
    shard_guard guard(s.lock);
    if (!make_room(s)) return false;
    place(s, heap_entry{a, heap, size});
    ++s.count;
    return true;
}

// Takes the block out of the registry when it is a live block of `heap`.
bool claim_block(const void* p, heap_object* heap, heap_entry* out) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::uint64_t h = mix(a);
    Shard& s = shard_of(a);
    shard_guard guard(s.lock);
    std::size_t i = find_slot(s, a, h);
    if (i == SIZE_MAX || s.table[i].heap != heap) return false;
    *out = s.table[i];
    erase_slot(s, i);
    return true;
}

bool lookup_block(const void* p, heap_object* heap, heap_entry* out) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::uint64_t h = mix(a);
    Shard& s = shard_of(a);
    shard_guard guard(s.lock);
    std::size_t i = find_slot(s, a, h);
    if (i == SIZE_MAX || s.table[i].heap != heap) return false;
    *out = s.table[i];
    return true;
}

// ---- Errors ------------------------------------------------------------------

void fail_with(NTSTATUS status, DWORD error) {
    TEB* teb = NtCurrentTeb();
    teb->LastStatusValue = status;
    teb->LastErrorValue = error;
}

// A new block, not yet charged to a capped heap.
[[gnu::always_inline]] inline void* allocate_uncharged(heap_object* h, ULONG flags, SIZE_T size) {
    bool zero = (flags & HEAP_ZERO_MEMORY) != 0;
    if (size <= slabs::MAX_SLOT_SIZE) {
        if (void* p = slabs::allocate(index_of(h), size, zero)) return p;
        // The slab range is used up: malloc serves instead.
    }
    SIZE_T bytes = size == 0 ? 1 : size;
    void* p = zero ? std::calloc(1, bytes) : std::malloc(bytes);
    if (p != nullptr && record_block(p, h, size)) return p;
    std::free(p);
    return nullptr;
}

void* allocate(heap_object* h, ULONG flags, SIZE_T size) {
    if (size > MAX_BLOCK_SIZE || allocation_should_fail() || !recharge(h, 0, size)) return nullptr;
    void* p = allocate_uncharged(h, flags, size);
    if (p == nullptr) recharge(h, size, 0);
    return p;
}

// The requested size of a live block of `h`, or NOT_A_BLOCK.
SIZE_T live_size(heap_object* h, const void* p) {
    SIZE_T size;
    switch (slabs::size_of(index_of(h), p, &size)) {
    case slabs::slot_lookup::live: return size;
    case slabs::slot_lookup::not_live: return NOT_A_BLOCK;
    case slabs::slot_lookup::outside: break;
    }
    heap_entry e;
    return lookup_block(p, h, &e) ? e.size : NOT_A_BLOCK;
}

// Frees a live block of `h` without touching the heap's charge; false when
// it is not one (any more).
bool free_uncharged(heap_object* h, void* p, SIZE_T* size) {
    switch (slabs::free_block(index_of(h), p, size)) {
    case slabs::slot_lookup::live: return true;
    case slabs::slot_lookup::not_live: return false;
    case slabs::slot_lookup::outside: break;
    }
    heap_entry e;
    if (!claim_block(p, h, &e)) return false;
    std::free(p);
    *size = e.size;
    return true;
}

// Re-allocates a slab block. It is copied before it is freed; should another
// thread free it meanwhile, only one of the two succeeds.
void* reallocate_slab_block(heap_object* h, ULONG flags, void* block, SIZE_T size) {
    slabs::slab_slot slot;
    if (!slabs::find(index_of(h), block, &slot)) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool fits = size <= slot.capacity;
    if ((!fits && (flags & HEAP_REALLOC_IN_PLACE_ONLY)) || !recharge(h, slot.size, size)) {
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (fits) {
        if ((flags & HEAP_ZERO_MEMORY) && size > slot.size)
            std::memset(static_cast<char*>(block) + slot.size, 0, size - slot.size);
        slabs::set_size(slot, size);
        return block;
    }
    void* moved = allocate_uncharged(h, flags & ~HEAP_ZERO_MEMORY, size);
    if (moved == nullptr) {
        recharge(h, size, slot.size);
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(moved, block, slot.size);
    if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<char*>(moved) + slot.size, 0, size - slot.size);
    if (!slabs::release(slot)) {
        // Freed by another thread, which took the old block's charge away.
        SIZE_T ignored;
        free_uncharged(h, moved, &ignored);
        recharge(h, size, slot.size);
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return moved;
}

// Changes a live block's size without moving it, when its allocation has
// room; the registry record is updated under its shard lock.
bool resize_in_place(const void* p, heap_object* heap, ULONG flags, SIZE_T size) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::uint64_t h = mix(a);
    Shard& s = shard_of(a);
    shard_guard guard(s.lock);
    std::size_t i = find_slot(s, a, h);
    if (i == SIZE_MAX || s.table[i].heap != heap) return false;
    heap_entry& e = s.table[i];
    if (size > malloc_usable_size(const_cast<void*>(p)) || !recharge(heap, e.size, size)) return false;
    if ((flags & HEAP_ZERO_MEMORY) && size > e.size)
        std::memset(static_cast<char*>(const_cast<void*>(p)) + e.size, 0, size - e.size);
    e.size = size;
    return true;
}

}  // namespace

HANDLE process_heap() { return &heaps[0]; }

bool is_heap(HANDLE heap) { return to_heap(heap) != nullptr; }

HANDLE create_heap(ULONG flags, SIZE_T initial, SIZE_T maximum) {
    if (maximum != 0) {
        if (maximum < initial) maximum = initial;
        maximum = maximum > SIZE_MAX - PAGE_SIZE ? SIZE_MAX & ~(PAGE_SIZE - 1) : (maximum + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    }
    internal_lock_guard guard(heaps_lock);
    for (std::size_t n = 1; n < MAX_HEAPS; ++n) {
        std::size_t i = next_slot;
        next_slot = next_slot + 1 == MAX_HEAPS ? 1 : next_slot + 1;
        heap_object& h = heaps[i];
        if (h.live.load(std::memory_order_relaxed)) continue;
        h.flags = flags | (maximum == 0 ? HEAP_GROWABLE : 0);
        h.maximum = maximum;
        h.committed.store(0, std::memory_order_relaxed);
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
    for (Shard& s : shards) {
        shard_guard guard(s.lock);
        if (s.table == nullptr) continue;
        for (std::size_t i = 0; i <= s.mask;) {
            if (s.table[i].address != 0 && s.table[i].heap == h) {
                std::free(reinterpret_cast<void*>(s.table[i].address));
                erase_slot(s, i);  // may shift a later entry into i: look at i again
            } else {
                ++i;
            }
        }
    }
    return true;
}

bool next_heap_block(HANDLE heap, const void* after, heap_block* out) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return false;
    auto floor = reinterpret_cast<std::uintptr_t>(after);
    std::uintptr_t best = 0;
    SIZE_T best_size = 0;
    for (Shard& s : shards) {
        shard_guard guard(s.lock);
        if (s.table == nullptr) continue;
        for (std::size_t i = 0; i <= s.mask; ++i) {
            const heap_entry& e = s.table[i];
            if (e.address > floor && e.heap == h && (best == 0 || e.address < best)) {
                best = e.address;
                best_size = e.size;
            }
        }
    }
    *out = heap_block{reinterpret_cast<void*>(best), best_size};
    slabs::next_block(index_of(h), floor, out);
    return out->address != nullptr;
}

bool heap_summary(HANDLE heap, heap_summary_record* out) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return false;
    *out = heap_summary_record{0, 0, h->maximum, h->flags, nullptr, nullptr};
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (Shard& s : shards) {
        shard_guard guard(s.lock);
        if (s.table == nullptr) continue;
        for (std::size_t i = 0; i <= s.mask; ++i) {
            const heap_entry& e = s.table[i];
            if (e.address == 0 || e.heap != h) continue;
            ++out->blocks;
            out->bytes += e.size;
            if (e.address < lowest) lowest = e.address;
            if (e.address > highest) highest = e.address;
        }
    }
    if (out->blocks != 0) {
        out->lowest = reinterpret_cast<void*>(lowest);
        out->highest = reinterpret_cast<void*>(highest);
    }
    slabs::summarize(index_of(h), out);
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
    SIZE_T size;
    if (!free_uncharged(h, block, &size)) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return 0;
    }
    recharge(h, size, 0);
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
        if (live_size(h, block) != NOT_A_BLOCK) {
            fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        } else {
            fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        }
        return nullptr;
    }
    if (slabs::in_range(block)) return reallocate_slab_block(h, flags, block, size);
    if (resize_in_place(block, h, flags, size)) return block;
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        heap_entry e;
        if (lookup_block(block, h, &e)) {
            fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        } else {
            fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        }
        return nullptr;
    }
    // Moving: take the block out of the registry first, so a concurrent free
    // of the same pointer cannot also release it; put it back on failure.
    heap_entry e;
    if (!claim_block(block, h, &e)) {
        fail_with(STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* moved = nullptr;
    if (recharge(h, e.size, size)) {
        moved = std::realloc(block, size == 0 ? 1 : size);
        if (moved == nullptr) recharge(h, size, e.size);
    }
    if (moved == nullptr) {
        record_block(block, h, e.size);  // its shard had room for it a moment ago
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & HEAP_ZERO_MEMORY) && size > e.size) std::memset(static_cast<char*>(moved) + e.size, 0, size - e.size);
    if (!record_block(moved, h, size)) {
        // No memory to record the moved block: it cannot be handed out safely.
        std::free(moved);
        recharge(h, size, 0);
        fail_with(STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return moved;
}

NTDLL_API SIZE_T NTAPI RtlSizeHeap(PVOID heap, ULONG flags, const void* block) {
    heap_object* h = to_heap(heap);
    if (h == nullptr || block == nullptr) return NOT_A_BLOCK;
    heap_use use(h);
    return live_size(h, block);
}

NTDLL_API BOOLEAN NTAPI RtlValidateHeap(PVOID heap, ULONG flags, const void* block) {
    heap_object* h = to_heap(heap);
    if (h == nullptr) return 0;
    if (block == nullptr) return 1;  // the whole heap: its blocks are consistent by construction
    heap_use use(h);
    return live_size(h, block) != NOT_A_BLOCK ? 1 : 0;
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
