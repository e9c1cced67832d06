// Reader of the platform's shared user data page, mapped read-only at 0x7FFE0000.
#pragma once

#include "base/types.h"

namespace velmora::base {

inline constexpr ULONG_PTR USER_SHARED_DATA = 0x7FFE0000;
inline constexpr ULONG_PTR SHARED_TIME_ZONE_BIAS = 0x20;  // low word, high word 1, high word 2
inline constexpr ULONG_PTR SHARED_SYSTEM_ROOT = 0x30;     // UTF-16, NUL-terminated
inline constexpr ULONG_PTR SHARED_PROCESSOR_FEATURES = 0x274;  // 64 bytes, one per feature number

inline const volatile DWORD* shared_dword(ULONG_PTR offset) {
    return reinterpret_cast<const volatile DWORD*>(USER_SHARED_DATA + offset);
}

// The writer stores high word 2, the low word, then high word 1; reading in the
// opposite order and retrying while the high words differ never sees a torn value.
inline LONGLONG time_zone_bias() {
    const volatile DWORD* word = shared_dword(SHARED_TIME_ZONE_BIAS);
    for (;;) {
        DWORD high1 = word[1];
        DWORD low = word[0];
        DWORD high2 = word[2];
        if (high1 == high2) return static_cast<LONGLONG>((static_cast<ULONGLONG>(high1) << 32) | low);
    }
}

inline const WCHAR* system_root() { return reinterpret_cast<const WCHAR*>(USER_SHARED_DATA + SHARED_SYSTEM_ROOT); }

}  // namespace velmora::base
