// The host service dispatcher: handlers and call counters by service number.
//
// One constinit open-addressed table holds both; a service gets its slot the
// first time it is registered or called, and keeps it, so lookups need no lock.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

struct service_slot {
    std::atomic<ULONG_PTR> key;  // service + 1; 0 marks a free slot
    std::atomic<service_handler> handler;
    std::atomic<std::uint64_t> calls;
    std::atomic<std::uint32_t> forced_calls;  // how many next calls answer forced_result unserved
    std::atomic<DWORD> forced_result;
    std::atomic<bool> warned;  // an unserved call has been reported
};

constexpr size_t SLOT_COUNT = 512;  // a power of two, far above the number of services
constinit service_slot slots[SLOT_COUNT] = {};

size_t home_of(ULONG_PTR service) {
    return static_cast<size_t>((static_cast<std::uint64_t>(service) * 0x9E3779B97F4A7C15ull) >> 55) &
           (SLOT_COUNT - 1);
}

service_slot* find(ULONG_PTR service, bool insert) {
    const ULONG_PTR key = service + 1;
    if (key == 0) return nullptr;
    for (size_t probe = 0, at = home_of(service); probe < SLOT_COUNT; ++probe, at = (at + 1) & (SLOT_COUNT - 1)) {
        service_slot& slot = slots[at];
        ULONG_PTR seen = slot.key.load(std::memory_order_acquire);
        if (seen == key) return &slot;
        if (seen != 0) continue;
        if (!insert) return nullptr;
        if (slot.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) return &slot;
        if (seen == key) return &slot;
    }
    return nullptr;
}

service_slot& slot_for(ULONG_PTR service) {
    service_slot* slot = find(service, true);
    if (slot == nullptr) {
        std::fprintf(stderr, "velmora-platform: no room for host service 0x%llx\n",
                     static_cast<unsigned long long>(service));
        std::abort();
    }
    return *slot;
}

}  // namespace

void register_service(ULONG_PTR service, service_handler handler) {
    service_handler expected = nullptr;
    service_slot& slot = slot_for(service);
    if (handler == nullptr ||
        (!slot.handler.compare_exchange_strong(expected, handler, std::memory_order_acq_rel) && expected != handler)) {
        std::fprintf(stderr, "velmora-platform: host service 0x%llx registered twice\n",
                     static_cast<unsigned long long>(service));
        std::abort();
    }
}

void count_service_call(ULONG_PTR service) { slot_for(service).calls.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t service_call_count(ULONG_PTR service) {
    const service_slot* slot = find(service, false);
    return slot == nullptr ? 0 : slot->calls.load(std::memory_order_relaxed);
}

void reset_service_call_counts() {
    for (service_slot& slot : slots) {
        slot.calls.store(0, std::memory_order_relaxed);
        slot.forced_calls.store(0, std::memory_order_relaxed);
        slot.warned.store(false, std::memory_order_relaxed);
    }
}

void force_service_result(ULONG_PTR service, DWORD result, std::uint32_t count) {
    service_slot& slot = slot_for(service);
    slot.forced_result.store(result, std::memory_order_relaxed);
    slot.forced_calls.store(count, std::memory_order_release);
}

namespace {

// Takes one forced answer when any is left.
bool take_forced_result(service_slot& slot, DWORD* result) {
    std::uint32_t left = slot.forced_calls.load(std::memory_order_acquire);
    while (left != 0) {
        if (slot.forced_calls.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
            *result = slot.forced_result.load(std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace

bool take_forced_entry_result(ULONG_PTR address, DWORD* result) {
    service_slot& slot = slot_for(address);
    slot.calls.fetch_add(1, std::memory_order_relaxed);
    return take_forced_result(slot, result);
}

namespace {

// A service no host piece serves yet answers "not supported" instead of taking
// the caller's process down: read as a status or an attribute-or-error value,
// 0xC00000BB fails the call with 50; a caller that reads a plain error code
// stores 0xC00000BB itself. The first such call says so once.
DWORD unserved_service(service_slot& slot, ULONG_PTR service, ULONG_PTR operation) {
    if (!slot.warned.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(stderr, "velmora-platform: host service 0x%llx (operation %llu) is not served; answering "
                     "\"not supported\"\n",
                     static_cast<unsigned long long>(service), static_cast<unsigned long long>(operation));
    }
    return static_cast<DWORD>(0xC00000BB);
}

}  // namespace

DWORD WINAPI dispatch_service_call(ULONG_PTR handle, ULONG_PTR service, ULONG_PTR operation, void* block) {
    service_slot& slot = slot_for(service);
    slot.calls.fetch_add(1, std::memory_order_relaxed);
    DWORD forced;
    if (take_forced_result(slot, &forced)) return forced;
    service_handler handler = slot.handler.load(std::memory_order_acquire);
    if (handler == nullptr) return unserved_service(slot, service, operation);
    return handler(handle, operation, block);
}

}  // namespace velmora::platform::host
