// Segment blocks of the stand-in's heaps (see heap_segments.h).
//
// Layout of a segment: its record, the start bitmap (one bit per granule of
// the whole reservation), then blocks. A block is a 16-byte header and its
// data; a free block keeps its bin links in its first 16 data bytes, so a
// block is at least two granules. The header's size word holds the block's
// granules (bits 0-46), the busy bit (47) and the bytes of its data the caller
// did not ask for (48-63; under three granules, since a larger remainder is
// split off as a free block).
#include "platform/native/heap_segments.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>

namespace velmora::platform::segments {

struct segment {
    segment* next;
    SIZE_T reserved;        // bytes from the segment's start
    SIZE_T committed;       // bytes from the segment's start, a page multiple
    SIZE_T first;           // offset of the first block's header
    std::uintptr_t last;    // the last block's header
};

struct block_header {
    std::uint64_t word;
    std::uint32_t previous;   // granules of the block before it; 0 for the first
    std::uint32_t signature;
};
static_assert(sizeof(block_header) == 16);

namespace {

constexpr std::uintptr_t GRANULE = 16;
constexpr std::uint64_t MIN_GRANULES = 2;
constexpr SIZE_T PAGE = 4096;
constexpr SIZE_T COMMIT_STEP = 64 * 1024;
constexpr SIZE_T SEGMENT_RESERVE = 4 * 1024 * 1024;
constexpr std::uintptr_t RECORD_SIZE = 64;
static_assert(sizeof(segment) <= RECORD_SIZE);

constexpr std::uint64_t GRANULE_MASK = (std::uint64_t{1} << 47) - 1;
constexpr std::uint64_t BUSY = std::uint64_t{1} << 47;

struct links {
    block_header* previous;
    block_header* next;
};

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
char* base(const segment* g) { return reinterpret_cast<char*>(const_cast<segment*>(g)); }
std::uintptr_t end(const segment* g) { return address(g) + g->committed; }
std::uint64_t* bitmap(const segment* g) { return reinterpret_cast<std::uint64_t*>(base(g) + RECORD_SIZE); }
block_header* first_block(const segment* g) { return reinterpret_cast<block_header*>(base(g) + g->first); }
block_header* last_block(const segment* g) { return reinterpret_cast<block_header*>(g->last); }

std::uint64_t granules(const block_header* h) { return h->word & GRANULE_MASK; }
bool busy(const block_header* h) { return (h->word & BUSY) != 0; }
SIZE_T unused(const block_header* h) { return SIZE_T(h->word >> 48); }
SIZE_T capacity(std::uint64_t g) { return SIZE_T(g * GRANULE - GRANULE); }
void* data(block_header* h) { return h + 1; }
links* links_of(block_header* h) { return reinterpret_cast<links*>(h + 1); }
block_header* header_of(const void* p) { return reinterpret_cast<block_header*>(address(p) - GRANULE); }
block_header* after(const block_header* h) {
    return reinterpret_cast<block_header*>(address(h) + granules(h) * GRANULE);
}

std::uint32_t sign(const block_header* h) {
    std::uint64_t x = h->word ^ (std::uint64_t{h->previous} << 17) ^ address(h) ^ 0x5E6D3A91C24B7F08u;
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15u;
    x ^= x >> 29;
    return std::uint32_t(x);
}

bool signed_ok(const block_header* h) { return h->signature == sign(h); }

void set_header(block_header* h, std::uint64_t g, bool is_busy, SIZE_T spare, std::uint32_t previous) {
    h->word = g | (is_busy ? BUSY : 0) | (std::uint64_t(spare) << 48);
    h->previous = previous;
    h->signature = sign(h);
}

void set_previous(block_header* h, std::uint64_t previous) {
    h->previous = std::uint32_t(previous);
    h->signature = sign(h);
}

std::size_t granule_index(const segment* g, const void* p) { return (address(p) - address(g)) / GRANULE; }
bool starts_here(const segment* g, const void* h) {
    std::size_t i = granule_index(g, h);
    return (bitmap(g)[i / 64] >> (i % 64)) & 1;
}
void mark_start(const segment* g, const void* h, bool on) {
    std::size_t i = granule_index(g, h);
    std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (on) {
        bitmap(g)[i / 64] |= bit;
    } else {
        bitmap(g)[i / 64] &= ~bit;
    }
}

// The most granules a block may take (32 GiB): a segment then stays below
// 2^32 granules, so the size of the block before another fits its 32 bits.
// Larger requests fail before any address space is asked for.
constexpr std::uint64_t MAX_GRANULES = 0x7FFFFFFFu;

// Granules a block of `size` bytes takes, header included.
std::uint64_t granules_for(SIZE_T size) {
    std::uint64_t g = 1 + (std::uint64_t{size} + GRANULE - 1) / GRANULE;
    return g < MIN_GRANULES ? MIN_GRANULES : g;
}

// ---- Bins ----------------------------------------------------------------------

// One bin per granule count below 16, then four per power of two; the last
// bin takes every larger block.
unsigned bin_of(std::uint64_t g) {
    if (g < 16) return unsigned(g);
    unsigned e = unsigned(std::bit_width(g)) - 1;
    unsigned b = 16 + (e - 4) * 4 + unsigned((g >> (e - 2)) & 3);
    return b < BINS ? b : BINS - 1;
}

void link(segment_space& s, block_header* h) {
    unsigned b = bin_of(granules(h));
    links* l = links_of(h);
    l->previous = nullptr;
    l->next = s.bins[b];
    if (l->next != nullptr) links_of(l->next)->previous = h;
    s.bins[b] = h;
    s.filled |= std::uint64_t{1} << b;
}

void unlink(segment_space& s, block_header* h) {
    unsigned b = bin_of(granules(h));
    links* l = links_of(h);
    if (l->previous != nullptr) {
        links_of(l->previous)->next = l->next;
    } else {
        s.bins[b] = l->next;
    }
    if (l->next != nullptr) links_of(l->next)->previous = l->previous;
    if (s.bins[b] == nullptr) s.filled &= ~(std::uint64_t{1} << b);
}

// A free block of at least `need` granules, taken out of its bin; null if none.
block_header* take_free(segment_space& s, std::uint64_t need) {
    unsigned b = bin_of(need);
    // The first bin and the last may hold smaller blocks; any block of the
    // bins between is large enough.
    for (block_header* h = s.bins[b]; h != nullptr; h = links_of(h)->next) {
        if (granules(h) < need) continue;
        unlink(s, h);
        return h;
    }
    std::uint64_t above = b + 1 < BINS ? s.filled & (~std::uint64_t{0} << (b + 1)) : 0;
    if (above == 0) return nullptr;
    unsigned c = unsigned(std::countr_zero(above));
    for (block_header* h = s.bins[c]; h != nullptr; h = links_of(h)->next) {
        if (granules(h) < need) continue;
        unlink(s, h);
        return h;
    }
    return nullptr;
}

// ---- Segments ------------------------------------------------------------------

segment* segment_of(const segment_space& s, const void* p) {
    for (segment* g = s.first; g != nullptr; g = g->next)
        if (address(p) >= address(g) && address(p) < end(g)) return g;
    return nullptr;
}

SIZE_T round_up(SIZE_T n, SIZE_T to) { return (n + to - 1) & ~(to - 1); }

SIZE_T first_offset(SIZE_T reserved) {
    SIZE_T bitmap_bytes = round_up(reserved / GRANULE, 64) / 8;
    return round_up(RECORD_SIZE + bitmap_bytes, GRANULE);
}

int protection(const segment_space& s) { return PROT_READ | PROT_WRITE | (s.executable ? PROT_EXEC : 0); }

bool commit(const segment_space& s, segment* g, SIZE_T committed) {
    if (committed <= g->committed) return true;
    if (mprotect(base(g) + g->committed, committed - g->committed, protection(s)) != 0) return false;
    g->committed = committed;
    return true;
}

// A segment of `reserved` bytes with `committed` of them committed, its
// blocks one free block (unlinked, returned), listed first in the space.
block_header* new_segment(segment_space& s, SIZE_T reserved, SIZE_T committed) {
    void* r = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (r == MAP_FAILED) return nullptr;
    if (mprotect(r, committed, protection(s)) != 0) {
        munmap(r, reserved);
        return nullptr;
    }
    auto* g = static_cast<segment*>(r);
    g->reserved = reserved;
    g->committed = committed;
    g->first = first_offset(reserved);
    block_header* h = first_block(g);
    set_header(h, (committed - g->first) / GRANULE, false, 0, 0);
    mark_start(g, h, true);
    g->last = address(h);
    g->next = s.first;
    s.first = g;
    return h;
}

// The bytes a segment must commit for a first block of `need` granules.
SIZE_T commit_for(SIZE_T first, std::uint64_t need) {
    return round_up(first + need * GRANULE + GRANULE * MIN_GRANULES, PAGE);
}

// Commits at least `more` granules past the end of `g` (and up to a step
// more when the reservation allows), adding them to its last block when that
// is free or as a new free block. Returns that free block, unlinked.
block_header* extend(segment_space& s, segment* g, std::uint64_t more) {
    SIZE_T wanted = round_up(g->committed + more * GRANULE, PAGE);
    if (wanted > g->reserved) return nullptr;
    SIZE_T stepped = g->committed + COMMIT_STEP > wanted ? g->committed + COMMIT_STEP : wanted;
    SIZE_T old_end = g->committed;
    if (!commit(s, g, stepped <= g->reserved ? stepped : g->reserved) && !commit(s, g, wanted)) return nullptr;
    std::uint64_t added = (g->committed - old_end) / GRANULE;
    block_header* last = last_block(g);
    if (!busy(last)) {
        unlink(s, last);
        set_header(last, granules(last) + added, false, 0, last->previous);
        return last;
    }
    auto* h = reinterpret_cast<block_header*>(base(g) + old_end);
    set_header(h, added, false, 0, std::uint32_t(granules(last)));
    mark_start(g, h, true);
    g->last = address(h);
    return h;
}

// Granules a segment could still add to a block at its end.
std::uint64_t room_left(const segment* g) { return (g->reserved - g->committed) / GRANULE; }

// A segment of `reserved` bytes whose blocks are one free block in the bins,
// with `initial` bytes (at least `least`) committed after its records.
bool add_segment(segment_space& s, SIZE_T reserved, SIZE_T initial, SIZE_T least) {
    SIZE_T first = first_offset(reserved);
    SIZE_T committed = round_up(first + (initial > least ? initial : least), PAGE);
    if (committed > reserved) committed = reserved;
    block_header* h = new_segment(s, reserved, committed);
    if (h == nullptr) return false;
    link(s, h);
    return true;
}

// The reservation of a new growable segment that must hold `bytes` of
// blocks, its bitmap included.
SIZE_T reservation_for(SIZE_T bytes) {
    SIZE_T reserved = round_up(bytes + bytes / 64 + RECORD_SIZE + 2 * PAGE, COMMIT_STEP);
    return reserved < SEGMENT_RESERVE ? SEGMENT_RESERVE : reserved;
}

// A free block of at least `need` granules from more committed memory or a
// new segment, unlinked; null when neither is possible.
block_header* grow(segment_space& s, std::uint64_t need) {
    for (segment* g = s.first; g != nullptr; g = g->next) {
        const block_header* last = last_block(g);
        std::uint64_t tail = busy(last) ? 0 : granules(last);
        if (tail + room_left(g) >= need && need > tail) {
            if (block_header* h = extend(s, g, need - tail)) return h;
        }
    }
    if (s.maximum != 0) return nullptr;
    SIZE_T reserved = reservation_for(SIZE_T(need * GRANULE));
    SIZE_T first = first_offset(reserved);
    SIZE_T committed = commit_for(first, need);
    if (committed < first + COMMIT_STEP) committed = round_up(first + COMMIT_STEP, PAGE);
    if (committed > reserved) committed = reserved;
    return new_segment(s, reserved, committed);
}

void unmap_segment(segment_space& s, segment* g) {
    for (segment** at = &s.first; *at != nullptr; at = &(*at)->next) {
        if (*at != g) continue;
        *at = g->next;
        munmap(g, g->reserved);
        return;
    }
}

// Makes `h` (free, unlinked, `g` granules in all) the block after its
// neighbours changed: tells the next block its size and keeps `last`.
void settle(segment* seg, block_header* h) {
    block_header* next = after(h);
    if (address(next) < end(seg)) {
        set_previous(next, granules(h));
    } else {
        seg->last = address(h);
    }
}

// Splits the part of busy block `h` beyond `need` granules off as a free
// block, coalesced with a free block after it. `h` keeps its other fields.
void split(segment_space& s, segment* seg, block_header* h, std::uint64_t need) {
    std::uint64_t rest = granules(h) - need;
    if (rest < MIN_GRANULES) return;
    h->word = (h->word & ~GRANULE_MASK) | need;
    h->signature = sign(h);
    auto* r = reinterpret_cast<block_header*>(address(h) + need * GRANULE);
    mark_start(seg, r, true);
    block_header* next = reinterpret_cast<block_header*>(address(r) + rest * GRANULE);
    if (address(next) < end(seg) && !busy(next)) {
        unlink(s, next);
        mark_start(seg, next, false);
        rest += granules(next);
    }
    set_header(r, rest, false, 0, std::uint32_t(need));
    settle(seg, r);
    link(s, r);
}

// The busy block of the space at `p` with a sound header; null otherwise.
block_header* live_header(const segment_space& s, const void* p, segment** seg) {
    if (address(p) % GRANULE != 0) return nullptr;
    segment* g = segment_of(s, header_of(p));
    if (g == nullptr || address(p) < address(first_block(g)) + GRANULE) return nullptr;
    block_header* h = header_of(p);
    if (!starts_here(g, h) || !signed_ok(h) || !busy(h)) return nullptr;
    *seg = g;
    return h;
}

SIZE_T requested(const block_header* h) { return capacity(granules(h)) - unused(h); }

void mark_busy(block_header* h, SIZE_T size) {
    set_header(h, granules(h), true, capacity(granules(h)) - size, h->previous);
}

}  // namespace

bool open_space(segment_space& s, SIZE_T initial, SIZE_T maximum, bool executable) {
    close_space(s);
    s.executable = executable;
    s.maximum = maximum;
    return maximum == 0 ? open_first_segment(s, initial) : add_segment(s, maximum, initial, PAGE);
}

bool open_first_segment(segment_space& s, SIZE_T initial) {
    if (s.first != nullptr) return true;
    return add_segment(s, reservation_for(initial), initial, COMMIT_STEP);
}

void close_space(segment_space& s) {
    while (s.first != nullptr) {
        segment* g = s.first;
        s.first = g->next;
        munmap(g, g->reserved);
    }
    s.filled = 0;
    for (block_header*& b : s.bins) b = nullptr;
}

void* allocate(segment_space& s, SIZE_T size, bool zero) {
    std::uint64_t need = granules_for(size);
    if (need > MAX_GRANULES) return nullptr;
    block_header* h = take_free(s, need);
    if (h == nullptr && (h = grow(s, need)) == nullptr) return nullptr;
    segment* seg = segment_of(s, h);
    set_header(h, granules(h), true, 0, h->previous);
    split(s, seg, h, need);
    mark_busy(h, size);
    if (zero) std::memset(data(h), 0, size);
    return data(h);
}

bool find(const segment_space& s, const void* p, SIZE_T* size) {
    segment* seg;
    const block_header* h = live_header(s, p, &seg);
    if (h == nullptr) return false;
    *size = requested(h);
    return true;
}

bool contains(const segment_space& s, const void* p) { return segment_of(s, p) != nullptr; }

bool release(segment_space& s, void* p, SIZE_T* size) {
    segment* seg;
    block_header* h = live_header(s, p, &seg);
    if (h == nullptr) return false;
    *size = requested(h);
    std::uint64_t g = granules(h);
    block_header* next = after(h);
    if (address(next) < end(seg) && !busy(next)) {
        unlink(s, next);
        mark_start(seg, next, false);
        g += granules(next);
    }
    if (h->previous != 0) {
        auto* before = reinterpret_cast<block_header*>(address(h) - std::uintptr_t{h->previous} * GRANULE);
        if (!busy(before)) {
            unlink(s, before);
            mark_start(seg, h, false);
            g += granules(before);
            h = before;
        }
    }
    set_header(h, g, false, 0, h->previous);
    settle(seg, h);
    // A segment left empty goes back to the system, unless it is the heap's
    // only one or its fixed reservation.
    bool empty = h == first_block(seg) && address(after(h)) == end(seg);
    if (empty && s.maximum == 0 && !(seg == s.first && seg->next == nullptr)) {
        unmap_segment(s, seg);
    } else {
        link(s, h);
    }
    return true;
}

resize_result resize(segment_space& s, void* p, SIZE_T size, bool zero, SIZE_T* old_size) {
    segment* seg;
    block_header* h = live_header(s, p, &seg);
    if (h == nullptr) return resize_result::not_a_block;
    *old_size = requested(h);
    std::uint64_t need = granules_for(size);
    std::uint64_t have = granules(h);
    if (need > MAX_GRANULES) return resize_result::no_room;
    if (need > have) {
        block_header* next = after(h);
        bool at_end = address(next) == end(seg);
        std::uint64_t free_after = !at_end && !busy(next) ? granules(next) : 0;
        bool next_is_last = free_after != 0 && address(after(next)) == end(seg);
        std::uint64_t reach = have + free_after + (at_end || next_is_last ? room_left(seg) : 0);
        if (reach < need) return resize_result::no_room;
        if (have + free_after < need) {
            // Commit what is missing at the segment's end; it joins the free block there.
            block_header* tail = extend(s, seg, need - have - free_after);
            if (tail == nullptr) return resize_result::no_room;
            link(s, tail);
            next = after(h);
            free_after = granules(next);
        }
        unlink(s, next);
        mark_start(seg, next, false);
        h->word = (h->word & ~GRANULE_MASK) | (have + free_after);
        h->signature = sign(h);
        block_header* beyond = after(h);
        if (address(beyond) < end(seg)) {
            set_previous(beyond, granules(h));
        } else {
            seg->last = address(h);
        }
    }
    split(s, seg, h, need);
    mark_busy(h, size);
    if (zero && size > *old_size) std::memset(static_cast<char*>(data(h)) + *old_size, 0, size - *old_size);
    return resize_result::resized;
}

bool check(const segment_space& s) {
    std::size_t free_blocks = 0;
    for (const segment* g = s.first; g != nullptr; g = g->next) {
        std::uint64_t previous = 0;
        bool previous_free = false;
        const block_header* h = first_block(g);
        std::size_t starts = 0;
        while (address(h) < end(g)) {
            if (!starts_here(g, h) || !signed_ok(h) || h->previous != previous) return false;
            std::uint64_t n = granules(h);
            if (n < MIN_GRANULES || n > (end(g) - address(h)) / GRANULE) return false;
            if (!busy(h) && previous_free) return false;
            if (busy(h) && unused(h) > capacity(n)) return false;
            free_blocks += busy(h) ? 0 : 1;
            previous_free = !busy(h);
            previous = n;
            ++starts;
            if (address(after(h)) == end(g) && g->last != address(h)) return false;
            h = after(h);
        }
        std::size_t bits = 0;
        for (std::size_t w = 0; w < g->committed / GRANULE / 64; ++w) bits += std::popcount(bitmap(g)[w]);
        if (bits != starts) return false;
    }
    std::size_t listed = 0;
    for (unsigned b = 0; b < BINS; ++b) {
        if ((s.bins[b] != nullptr) != (((s.filled >> b) & 1) != 0)) return false;
        for (block_header* h = s.bins[b]; h != nullptr; h = links_of(h)->next) {
            segment* g = segment_of(s, h);
            if (g == nullptr || !starts_here(g, h) || !signed_ok(h) || busy(h) || bin_of(granules(h)) != b) return false;
            if (++listed > free_blocks) return false;
        }
    }
    return listed == free_blocks;
}

SIZE_T largest_free(const segment_space& s) {
    SIZE_T largest = 0;
    for (unsigned b = BINS; b-- > 0;) {
        for (block_header* h = s.bins[b]; h != nullptr; h = links_of(h)->next)
            if (capacity(granules(h)) > largest) largest = capacity(granules(h));
        if (largest != 0 && b != BINS - 1) break;  // lower bins hold only smaller blocks
    }
    return largest;
}

void give_back_free_pages(segment_space& s) {
    for (block_header* const& head : s.bins) {
        for (block_header* h = head; h != nullptr; h = links_of(h)->next) {
            std::uintptr_t from = round_up(address(h) + sizeof(block_header) + sizeof(links), PAGE);
            std::uintptr_t to = address(after(h)) & ~(std::uintptr_t{PAGE} - 1);
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        }
    }
}

namespace {

ULONG clamp32(SIZE_T n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(n); }

void region_entry(const segment* g, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    *entry = RTL_HEAP_WALK_ENTRY{};
    entry->DataAddress = base(g);
    entry->DataSize = g->committed;
    entry->OverheadBytes = 0;
    entry->SegmentIndex = index;
    entry->Flags = RTL_HEAP_SEGMENT;
    entry->Segment.CommittedSize = clamp32(g->committed);
    entry->Segment.UnCommittedSize = clamp32(g->reserved - g->committed);
    entry->Segment.FirstEntry = data(first_block(g));
    entry->Segment.LastEntry = data(last_block(g));
}

void block_entry(block_header* h, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    *entry = RTL_HEAP_WALK_ENTRY{};
    entry->DataAddress = data(h);
    entry->DataSize = busy(h) ? requested(h) : capacity(granules(h));
    entry->OverheadBytes = UCHAR(sizeof(block_header) + (busy(h) ? unused(h) : 0));
    entry->SegmentIndex = index;
    entry->Flags = busy(h) ? RTL_HEAP_BUSY : 0;
}

// The entry after the end of segment `g`: its uncommitted range, or the
// next segment's region.
walk_result past_blocks(const segment* g, UCHAR index, RTL_HEAP_WALK_ENTRY* entry) {
    if (g->committed < g->reserved) {
        *entry = RTL_HEAP_WALK_ENTRY{};
        entry->DataAddress = base(g) + g->committed;
        entry->DataSize = g->reserved - g->committed;
        entry->SegmentIndex = index;
        entry->Flags = RTL_HEAP_UNCOMMITTED_RANGE;
        return walk_result::entry;
    }
    if (g->next == nullptr) return walk_result::end;
    region_entry(g->next, UCHAR(index + 1), entry);
    return walk_result::entry;
}

}  // namespace

walk_result walk(const segment_space& s, RTL_HEAP_WALK_ENTRY* entry) {
    const void* at = entry->DataAddress;
    const UCHAR index = entry->SegmentIndex;
    if (at == nullptr) {
        if (s.first == nullptr) return walk_result::end;
        region_entry(s.first, 0, entry);
        return walk_result::entry;
    }
    if (entry->Flags & RTL_HEAP_SEGMENT) {
        for (const segment* g = s.first; g != nullptr; g = g->next) {
            if (base(g) != at) continue;
            block_entry(first_block(g), index, entry);
            return walk_result::entry;
        }
        return walk_result::foreign;
    }
    if (entry->Flags & RTL_HEAP_UNCOMMITTED_RANGE) {
        for (const segment* g = s.first; g != nullptr; g = g->next) {
            if (address(at) != end(g) || g->committed == g->reserved) continue;
            if (g->next == nullptr) return walk_result::end;
            region_entry(g->next, UCHAR(index + 1), entry);
            return walk_result::entry;
        }
        return walk_result::foreign;
    }
    const segment* g = segment_of(s, at);
    if (g == nullptr) return walk_result::foreign;
    if (address(at) % GRANULE != 0 || address(at) < address(first_block(g)) + GRANULE) return walk_result::invalid;
    block_header* h = header_of(at);
    const bool cursor_busy = (entry->Flags & RTL_HEAP_BUSY) != 0;
    if (!starts_here(g, h) || !signed_ok(h) || busy(h) != cursor_busy) return walk_result::invalid;
    block_header* next = after(h);
    if (address(next) < end(g)) {
        block_entry(next, index, entry);
        return walk_result::entry;
    }
    return past_blocks(g, index, entry);
}

}  // namespace velmora::platform::segments
