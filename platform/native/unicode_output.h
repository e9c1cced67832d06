// The output rule the stand-in's normalizer and IDN routines share: a capacity of 0 asks for the
// length, a capacity too small gets STATUS_BUFFER_TOO_SMALL and the length, else the text.
#pragma once

#include <cstring>

#include "base/status.h"
#include "base/types.h"

namespace velmora::platform {

inline NTSTATUS put_unicode_result(const WCHAR* text, LONG length, PWSTR destination, PLONG destination_length) {
    const LONG capacity = *destination_length;
    *destination_length = length;
    if (capacity == 0) return STATUS_SUCCESS;
    if (length > capacity) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(destination, text, static_cast<size_t>(length) * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// The source's length in units: through the terminator (counted) for -1.
inline LONG unicode_source_length(PCWSTR source, LONG source_length) {
    if (source_length != -1) return source_length;
    LONG n = 0;
    while (source[n]) ++n;
    return n + 1;
}

}  // namespace velmora::platform
