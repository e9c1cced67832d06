// The system information classes about processors, nodes and logical processors (1, 55 and 73), which
// NtQuerySystemInformation hands on, and the processor feature array.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace velmora::platform {

NTSTATUS query_processor_information(ULONG info_class, PVOID information, ULONG length, PULONG return_length);

// The platform's 64 feature bytes, one per published feature number, from cpuid.
void processor_features(std::uint8_t features[64]);

}  // namespace velmora::platform
