// RtlEncodePointer and RtlDecodePointer: a pointer XOR-ed with the process's
// cookie, then rotated right by the cookie's low six bits. The cookie comes from
// getrandom on first use; a process never sees two.
#include <sys/random.h>

#include <atomic>
#include <cstdint>

#include "base/native.h"

namespace {

constinit std::atomic<std::uint64_t> cookie_value{0};

std::uint64_t cookie() {
    std::uint64_t value = cookie_value.load(std::memory_order_acquire);
    if (value != 0) return value;
    std::uint64_t fresh = 0;
    while (fresh == 0) {
        if (getrandom(&fresh, sizeof fresh, 0) != sizeof fresh) fresh = 0;  // interrupted: ask again
    }
    std::uint64_t expected = 0;
    return cookie_value.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel) ? fresh : expected;
}

std::uint64_t rotate_right(std::uint64_t value, unsigned count) {
    count &= 63;
    return count == 0 ? value : (value >> count) | (value << (64 - count));
}

}  // namespace

NTDLL_API PVOID NTAPI RtlEncodePointer(PVOID pointer) {
    const std::uint64_t c = cookie();
    return reinterpret_cast<PVOID>(rotate_right(reinterpret_cast<std::uint64_t>(pointer) ^ c, c & 63));
}

NTDLL_API PVOID NTAPI RtlDecodePointer(PVOID pointer) {
    const std::uint64_t c = cookie();
    const unsigned count = c & 63;
    const std::uint64_t value = reinterpret_cast<std::uint64_t>(pointer);
    return reinterpret_cast<PVOID>(rotate_right(value, 64 - count) ^ c);
}
