// The tick entry: milliseconds of the monotonic clock.
#include <time.h>

#include "host/gateway.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

// Gives whole milliseconds and drops the rest: 12 s and 345678901 ns make 12345. Seconds are
// widened to 64 bits before the multiplication, so the count does not wrap at 32 bits.
ULONGLONG WINAPI tick_count() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

VELMORA_SETUP(SETUP_SERVICES) void register_tick() {
    // The typed pointer makes the compiler check the signature before the cast erases it.
    velmora::host::TickCountFn entry = tick_count;
    register_entry(velmora::host::ENTRY_TICK_COUNT, reinterpret_cast<void*>(entry));
}

}  // namespace
}  // namespace velmora::platform::host
