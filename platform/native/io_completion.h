// Completion ports for the host's I/O engine: posting a packet to a port it
// holds a reference on, and telling a port object from a handle.
#pragma once

#include "base/types.h"
#include "platform/native/objects.h"

namespace velmora::platform {

// Queues a packet on `port` (an io_completion object); dropped when the port
// is closed. Never blocks; STATUS_NO_MEMORY when no packet can be made.
NTSTATUS post_io_completion(object_header* port, ULONG_PTR key, ULONG_PTR apc_context, NTSTATUS status,
                            ULONG_PTR information);

}  // namespace velmora::platform
