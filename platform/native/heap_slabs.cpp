// Slab blocks of the stand-in's heaps (see heap_slabs.h).
//
// The range is reserved inaccessible on first use and made accessible one
// slab at a time; `carved` bounds the part a pointer may be looked up in, so
// no lookup reads an inaccessible page. A slab starts with its header, then
// the bitmap of taken slots, then the requested sizes, then the slots. A
// slot's recorded size is also its state: a live block's size, or RETIRED.
// Taking a slot sets its bit, then records the size; freeing retires the size
// with one compare-and-exchange, so of two racing frees exactly one succeeds,
// then clears the bit (or, on the process heap, keeps the slot in the
// freeing thread's cache, its bit still set).
//
// Each heap keeps, per size class, a few current slabs ("lanes") chosen by
// the calling thread, so threads rarely share a bitmap word; when a lane's
// slab is full the class's list of slabs is searched under the class lock
// for one no other lane uses, and a new slab carved when there is none with
// room. A slab the search found full is skipped by later searches until one
// of its blocks is freed.
#include "platform/native/heap_slabs.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/native/futex.h"

namespace velmora::platform::slabs {
namespace {

constexpr std::uintptr_t RANGE_SIZE = std::uintptr_t{1} << 36;
constexpr std::size_t LANES = 8;

struct slab_record {
    std::atomic<std::uint32_t> owner;  // heap slot + 1; 0 while the slab is free
    std::uint32_t size_class;
    std::atomic<std::uint32_t> hint;   // a bitmap word likely to have a free slot
    std::atomic<std::uint32_t> full;   // found full by a search; cleared by the next free
    slab_record* next;                        // in its heap's class list, or the free list
};
constexpr std::uintptr_t HEADER_SIZE = 64;
static_assert(sizeof(slab_record) <= HEADER_SIZE);

// Size classes: multiples of 16 up to 128, then four per power of two.
constexpr unsigned CLASSES = 28;

constexpr unsigned class_of(SIZE_T size) {
    if (size <= 128) return size == 0 ? 0 : unsigned((size + 15) / 16 - 1);
    SIZE_T s = size - 1;
    unsigned e = unsigned(std::bit_width(s));
    return 8 + (e - 8) * 4 + unsigned((s >> (e - 3)) & 3);
}

constexpr std::uint32_t class_size(unsigned c) {
    if (c < 8) return (c + 1) * 16;
    unsigned e = 8 + (c - 8) / 4;
    return (4 + (c - 8) % 4 + 1) << (e - 3);
}

static_assert(class_size(class_of(MAX_SLOT_SIZE)) == MAX_SLOT_SIZE && class_of(MAX_SLOT_SIZE) == CLASSES - 1);
static_assert(class_of(128) == 7 && class_of(129) == 8 && class_size(8) == 160 && class_of(257) == 12);

struct slab_layout {
    std::uint32_t slot_size;
    std::uint32_t slots;
    std::uint32_t words;        // of the bitmap of taken slots
    std::uint32_t sizes;        // offset of the requested sizes (16 bits each)
    std::uint32_t first;        // offset of slot 0
    std::uint64_t reciprocal;   // (offset * reciprocal) >> 32 == offset / slot_size here
};

constexpr slab_layout layout_of(unsigned c) {
    slab_layout l{};
    l.slot_size = class_size(c);
    for (l.slots = std::uint32_t(SLAB_SIZE / l.slot_size);; --l.slots) {
        l.words = (l.slots + 63) / 64;
        l.sizes = std::uint32_t(HEADER_SIZE) + l.words * 8;
        l.first = (l.sizes + l.slots * 2 + 15) & ~15u;
        if (l.first + std::uintptr_t{l.slots} * l.slot_size <= SLAB_SIZE) break;
    }
    l.reciprocal = (std::uint64_t{1} << 32) / l.slot_size + 1;
    return l;
}

constexpr auto LAYOUTS = [] {
    std::array<slab_layout, CLASSES> t{};
    for (unsigned c = 0; c < CLASSES; ++c) t[c] = layout_of(c);
    return t;
}();

// The reciprocal divides every offset within a slab exactly.
static_assert([] {
    for (const slab_layout& l : LAYOUTS)
        if (SLAB_SIZE * (l.reciprocal * l.slot_size - (std::uint64_t{1} << 32)) >= (std::uint64_t{1} << 32)) return false;
    return true;
}());

std::uint64_t* bitmap(slab_record* s) { return reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(s) + HEADER_SIZE); }
std::uint16_t* sizes(slab_record* s, const slab_layout& l) {
    return reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(s) + l.sizes);
}
char* slot_address(slab_record* s, const slab_layout& l, std::uint32_t i) {
    return reinterpret_cast<char*>(s) + l.first + std::uintptr_t{i} * l.slot_size;
}

// The recorded size of every slot that is not a live block: never handed
// out, back in its slab, waiting in a thread's cache, or on its way. So the
// size alone tells a live block; the live bit tells a slot taken.
constexpr std::uint16_t RETIRED = 0xFFFF;
static_assert(MAX_SLOT_SIZE < RETIRED);

// ---- The range -----------------------------------------------------------------

constinit std::atomic<std::uintptr_t> range_base{0};
constinit std::atomic<std::uintptr_t> carved{0};  // bytes from the base made accessible
constinit internal_lock carve_lock;                // carving and the free list
constinit slab_record* free_slabs = nullptr;

// A slab for class `c` of heap `heap`, its bitmap clear. Carve lock held.
slab_record* new_slab(std::uint32_t heap, unsigned c) {
    slab_record* s = free_slabs;
    if (s != nullptr) {
        free_slabs = s->next;
    } else {
        std::uintptr_t base = range_base.load(std::memory_order_relaxed);
        if (base == 0) {
            void* r = mmap(nullptr, RANGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (r == MAP_FAILED) return nullptr;
            // Slab-aligned, so a slab is found by masking an address.
            base = (reinterpret_cast<std::uintptr_t>(r) + SLAB_SIZE - 1) & ~(SLAB_SIZE - 1);
            range_base.store(base, std::memory_order_release);
        }
        std::uintptr_t used = carved.load(std::memory_order_relaxed);
        if (used + 2 * SLAB_SIZE > RANGE_SIZE) return nullptr;
        if (mprotect(reinterpret_cast<void*>(base + used), SLAB_SIZE, PROT_READ | PROT_WRITE) != 0) return nullptr;
        s = reinterpret_cast<slab_record*>(base + used);
        carved.store(used + SLAB_SIZE, std::memory_order_release);
    }
    // Fresh and released slabs are all zeroes: only the header, the sizes and
    // the nonexistent slots past the last one need setting.
    const slab_layout& l = LAYOUTS[c];
    std::memset(sizes(s, l), 0xFF, std::size_t{l.slots} * sizeof(std::uint16_t));
    s->size_class = c;
    s->hint.store(0, std::memory_order_relaxed);
    s->full.store(0, std::memory_order_relaxed);
    s->next = nullptr;
    if (l.slots % 64 != 0) bitmap(s)[l.words - 1] = ~std::uint64_t{0} << (l.slots % 64);
    s->owner.store(heap + 1, std::memory_order_release);
    return s;
}

// ---- Heaps' slabs --------------------------------------------------------------

struct size_classes {
    std::atomic<slab_record*> lanes[CLASSES][LANES];
    slab_record* lists[CLASSES];
    internal_lock locks[CLASSES];
};

constinit size_classes classes[MAX_HEAPS] = {};

// Threads take lanes in turn as they first allocate.
constinit std::atomic<std::uint32_t> lanes_taken{0};
[[gnu::tls_model("initial-exec")]] constinit thread_local std::uint32_t thread_lane = 0;  // lane + 1; 0 until the first allocation

std::size_t lane() {
    std::uint32_t n = thread_lane;
    if (n == 0) thread_lane = n = lanes_taken.fetch_add(1, std::memory_order_relaxed) % LANES + 1;
    return n - 1;
}

// Takes a free slot of `s`, or returns -1 when it has none.
[[gnu::always_inline]] inline std::int64_t take_slot(slab_record* s) {
    const slab_layout& l = LAYOUTS[s->size_class];
    std::uint32_t start = s->hint.load(std::memory_order_relaxed);
    for (std::uint32_t n = 0; n < l.words; ++n) {
        std::uint32_t w = start + n < l.words ? start + n : start + n - l.words;
        std::atomic_ref<std::uint64_t> word(bitmap(s)[w]);
        std::uint64_t bits = word.load(std::memory_order_relaxed);
        while (bits != ~std::uint64_t{0}) {
            unsigned b = unsigned(std::countr_one(bits));
            // Acquire: the slot's last user's writes come before ours.
            if (word.compare_exchange_weak(bits, bits | std::uint64_t{1} << b, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
                if (w != start) s->hint.store(w, std::memory_order_relaxed);
                return std::int64_t{w} * 64 + b;
            }
        }
    }
    return -1;
}

bool in_a_lane(const std::atomic<slab_record*> (&lanes)[LANES], const slab_record* s) {
    for (const auto& l : lanes)
        if (l.load(std::memory_order_relaxed) == s) return true;
    return false;
}

// A slot from a slab of the class that no lane uses, or from a new one; that
// slab becomes the lane's.
slab_record* refill(std::uint32_t heap, unsigned c, std::atomic<slab_record*>& lane_slab, std::int64_t* index) {
    size_classes& k = classes[heap];
    internal_lock_guard guard(k.locks[c]);
    for (slab_record* s = k.lists[c]; s != nullptr; s = s->next) {
        if (in_a_lane(k.lanes[c], s) || s->full.load(std::memory_order_relaxed)) continue;
        *index = take_slot(s);
        if (*index < 0) {
            // Marked, then looked at again: a free the search missed either
            // sees the mark and clears it or left a bit this look finds.
            s->full.store(1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if ((*index = take_slot(s)) < 0) continue;
            s->full.store(0, std::memory_order_relaxed);
        }
        lane_slab.store(s, std::memory_order_release);
        return s;
    }
    slab_record* s;
    {
        internal_lock_guard carving(carve_lock);
        s = new_slab(heap, c);
    }
    if (s == nullptr) return nullptr;
    s->next = k.lists[c];
    k.lists[c] = s;
    *index = take_slot(s);
    lane_slab.store(s, std::memory_order_release);
    return s;
}

std::uint32_t recorded_size(slab_record* s, const slab_layout& l, std::uint32_t i) {
    return std::atomic_ref<std::uint16_t>(sizes(s, l)[i]).load(std::memory_order_acquire);
}

bool is_live(slab_record* s, std::uint32_t i) { return recorded_size(s, LAYOUTS[s->size_class], i) != RETIRED; }

// Ends a live block's life: of two racing calls on one block, one succeeds.
bool retire(const slab_slot& slot) {
    std::uint16_t expected = std::uint16_t(slot.size);
    return std::atomic_ref<std::uint16_t>(*slot.recorded)
        .compare_exchange_strong(expected, RETIRED, std::memory_order_acq_rel, std::memory_order_relaxed);
}

// Clears a retired slot's bit, so its slab can hand it out again.
void return_to_slab(slab_record* s, std::uint32_t i) {
    std::atomic_ref<std::uint64_t> word(bitmap(s)[i / 64]);
    // Our writes to the block come before its next user's; sequentially
    // consistent with a search that marks the slab full (see refill).
    word.fetch_and(~(std::uint64_t{1} << (i % 64)), std::memory_order_seq_cst);
    if (s->full.load(std::memory_order_seq_cst)) s->full.store(0, std::memory_order_relaxed);
}

slab_record* slab_of(const void* p) {
    return reinterpret_cast<slab_record*>(reinterpret_cast<std::uintptr_t>(p) & ~(SLAB_SIZE - 1));
}

std::uint32_t index_in(const slab_record* s, const slab_layout& l, const void* p) {
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(s) - l.first;
    return std::uint32_t((offset * l.reciprocal) >> 32);
}

// ---- The process heap's per-thread caches ----------------------------------------

// Each thread keeps a few free slots of each class of the process heap, the
// library's hot path, retired but still marked taken: taking one back is a
// plain store, with no read-modify-write of a bitmap word another thread may
// share. A thread gives its cache back to the slabs when it ends.
constexpr std::uint32_t CACHE_DEPTH = 16;

struct cached_slot {
    void* block;
    std::uint16_t* recorded;  // its size's place in its slab
};

struct thread_cache {
    std::uint32_t count[CLASSES];
    cached_slot slots[CLASSES][CACHE_DEPTH];
};

[[gnu::tls_model("initial-exec")]] constinit thread_local thread_cache* cache = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local bool cache_closed = false;

struct cache_flush {
    ~cache_flush() {
        thread_cache* k = cache;
        cache = nullptr;
        cache_closed = true;
        if (k == nullptr) return;
        for (unsigned c = 0; c < CLASSES; ++c)
            for (std::uint32_t n = 0; n < k->count[c]; ++n) {
                slab_record* s = slab_of(k->slots[c][n].block);
                return_to_slab(s, index_in(s, LAYOUTS[c], k->slots[c][n].block));
            }
        std::free(k);
    }
};

[[gnu::noinline, gnu::cold]] thread_cache* open_cache() {
    if (cache_closed) return nullptr;
    thread_local cache_flush flush_at_exit;  // its destructor gives the cache back
    (void)flush_at_exit;
    cache = static_cast<thread_cache*>(std::calloc(1, sizeof(thread_cache)));
    return cache;
}

}  // namespace

void* allocate(std::uint32_t heap, SIZE_T size, bool zero) {
    unsigned c = class_of(size);
    const slab_layout& l = LAYOUTS[c];
    if (heap == 0) {
        thread_cache* k = cache;
        if (k != nullptr && k->count[c] != 0) {
            const cached_slot& slot = k->slots[c][--k->count[c]];
            void* p = slot.block;
            std::atomic_ref<std::uint16_t>(*slot.recorded).store(std::uint16_t(size), std::memory_order_release);
            if (zero) std::memset(p, 0, size);
            return p;
        }
    }
    std::atomic<slab_record*>& lane_slab = classes[heap].lanes[c][lane()];
    slab_record* s = lane_slab.load(std::memory_order_acquire);
    std::int64_t i = s != nullptr ? take_slot(s) : -1;
    if (i < 0 && (s = refill(heap, c, lane_slab, &i)) == nullptr) return nullptr;
    std::atomic_ref<std::uint16_t>(sizes(s, l)[i]).store(std::uint16_t(size), std::memory_order_release);
    char* p = slot_address(s, l, std::uint32_t(i));
    if (zero) std::memset(p, 0, size);
    return p;
}

bool release(const slab_slot& slot) {
    if (!retire(slot)) return false;
    return_to_slab(static_cast<slab_record*>(slot.slab), slot.index);
    return true;
}

bool in_range(const void* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t base = range_base.load(std::memory_order_acquire);
    return base != 0 && a - base < carved.load(std::memory_order_acquire);
}

namespace {

[[gnu::always_inline]] inline slot_lookup look_up(std::uint32_t heap, const void* p, slab_slot* out) {
    if (!in_range(p)) return slot_lookup::outside;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto* s = reinterpret_cast<slab_record*>(a & ~(SLAB_SIZE - 1));
    if (s->owner.load(std::memory_order_acquire) != heap + 1) return slot_lookup::not_live;
    const unsigned c = s->size_class;
    const slab_layout& l = LAYOUTS[c];
    std::uintptr_t offset = a - reinterpret_cast<std::uintptr_t>(s);
    if (offset < l.first) return slot_lookup::not_live;
    offset -= l.first;
    auto i = std::uint32_t((offset * l.reciprocal) >> 32);
    if (i >= l.slots || std::uintptr_t{i} * l.slot_size != offset) return slot_lookup::not_live;
    // Read once: the size is also the state a racing free retires.
    std::uint32_t size = recorded_size(s, l, i);
    if (size == RETIRED) return slot_lookup::not_live;
    *out = slab_slot{s, i, c, size, l.slot_size, &sizes(s, l)[i]};
    return slot_lookup::live;
}

}  // namespace

bool find(std::uint32_t heap, const void* p, slab_slot* out) { return look_up(heap, p, out) == slot_lookup::live; }

slot_lookup free_block(std::uint32_t heap, void* p, SIZE_T* size) {
    slab_slot slot;
    slot_lookup found = look_up(heap, p, &slot);
    if (found != slot_lookup::live) return found;
    if (!retire(slot)) return slot_lookup::not_live;
    *size = slot.size;
    if (heap == 0) {
        thread_cache* k = cache != nullptr ? cache : open_cache();
        const unsigned c = slot.size_class;
        if (k != nullptr && k->count[c] < CACHE_DEPTH) {
            k->slots[c][k->count[c]++] = cached_slot{p, slot.recorded};
            return slot_lookup::live;
        }
    }
    return_to_slab(static_cast<slab_record*>(slot.slab), slot.index);
    return slot_lookup::live;
}

slot_lookup size_of(std::uint32_t heap, const void* p, SIZE_T* size) {
    slab_slot slot;
    slot_lookup found = look_up(heap, p, &slot);
    if (found == slot_lookup::live) *size = slot.size;
    return found;
}

bool set_size(const slab_slot& slot, SIZE_T size) {
    std::uint16_t expected = std::uint16_t(slot.size);
    return std::atomic_ref<std::uint16_t>(*slot.recorded)
        .compare_exchange_strong(expected, std::uint16_t(size), std::memory_order_acq_rel, std::memory_order_relaxed);
}

void release_heap(std::uint32_t heap) {
    size_classes& k = classes[heap];
    for (unsigned c = 0; c < CLASSES; ++c) {
        slab_record* list;
        {
            internal_lock_guard guard(k.locks[c]);
            for (auto& lane_slab : k.lanes[c]) lane_slab.store(nullptr, std::memory_order_relaxed);
            list = k.lists[c];
            k.lists[c] = nullptr;
        }
        while (list != nullptr) {
            slab_record* s = list;
            list = s->next;
            s->owner.store(0, std::memory_order_release);
            // Gives the memory back and leaves the slab all zeroes for reuse.
            madvise(s, SLAB_SIZE, MADV_DONTNEED);
            internal_lock_guard carving(carve_lock);
            s->next = free_slabs;
            free_slabs = s;
        }
    }
}

namespace {

using segments::walk_result;

void region_entry(slab_record* s, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    const slab_layout& l = LAYOUTS[s->size_class];
    *entry = RTL_HEAP_WALK_ENTRY{};
    entry->DataAddress = s;
    entry->DataSize = SLAB_SIZE;
    entry->SegmentIndex = index;
    entry->Flags = RTL_HEAP_SEGMENT;
    entry->Segment.CommittedSize = ULONG(SLAB_SIZE);
    entry->Segment.FirstEntry = slot_address(s, l, 0);
    entry->Segment.LastEntry = slot_address(s, l, l.slots - 1);
}

void slot_entry(slab_record* s, std::uint32_t i, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    const slab_layout& l = LAYOUTS[s->size_class];
    *entry = RTL_HEAP_WALK_ENTRY{};
    entry->DataAddress = slot_address(s, l, i);
    entry->SegmentIndex = index;
    std::uint32_t size = recorded_size(s, l, i);
    if (size != RETIRED) {
        std::uint32_t spare = l.slot_size - size;
        entry->DataSize = size;
        entry->OverheadBytes = UCHAR(spare < 255 ? spare : 255);
        entry->Flags = RTL_HEAP_BUSY;
    } else {
        entry->DataSize = l.slot_size;
    }
}

// The first slab of `heap` in class `c` or a later one; null when none.
slab_record* first_slab_from(size_classes& k, unsigned c) {
    for (; c < CLASSES; ++c) {
        internal_lock_guard guard(k.locks[c]);
        if (k.lists[c] != nullptr) return k.lists[c];
    }
    return nullptr;
}

walk_result next_region(size_classes& k, slab_record* s, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    slab_record* next;
    {
        internal_lock_guard guard(k.locks[s->size_class]);
        next = s->next;
    }
    if (next == nullptr) next = first_slab_from(k, s->size_class + 1);
    if (next == nullptr) return walk_result::end;
    region_entry(next, UCHAR(index + 1), entry);
    return walk_result::entry;
}

}  // namespace

walk_result walk(std::uint32_t heap, RTL_HEAP_WALK_ENTRY* entry, bool from_start) {
    size_classes& k = classes[heap];
    const UCHAR index = entry->SegmentIndex;
    if (from_start) {
        slab_record* s = first_slab_from(k, 0);
        if (s == nullptr) return walk_result::end;
        region_entry(s, entry->DataAddress == nullptr ? 0 : UCHAR(index + 1), entry);
        return walk_result::entry;
    }
    const void* p = entry->DataAddress;
    if (!in_range(p)) return walk_result::foreign;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto* s = reinterpret_cast<slab_record*>(a & ~(SLAB_SIZE - 1));
    if (s->owner.load(std::memory_order_acquire) != heap + 1) return walk_result::invalid;
    if (entry->Flags & RTL_HEAP_SEGMENT) {
        if (a != reinterpret_cast<std::uintptr_t>(s)) return walk_result::invalid;
        slot_entry(s, 0, index, entry);
        return walk_result::entry;
    }
    const slab_layout& l = LAYOUTS[s->size_class];
    std::uintptr_t offset = a - reinterpret_cast<std::uintptr_t>(s);
    if (offset < l.first || (entry->Flags & RTL_HEAP_UNCOMMITTED_RANGE)) return walk_result::invalid;
    offset -= l.first;
    auto i = std::uint32_t((offset * l.reciprocal) >> 32);
    const bool cursor_busy = (entry->Flags & RTL_HEAP_BUSY) != 0;
    if (i >= l.slots || std::uintptr_t{i} * l.slot_size != offset || is_live(s, i) != cursor_busy)
        return walk_result::invalid;
    if (i + 1 < l.slots) {
        slot_entry(s, i + 1, index, entry);
        return walk_result::entry;
    }
    return next_region(k, s, index, entry);
}

SIZE_T largest_free(std::uint32_t heap) {
    size_classes& k = classes[heap];
    for (unsigned c = CLASSES; c-- > 0;) {
        const slab_layout& l = LAYOUTS[c];
        internal_lock_guard guard(k.locks[c]);
        for (slab_record* s = k.lists[c]; s != nullptr; s = s->next) {
            for (std::uint32_t w = 0; w < l.words; ++w) {
                std::atomic_ref<std::uint64_t> word(bitmap(s)[w]);
                if (word.load(std::memory_order_relaxed) != ~std::uint64_t{0}) return l.slot_size;
            }
        }
    }
    return 0;
}

}  // namespace velmora::platform::slabs
