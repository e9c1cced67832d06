// Interlocked singly linked lists on the 16-byte header: one 16-byte
// compare-and-exchange per operation; the sequence in the header defeats ABA.
#include <cstdint>

#include "base/native.h"

namespace {

struct slist_words {
    std::uint64_t low;   // depth (16 bits), sequence (48 bits)
    std::uint64_t high;  // first entry's address (its low 4 bits are always 0)
};

slist_words load(const SLIST_HEADER* header) {
    slist_words w;
    // Two plain loads may tear; the compare-and-exchange below catches it.
    w.low = __atomic_load_n(&header->s.Alignment, __ATOMIC_ACQUIRE);
    w.high = __atomic_load_n(&header->s.Region, __ATOMIC_ACQUIRE);
    return w;
}

bool exchange(SLIST_HEADER* header, slist_words& expected, slist_words desired) {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer sees the builtin (it cannot see the instruction below).
    using word_pair = unsigned __int128;
    word_pair want = (word_pair(expected.high) << 64) | expected.low;
    const word_pair put = (word_pair(desired.high) << 64) | desired.low;
    const bool done = __atomic_compare_exchange_n(reinterpret_cast<word_pair*>(header), &want, put, false,
                                                  __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    expected.low = std::uint64_t(want);
    expected.high = std::uint64_t(want >> 64);
    return done;
#endif
    bool ok;
    asm volatile("lock cmpxchg16b %1"
                 : "=@ccz"(ok), "+m"(*header), "+a"(expected.low), "+d"(expected.high)
                 : "b"(desired.low), "c"(desired.high)
                 : "memory");
    return ok;
}

SLIST_ENTRY* first_of(const slist_words& w) { return reinterpret_cast<SLIST_ENTRY*>(w.high & ~std::uint64_t{0xF}); }
std::uint64_t depth_of(const slist_words& w) { return w.low & 0xFFFF; }
std::uint64_t sequence_of(const slist_words& w) { return w.low >> 16; }
std::uint64_t pack(std::uint64_t depth, std::uint64_t sequence) { return (depth & 0xFFFF) | (sequence << 16); }

}  // namespace

NTDLL_API void NTAPI RtlInitializeSListHead(PSLIST_HEADER header) {
    header->s.Alignment = 0;
    header->s.Region = 0;
}

NTDLL_API PSLIST_ENTRY NTAPI RtlFirstEntrySList(const SLIST_HEADER* header) { return first_of(load(header)); }

NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedPushEntrySList(PSLIST_HEADER header, PSLIST_ENTRY entry) {
    slist_words old = load(header);
    for (;;) {
        __atomic_store_n(&entry->Next, first_of(old), __ATOMIC_RELAXED);
        slist_words next{pack(depth_of(old) + 1, sequence_of(old) + 1), reinterpret_cast<std::uint64_t>(entry)};
        if (exchange(header, old, next)) return first_of(old);
    }
}

// An entry popped by another thread between the read of the first entry and
// the exchange may be reused or freed; the sequence makes the exchange fail
// then, but reading its Next must stay possible, as with every such list.
NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedPopEntrySList(PSLIST_HEADER header) {
    slist_words old = load(header);
    for (;;) {
        SLIST_ENTRY* first = first_of(old);
        if (first == nullptr) return nullptr;
        SLIST_ENTRY* after = __atomic_load_n(&first->Next, __ATOMIC_RELAXED);
        slist_words next{pack(depth_of(old) - 1, sequence_of(old) + 1), reinterpret_cast<std::uint64_t>(after)};
        if (exchange(header, old, next)) return first;
    }
}

NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedFlushSList(PSLIST_HEADER header) {
    slist_words old = load(header);
    for (;;) {
        if (first_of(old) == nullptr) return nullptr;
        slist_words next{pack(0, sequence_of(old) + 1), 0};
        if (exchange(header, old, next)) return first_of(old);
    }
}

NTDLL_API USHORT NTAPI RtlQueryDepthSList(PSLIST_HEADER header) {
    return static_cast<USHORT>(depth_of(load(header)));
}
