// The time-out rule of the waits: milliseconds to a native interval.
#pragma once

#include "base/records.h"
#include "base/types.h"

namespace velmora::base {

// INFINITE is no time-out (null); m ms are m * -10000 (relative 100-ns units),
// computed in 64 bits so no value of m overflows.
inline PLARGE_INTEGER timeout_of(DWORD milliseconds, LARGE_INTEGER* storage) {
    if (milliseconds == INFINITE) return nullptr;
    storage->QuadPart = static_cast<LONGLONG>(ULONGLONG{milliseconds} * static_cast<ULONGLONG>(-10000LL));
    return storage;
}

}  // namespace velmora::base
