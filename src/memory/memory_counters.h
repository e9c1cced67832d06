// The memory counters of a process, shared by the memory status and the
// process status exports. Only the current process is served.
#pragma once

#include "base/system_records.h"
#include "base/types.h"

namespace velmora::memory {

// Fills `counters` (zeroed, then the working set, pagefile usage and their
// peaks) for the pseudo handle or a handle of the current process. Another
// process gives STATUS_NOT_SUPPORTED; a handle whose id query fails gives
// STATUS_ACCESS_DENIED when the query failed with 5, else STATUS_INVALID_HANDLE.
NTSTATUS process_memory_counters(HANDLE process, VM_COUNTERS* counters);

}  // namespace velmora::memory
