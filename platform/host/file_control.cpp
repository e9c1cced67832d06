// Test control of the host's files: injected write failures, so tests can see
// what a copy leaves behind when the disk fails in the middle of it.
#include <atomic>
#include <cstdint>

#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

// Writes still to let through, writes to fail after them, and the error they fail with.
constinit std::atomic<std::uint32_t> writes_to_skip{0};
constinit std::atomic<std::uint32_t> writes_to_fail{0};
constinit std::atomic<std::uint32_t> write_error{0};

void reset_file_failures() {
    writes_to_fail.store(0, std::memory_order_relaxed);
    writes_to_skip.store(0, std::memory_order_relaxed);
}

VELMORA_SETUP(SETUP_SERVICES) void register_file_reset() { register_reset_hook(reset_file_failures); }

}  // namespace

DWORD injected_write_failure() {
    if (writes_to_fail.load(std::memory_order_relaxed) == 0) return 0;
    std::uint32_t skip = writes_to_skip.load(std::memory_order_relaxed);
    while (skip != 0) {
        if (writes_to_skip.compare_exchange_weak(skip, skip - 1, std::memory_order_relaxed)) return 0;
    }
    std::uint32_t left = writes_to_fail.load(std::memory_order_relaxed);
    while (left != 0) {
        if (writes_to_fail.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return write_error.load(std::memory_order_relaxed);
        }
    }
    return 0;
}

}  // namespace velmora::platform::host

VELMORA_CONTROL_API void velmora_control_fail_file_writes(std::uint32_t skip, std::uint32_t count,
                                                          std::uint32_t error) {
    using namespace velmora::platform::host;
    writes_to_fail.store(0, std::memory_order_relaxed);
    writes_to_skip.store(skip, std::memory_order_relaxed);
    write_error.store(error == 0 ? 31 : error, std::memory_order_relaxed);
    writes_to_fail.store(count, std::memory_order_relaxed);
}
