// The key builder's levels, finalization and the comparison of the levels past the primary one.
#include <cstring>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "host/gateway.h"
#include "host/services.h"
#include "nls/collation/collation_internal.h"

namespace velmora::nls {

namespace {

inline int sign_of(int v) { return (v > 0) - (v < 0); }

// Byte-wise over the common length; on a common prefix the longer level is greater, or the
// shorter one when `shorter_greater`.
int compare_level(const key_level& a, const key_level& b, bool shorter_greater) {
    DWORD common = a.length < b.length ? a.length : b.length;
    if (common) {
        if (int d = std::memcmp(a.data, b.data, common)) return sign_of(d);
    }
    if (a.length == b.length) return 0;
    int longer = a.length > b.length ? 1 : -1;
    return shorter_greater ? -longer : longer;
}

void trim(key_level& l, BYTE value) {
    const BYTE* data = l.data;
    DWORD n = l.length;
    while (n && data[n - 1] == value) --n;
    l.length = n;
}

// Trailing weights of 2 and below carry nothing: the plain diacritic and case.
void trim_low(key_level& l) {
    const BYTE* data = l.data;
    DWORD n = l.length;
    while (n && data[n - 1] <= 2) --n;
    l.length = n;
}

}  // namespace

void copy_collation_bytes(void* destination, const void* source, SIZE_T bytes) {
    if (bytes >= HOST_COPY_THRESHOLD) {
        host::memory_copy_block block{reinterpret_cast<ULONGLONG>(destination), reinterpret_cast<ULONGLONG>(source),
                                      bytes};
        if (host::call(host::SERVICE_MEMORY_COPY, host::MEMORY_COPY_OFFER, &block)) return;
    }
    std::memmove(destination, source, bytes);
}

bool grow_level(key_level& l) {
    if (l.heap || l.length >= l.capacity) return false;
    auto* block = l.heap.allocate_units<BYTE>(l.capacity);
    if (!block) {
        // The level keeps what it has and records nothing more.
        l.capacity = 0;
        l.room = 0;
        return false;
    }
    if (l.length) copy_collation_bytes(block, l.data, l.length);
    l.data = block;
    l.room = l.capacity;
    return true;
}

void init_builder(key_builder& b, DWORD units, DWORD flags, BYTE* primary_inline, DWORD primary_inline_size,
                  BYTE* shared_inline, BYTE* kana_inline, bool primary_only) {
    const bool no_diacritics = (flags & NORM_IGNORENONSPACE) != 0;
    const DWORD capacities[LEVEL_COUNT] = {
        PRIMARY_BYTES_PER_UNIT * units, no_diacritics ? 0 : 3 * units, 3 * units, 4 * units,
        no_diacritics ? 0 : units, no_diacritics ? 0 : units, units, units,
    };
    if (primary_only) {
        set_level(b.levels[LEVEL_PRIMARY], primary_inline, capacities[LEVEL_PRIMARY],
                  primary_inline_size < capacities[LEVEL_PRIMARY] ? primary_inline_size : capacities[LEVEL_PRIMARY]);
        for (DWORD i = LEVEL_DIACRITIC; i < LEVEL_COUNT; ++i) set_level(b.levels[i], nullptr, 0, 0);
        b.discarded = 0;
        b.kana_present = false;
        return;
    }
    auto set = [&](DWORD i, BYTE* data, DWORD size) {
        set_level(b.levels[i], data, capacities[i], size < capacities[i] ? size : capacities[i]);
    };
    set(LEVEL_PRIMARY, primary_inline, primary_inline_size);
    if (no_diacritics) {
        constexpr DWORD share = SHARED_INLINE / 2, kana_share = KANA_INLINE / 2;
        set(LEVEL_DIACRITIC, nullptr, 0);
        set(LEVEL_CASE, shared_inline, share);
        set(LEVEL_SPECIAL, shared_inline + share, share);
        set(LEVEL_KANA_SMALL, nullptr, 0);
        set(LEVEL_KANA_REPEAT, nullptr, 0);
        set(LEVEL_KANA_TYPE, kana_inline, kana_share);
        set(LEVEL_KANA_WIDTH, kana_inline + kana_share, kana_share);
    } else {
        constexpr DWORD share = SHARED_INLINE / 3, kana_share = KANA_INLINE / 4;
        for (DWORD i = LEVEL_DIACRITIC; i <= LEVEL_SPECIAL; ++i)
            set(i, shared_inline + (i - LEVEL_DIACRITIC) * share, share);
        for (DWORD i = LEVEL_KANA_SMALL; i <= LEVEL_KANA_WIDTH; ++i)
            set(i, kana_inline + (i - LEVEL_KANA_SMALL) * kana_share, kana_share);
    }
    b.discarded = 0;
    b.kana_present = false;
}

void clear_builder(key_builder& b) {
    for (key_level& l : b.levels) l.length = 0;
    b.discarded = 0;
    b.kana_present = false;
}

void finalize_builder(key_builder& b, DWORD sort_flags) {
    key_level& diacritics = b.levels[LEVEL_DIACRITIC];
    if (sort_flags & SORT_FLAG_REVERSE_DIACRITICS) {
        for (DWORD i = 0, j = diacritics.length; i + 1 < j; ++i, --j) {
            BYTE t = diacritics.data[i];
            diacritics.data[i] = diacritics.data[j - 1];
            diacritics.data[j - 1] = t;
        }
    }
    trim_low(b.levels[LEVEL_DIACRITIC]);
    trim_low(b.levels[LEVEL_CASE]);
    b.kana_present = b.levels[LEVEL_KANA_TYPE].length != 0;
    if (!b.kana_present) return;
    trim(b.levels[LEVEL_KANA_SMALL], 0xC6);
    trim(b.levels[LEVEL_KANA_REPEAT], 0x03);
    trim(b.levels[LEVEL_KANA_TYPE], 0xE4);
    trim(b.levels[LEVEL_KANA_WIDTH], 0xC5);
}

int compare_tail_levels(const key_builder& a, const key_builder& b) {
    if (int d = compare_level(a.levels[LEVEL_DIACRITIC], b.levels[LEVEL_DIACRITIC], false)) return d;
    if (int d = compare_level(a.levels[LEVEL_CASE], b.levels[LEVEL_CASE], false)) return d;
    if (a.kana_present && b.kana_present) {
        if (int d = compare_level(a.levels[LEVEL_KANA_SMALL], b.levels[LEVEL_KANA_SMALL], true)) return d;
        if (int d = compare_level(a.levels[LEVEL_KANA_REPEAT], b.levels[LEVEL_KANA_REPEAT], false)) return d;
        if (int d = compare_level(a.levels[LEVEL_KANA_TYPE], b.levels[LEVEL_KANA_TYPE], true)) return d;
        if (int d = compare_level(a.levels[LEVEL_KANA_WIDTH], b.levels[LEVEL_KANA_WIDTH], true)) return d;
    } else if (a.kana_present != b.kana_present) {
        return a.kana_present ? 1 : -1;
    }
    return compare_level(a.levels[LEVEL_SPECIAL], b.levels[LEVEL_SPECIAL], false);
}

}  // namespace velmora::nls
