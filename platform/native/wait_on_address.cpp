// RtlWaitOnAddress, RtlWakeAddressSingle and RtlWakeAddressAll: waiters queue
// in buckets hashed by address, each sleeping on a futex word of its own.
#include <array>
#include <cstdint>
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/futex.h"

namespace velmora::platform {
namespace {

struct address_waiter {
    const volatile void* address;
    std::atomic<std::uint32_t> woken;
    address_waiter* next;
    address_waiter* prev;
};

struct address_bucket {
    internal_lock lock;
    address_waiter* head;
    address_waiter* tail;
};

constinit std::array<address_bucket, 256> buckets{};

address_bucket& bucket_of(const volatile void* address) {
    auto v = reinterpret_cast<std::uintptr_t>(address);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return buckets[(v >> 56) & 0xFF];
}

void unlink(address_bucket& b, address_waiter* w) {
    if (w->prev != nullptr) {
        w->prev->next = w->next;
    } else {
        b.head = w->next;
    }
    if (w->next != nullptr) {
        w->next->prev = w->prev;
    } else {
        b.tail = w->prev;
    }
}

// The value is read while other threads may write it: an atomic load of its size.
template <typename T>
bool equal(const volatile void* address, const void* compare) {
    const T now = __atomic_load_n(const_cast<const T*>(static_cast<const volatile T*>(address)), __ATOMIC_SEQ_CST);
    T expected;
    std::memcpy(&expected, compare, sizeof expected);
    return now == expected;
}

bool same_value(const volatile void* address, const void* compare, SIZE_T size) {
    switch (size) {
    case 1: return equal<std::uint8_t>(address, compare);
    case 2: return equal<std::uint16_t>(address, compare);
    case 4: return equal<std::uint32_t>(address, compare);
    default: return equal<std::uint64_t>(address, compare);
    }
}

void wake(const volatile void* address, bool all) {
    address_bucket& b = bucket_of(address);
    internal_lock_guard guard(b.lock);
    for (address_waiter* w = b.head; w != nullptr;) {
        address_waiter* next = w->next;
        if (w->address == address) {
            unlink(b, w);
            w->woken.store(1, std::memory_order_release);
            futex_wake(reinterpret_cast<const std::uint32_t*>(&w->woken), 1);
            if (!all) return;
        }
        w = next;
    }
}

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

// Sleeps while *address equals *compare (1, 2, 4 or 8 bytes); returns on a
// wake of the address (or spuriously: callers re-check), STATUS_TIMEOUT when
// the time-out passes.
NTDLL_API NTSTATUS NTAPI RtlWaitOnAddress(const volatile void* address, const void* compare, SIZE_T size,
                                          const LARGE_INTEGER* timeout) {
    if (size != 1 && size != 2 && size != 4 && size != 8) return STATUS_INVALID_PARAMETER;
    address_bucket& b = bucket_of(address);
    address_waiter self{address, 0, nullptr, nullptr};
    {
        // The value is compared under the bucket lock that wakers take, so a
        // change and wake between the compare and the queueing cannot be missed.
        internal_lock_guard guard(b.lock);
        if (!same_value(address, compare, size)) return STATUS_SUCCESS;
        if (timeout != nullptr && timeout->QuadPart == 0) return STATUS_TIMEOUT;
        self.prev = b.tail;
        if (b.tail != nullptr) {
            b.tail->next = &self;
        } else {
            b.head = &self;
        }
        b.tail = &self;
    }
    wait_deadline deadline{};
    if (timeout != nullptr) deadline = deadline_from_timeout(*timeout);
    const auto* word = reinterpret_cast<const std::uint32_t*>(&self.woken);
    while (self.woken.load(std::memory_order_acquire) == 0) {
        const bool timed_out = futex_wait(word, 0, timeout != nullptr ? &deadline : nullptr) == futex_result::timed_out;
        if (timed_out || (timeout != nullptr && deadline_passed(deadline))) {
            internal_lock_guard guard(b.lock);
            if (self.woken.load(std::memory_order_relaxed) != 0) return STATUS_SUCCESS;
            unlink(b, &self);
            return STATUS_TIMEOUT;
        }
    }
    return STATUS_SUCCESS;
}

NTDLL_API void NTAPI RtlWakeAddressSingle(const void* address) { wake(address, false); }
NTDLL_API void NTAPI RtlWakeAddressAll(const void* address) { wake(address, true); }
