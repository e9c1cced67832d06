// The operations of host service 0xC0 served outside pipe_service.cpp.
#pragma once

#include "base/types.h"

namespace velmora::platform::host {

// A handler of one operation: the block in, a plain error code out.
using host_io_operation = DWORD (*)(void* block);
void register_host_io_operation(ULONG_PTR operation, host_io_operation handler);

}  // namespace velmora::platform::host
