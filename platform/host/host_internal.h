// The host's dispatch tables: service handlers by number and the direct entries
// of the gateway page.
//
// Each service or entry lives in its own file and registers itself from a
// VELMORA_SETUP(SETUP_SERVICES) constructor. Both tables are constinit, so
// registration works from any constructor. The gateway page jumps through
// writable slots, so an entry may be registered after the page is mapped; a
// call to an entry nobody registered aborts with its address; a service nobody
// registered answers 0xC00000BB ("not supported") and is reported once on stderr.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/types.h"
#include "host/services.h"
#include "platform/platform_internal.h"

namespace velmora::platform {

inline constexpr int SETUP_SERVICES = 104;

}  // namespace velmora::platform

namespace velmora::platform::host {

namespace services = velmora::host;  // src/host/services.h, beside this namespace's own host

// Blocks come packed and at any alignment: a handler copies one in and out
// whole, as the record services.h declares for it.
template <typename T>
T read_block(const void* block) {
    T value;
    std::memcpy(&value, block, sizeof value);
    return value;
}
template <typename T>
void write_block(void* block, const T& value) {
    std::memcpy(block, &value, sizeof value);
}

// A service handler gets the call's handle-or-0, operation code and parameter
// block (packed, little-endian: decode it with memcpy) and returns the 32-bit result.
using service_handler = DWORD (*)(ULONG_PTR handle, ULONG_PTR operation, void* block);

void register_service(ULONG_PTR service, service_handler handler);

// Sets the function a direct entry (one of the ENTRY_* addresses of
// src/host/gateway.h) jumps to; it must have the entry's signature.
void register_entry(ULONG_PTR address, void* function);

// The function registered for a direct entry, or null while there is none.
void* entry_function(ULONG_PTR address);

// Counts one call of `service` (the dispatcher does this for every call).
void count_service_call(ULONG_PTR service);

// Makes the next `count` calls of `service` answer `result` without reaching
// its handler (count 0 ends it); for tests of the library's fallbacks.
void force_service_result(ULONG_PTR service, DWORD result, std::uint32_t count);

// What a direct entry does first with the same counters, keyed by the entry's address: counts
// the call and takes one forced result when any is left (true with it in *result).
bool take_forced_entry_result(ULONG_PTR address, DWORD* result);

// Calls of `service` counted since the last reset; the reset zeroes every
// counter, ends forced results and lets an unserved service be reported again.
std::uint64_t service_call_count(ULONG_PTR service);
void reset_service_call_counts();

// Where the service-call entry jumps: counts the call and runs the service's
// handler; a service nobody registered answers "not supported" (see above).
// It takes the gateway entry's convention. (The plain symbol name lets the gateway
// page's forwarder jump to it.)
DWORD WINAPI dispatch_service_call(ULONG_PTR handle, ULONG_PTR service, ULONG_PTR operation, void* block)
    __asm__("velmora_host_dispatch_service_call");

}  // namespace velmora::platform::host
