// Allocation failure injection: velmora_control_fail_allocations and the check
// every heap allocation and re-allocation makes.
//
// Calls are numbered from the moment injection is armed; call n fails when
// skip <= n < skip + count. The generation is odd while injection is armed;
// while it is off the check is one plain load.
#include <atomic>
#include <cstdint>

#include "platform/control.h"
#include "platform/native/futex.h"
#include "platform/native/heap.h"

namespace velmora::platform {

constinit std::atomic<std::uint64_t> allocation_failure_generation{0};

namespace {

constinit std::atomic<std::uint64_t> calls{0};
constinit std::atomic<std::uint64_t> first_failure{0};
constinit std::atomic<std::uint64_t> end_of_failures{0};
constinit internal_lock control_lock;  // orders concurrent re-arming

}  // namespace

bool armed_allocation_should_fail() {
    std::uint64_t g = allocation_failure_generation.load(std::memory_order_acquire);
    if ((g & 1) == 0) return false;
    std::uint64_t n = calls.fetch_add(1, std::memory_order_relaxed);
    if (n < first_failure.load(std::memory_order_relaxed)) return false;
    if (n < end_of_failures.load(std::memory_order_relaxed)) return true;
    // The window has passed: disarm, unless someone re-armed meanwhile.
    allocation_failure_generation.compare_exchange_strong(g, g + 1, std::memory_order_relaxed);
    return false;
}

void reset_allocation_failures() { velmora_control_fail_allocations(0, 0); }

}  // namespace velmora::platform

using namespace velmora::platform;

VELMORA_CONTROL_API void velmora_control_fail_allocations(std::uint32_t skip, std::uint32_t count) {
    internal_lock_guard guard(control_lock);
    std::uint64_t g = allocation_failure_generation.load(std::memory_order_relaxed);
    if (g & 1) allocation_failure_generation.store(++g, std::memory_order_seq_cst);
    if (count == 0) return;
    calls.store(0, std::memory_order_relaxed);
    first_failure.store(skip, std::memory_order_relaxed);
    end_of_failures.store(std::uint64_t{skip} + count, std::memory_order_relaxed);
    allocation_failure_generation.store(g + 1, std::memory_order_release);
}
