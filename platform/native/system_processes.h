// The process list of NtQuerySystemInformation class 5 (system_processes.cpp).
#pragma once

#include "base/types.h"

namespace velmora::platform {

// Fills `information` with the list; too short a buffer gives
// STATUS_INFO_LENGTH_MISMATCH with the length needed in *return_length.
NTSTATUS query_process_list(PVOID information, ULONG length, PULONG return_length);

}  // namespace velmora::platform
