// SERVICE_MEMORY_COUNTERS: the memory counters of the current process, read from
// /proc/self/status. The working set and its peak are VmRSS and VmHWM. The
// pagefile usage (commit) is VmData: private writable mappings, which leaves
// out reserved inaccessible ranges as commit does. Linux keeps no peak of it,
// so the peak is the largest value this host has read. The control API can fix
// all four, so the library's formulas can be tested on exact values.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/status.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/host_internal.h"
#include "platform/native/futex.h"

namespace velmora::platform::host {
namespace {

using velmora::host::memory_counters_block;

constinit std::atomic<std::uint64_t> peak_commit{0};
constinit internal_lock fixed_lock;
constinit bool fixed = false;
constinit memory_counters_block fixed_counters{};

// The value in kB of the line "<name>:  <n> kB", in bytes; false when absent.
bool field_bytes(const char* text, const char* name, std::uint64_t* bytes) {
    const std::size_t length = std::strlen(name);
    for (const char* line = text; line != nullptr && *line != 0;) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            *bytes = std::strtoull(line + length + 1, nullptr, 10) * 1024;
            return true;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return false;
}

bool read_status(char* text, std::size_t size) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t used = 0;
    for (ssize_t n; used + 1 < size && (n = read(fd, text + used, size - 1 - used)) > 0;) used += std::size_t(n);
    close(fd);
    text[used] = 0;
    return used != 0;
}

bool measure(memory_counters_block* out) {
    char text[4096];
    if (!read_status(text, sizeof text)) return false;
    if (!field_bytes(text, "VmRSS", &out->working_set) || !field_bytes(text, "VmHWM", &out->peak_working_set) ||
        !field_bytes(text, "VmData", &out->pagefile_usage))
        return false;
    std::uint64_t peak = peak_commit.load(std::memory_order_relaxed);
    while (peak < out->pagefile_usage &&
           !peak_commit.compare_exchange_weak(peak, out->pagefile_usage, std::memory_order_relaxed)) {
    }
    out->peak_pagefile_usage = peak < out->pagefile_usage ? out->pagefile_usage : peak;
    return true;
}

DWORD memory_counters(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    if (operation != velmora::host::MEMORY_COUNTERS_QUERY || block == nullptr)
        return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    if (handle != 0) return static_cast<DWORD>(STATUS_NOT_SUPPORTED);
    memory_counters_block counters{};
    bool have;
    {
        internal_lock_guard guard(fixed_lock);
        have = fixed;
        counters = fixed_counters;
    }
    if (!have && !measure(&counters)) return static_cast<DWORD>(STATUS_UNSUCCESSFUL);
    std::memcpy(block, &counters, sizeof counters);
    return STATUS_SUCCESS;
}

void unfix_memory_counters() { velmora_control_set_memory_counters(nullptr); }

VELMORA_SETUP(SETUP_SERVICES) void register_memory_counters() {
    register_service(velmora::host::SERVICE_MEMORY_COUNTERS, memory_counters);
    register_reset_hook(unfix_memory_counters);
}

}  // namespace
}  // namespace velmora::platform::host

VELMORA_CONTROL_API void velmora_control_set_memory_counters(const std::uint64_t* counters) {
    using namespace velmora::platform;
    using namespace velmora::platform::host;
    internal_lock_guard guard(fixed_lock);
    fixed = counters != nullptr;
    fixed_counters = {};
    if (counters != nullptr) std::memcpy(&fixed_counters, counters, sizeof fixed_counters);
}
