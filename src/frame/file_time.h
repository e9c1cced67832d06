// FILETIME as a 64-bit count. A FILETIME is only 4-byte aligned, so it is
// always copied, never read or written through a 64-bit pointer.
#pragma once

#include <cstring>

#include "base/records.h"
#include "base/types.h"

namespace velmora::frame {

inline ULONGLONG load_file_time(const FILETIME* ft) {
    ULONGLONG value;
    std::memcpy(&value, ft, sizeof value);
    return value;
}

inline void store_file_time(FILETIME* ft, ULONGLONG value) { std::memcpy(ft, &value, sizeof value); }

inline FILETIME make_file_time(ULONGLONG value) {
    FILETIME ft;
    store_file_time(&ft, value);
    return ft;
}

}  // namespace velmora::frame
