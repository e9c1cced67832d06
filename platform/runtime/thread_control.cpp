// The control API over CreateThread: live threads by start routine and
// parameter, and injected creation failures numbered like the heap's.
#include "platform/runtime/thread_control.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

struct live_thread {
    const void* start;
    const void* parameter;
    const void* token;  // the thread's own marker, unique while it lives
};

std::mutex& live_mutex() {
    static std::mutex m;
    return m;
}
std::vector<live_thread>& live_threads() {
    static std::vector<live_thread> v;
    return v;
}
thread_local bool counted = false;
thread_local char marker;

std::mutex& failure_mutex() {
    static std::mutex m;
    return m;
}
constinit std::atomic<bool> failing{false};
constinit std::uint64_t calls = 0;
constinit std::uint64_t first_failure = 0;
constinit std::uint64_t end_of_failures = 0;
constinit DWORD failure_error = 0;

void stop_failures() { velmora_control_fail_thread_creation(0, 0, 0); }

VELMORA_SETUP(SETUP_GATEWAY + 2) void register_thread_reset() { register_reset_hook(stop_failures); }

}  // namespace

bool thread_creation_should_fail(DWORD* error) {
    if (!failing.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(failure_mutex());
    const std::uint64_t n = calls++;
    if (n < first_failure || n >= end_of_failures) return false;
    *error = failure_error;
    return true;
}

void thread_started(const void* start, const void* parameter) {
    std::lock_guard lock(live_mutex());
    live_threads().push_back({start, parameter, &marker});
    counted = true;
}

void thread_exiting() {
    if (!counted) return;
    counted = false;
    std::lock_guard lock(live_mutex());
    auto& v = live_threads();
    v.erase(std::find_if(v.begin(), v.end(), [](const live_thread& t) { return t.token == &marker; }));
}

}  // namespace velmora::platform

using namespace velmora::platform;

VELMORA_CONTROL_API void velmora_control_fail_thread_creation(std::uint32_t skip, std::uint32_t count,
                                                              std::uint32_t error) {
    std::lock_guard lock(failure_mutex());
    calls = 0;
    first_failure = skip;
    end_of_failures = std::uint64_t{skip} + count;
    failure_error = error;
    failing.store(count != 0, std::memory_order_release);
}

VELMORA_CONTROL_API std::size_t velmora_control_live_threads(const void* start, const void* parameter) {
    std::lock_guard lock(live_mutex());
    return std::size_t(std::count_if(live_threads().begin(), live_threads().end(), [&](const live_thread& t) {
        return (start == nullptr || t.start == start) && (parameter == nullptr || t.parameter == parameter);
    }));
}

VELMORA_CONTROL_API std::size_t velmora_control_live_thread_starts(const void** starts, std::size_t capacity) {
    std::lock_guard lock(live_mutex());
    const auto& v = live_threads();
    for (std::size_t i = 0; i < v.size() && i < capacity; ++i) starts[i] = v[i].start;
    return v.size();
}
