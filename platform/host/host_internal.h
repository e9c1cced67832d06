// The host's dispatch tables: service handlers by number and the direct entries
// of the gateway page.
//
// Each service or entry lives in its own file and registers itself from a
// VELMORA_SETUP(SETUP_SERVICES) constructor. Both tables are constinit, so
// registration works from any constructor. The gateway page jumps through
// writable slots, so an entry may be registered after the page is mapped; a
// call to an entry or service nobody registered aborts with its address or number.
#pragma once

#include "base/types.h"
#include "platform/platform_internal.h"

namespace velmora::platform {

inline constexpr int SETUP_SERVICES = 104;

}  // namespace velmora::platform

namespace velmora::platform::host {

// A service handler gets the call's handle-or-0, operation code and parameter
// block (packed, little-endian: decode it with memcpy) and returns the 32-bit result.
using ServiceHandler = DWORD (*)(ULONG_PTR handle, ULONG_PTR operation, void* block);

void register_service(ULONG_PTR service, ServiceHandler handler);

// Sets the function a direct entry (one of the ENTRY_* addresses of
// src/host/gateway.h) jumps to; it must have the entry's signature.
void register_entry(ULONG_PTR address, void* function);

// Counts one call of `service` (the dispatcher does this for every call).
void count_service_call(ULONG_PTR service);

}  // namespace velmora::platform::host
