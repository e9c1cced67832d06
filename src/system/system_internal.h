// Helpers shared by the system identity files.
#pragma once

#include "base/types.h"
#include "system/system.h"

namespace velmora::system {

// Identifiers match byte for byte, all 16.
inline bool same_guid(const GUID& a, const GUID& b) { return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace velmora::system
