// RtlCopyMemoryNonTemporal: a copy whose stores bypass the caches, for large
// blocks the caller will not read again soon. The destination's unaligned head
// and its tail go through memcpy; the 16-byte aligned body is written with
// streaming stores and fenced, so the bytes are visible when the call returns.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "base/native.h"

NTDLL_API void NTAPI RtlCopyMemoryNonTemporal(PVOID destination, const void* source, SIZE_T length) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    const SIZE_T head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    if (length < head + 64) {
        std::memcpy(to, from, length);
        return;
    }
    std::memcpy(to, from, head);
    to += head;
    from += head;
    length -= head;
    for (; length >= 64; to += 64, from += 64, length -= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    _mm_sfence();
    std::memcpy(to, from, length);
}
