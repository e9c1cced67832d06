// Helpers shared by the system identity files.
#pragma once

#include "base/types.h"
#include "system/system.h"

namespace velmora::system {

// Identifiers match byte for byte, all 16.
inline bool same_guid(const GUID& a, const GUID& b) { return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0; }

// The four numbers, and the extended form's service pack, suite and product type, between
// the wide and ANSI records (the reserved byte and the service pack text stay).
template <typename To, typename From>
void copy_numbers(To& to, const From& from) {
    to.dwMajorVersion = from.dwMajorVersion;
    to.dwMinorVersion = from.dwMinorVersion;
    to.dwBuildNumber = from.dwBuildNumber;
    to.dwPlatformId = from.dwPlatformId;
}
template <typename To, typename From>
void copy_extended(To& to, const From& from) {
    to.wServicePackMajor = from.wServicePackMajor;
    to.wServicePackMinor = from.wServicePackMinor;
    to.wSuiteMask = from.wSuiteMask;
    to.wProductType = from.wProductType;
}

}  // namespace velmora::system
