// Lengths of NUL-terminated UTF-16 strings, without calling an export.
#pragma once

#include "base/types.h"

namespace velmora::base {

// Units before the terminator.
constexpr SIZE_T wide_length(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p != 0) ++p;
    return static_cast<SIZE_T>(p - s);
}

// Units before the terminator, looking at no more than `limit` units; `limit`
// when there is none among them (so nothing past s[limit - 1] is read).
constexpr SIZE_T bounded_wide_length(const WCHAR* s, SIZE_T limit) {
    SIZE_T n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

}  // namespace velmora::base
