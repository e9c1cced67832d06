// The test-control API: time zone bias, command line, host call counts, and the
// reset of the host state every piece keeps.
#include "platform/control.h"

#include <array>
#include <atomic>

#include "platform/control_internal.h"
#include "platform/host/host_internal.h"
#include "platform/host/shared_data.h"
#include "platform/native/heap.h"
#include "platform/native/process_block.h"

namespace velmora::platform {
namespace {

// Hands control calls on to the parts of the host that hold the state, and keeps a table of hooks
// through which other pieces join a reset. Registration fills the slots from the front and nothing
// here empties one, so the used slots have no gaps. A reset first restores the state it reaches by
// direct calls, then runs the hooks in slot order and stops at the first empty slot.
constinit std::array<std::atomic<void (*)()>, 32> reset_hooks{};

}  // namespace

bool register_reset_hook(void (*hook)()) {
    if (hook == nullptr) return false;
    for (auto& slot : reset_hooks) {
        // A failed exchange loads the slot's current value into expected, which lets the next test
        // recognise a hook already registered. It starts as null for each slot; with 32 other
        // hooks in place, a 33rd matches no slot and gets false.
        void (*expected)() = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel)) return true;
        if (expected == hook) return true;
    }
    return false;
}

}  // namespace velmora::platform

VELMORA_CONTROL_API void velmora_control_set_time_zone_bias(std::int64_t bias) {
    velmora::platform::host::set_time_zone_bias(bias);
}

VELMORA_CONTROL_API bool velmora_control_set_command_line(const char16_t* command_line) {
    return velmora::platform::set_command_line(command_line);
}

VELMORA_CONTROL_API bool velmora_control_set_image_path(const char16_t* path) {
    return velmora::platform::set_image_path(path);
}

VELMORA_CONTROL_API void velmora_control_force_host_result(std::uint64_t service, std::uint32_t result,
                                                           std::uint32_t count) {
    velmora::platform::host::force_service_result(service, result, count);
}

VELMORA_CONTROL_API std::uint64_t velmora_control_host_call_count(std::uint64_t service) {
    return velmora::platform::host::service_call_count(service);
}

VELMORA_CONTROL_API void velmora_control_reset_host() {
    velmora::platform::host::reset_service_call_counts();
    velmora::platform::host::set_time_zone_bias(0);
    velmora::platform::reset_command_line();
    velmora::platform::set_image_path(nullptr);
    velmora::platform::reset_allocation_failures();
    for (auto& slot : velmora::platform::reset_hooks) {
        void (*hook)() = slot.load(std::memory_order_acquire);
        if (hook == nullptr) break;
        hook();
    }
}
