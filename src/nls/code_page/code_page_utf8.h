// The library's UTF-8 converters, used by MultiByteToWideChar and
// WideCharToMultiByte for CP_UTF8, and linked by the stand-in for the native
// layer's RtlUTF8ToUnicodeN / RtlUnicodeToUTF8N, so the two answer alike and the
// exports map the statuses as the native layer's give them: each ill-formed subsequence (a maximal subpart in the Unicode
// sense) or unpaired surrogate becomes U+FFFD and gives STATUS_SOME_NOT_MAPPED;
// output that does not fit stops before the first character that does not fit
// and gives STATUS_BUFFER_TOO_SMALL with the count written so far.
#pragma once

#include "base/status.h"
#include "base/types.h"

namespace velmora::nls {

struct utf8_result {
    NTSTATUS status;
    SIZE_T count;  // units (to UTF-16) or bytes (to UTF-8) written, or needed when counting
};

// A null `dst` counts the output and ignores `capacity`.
utf8_result utf8_to_utf16(const BYTE* src, SIZE_T length, WCHAR* dst, SIZE_T capacity);
utf8_result utf16_to_utf8(const WCHAR* src, SIZE_T length, BYTE* dst, SIZE_T capacity);

// Vector helpers for runs of ASCII, shared with the table converters. Each
// converts whole blocks from the start of `s` while a block of input and of
// output room remain, stops at the first block holding a unit of 0x80 or more
// (writing nothing of it), and returns the units it converted.
using widen_fn = SIZE_T (*)(const BYTE* s, SIZE_T n, WCHAR* d, SIZE_T room);
using narrow_fn = SIZE_T (*)(const WCHAR* s, SIZE_T n, BYTE* d, SIZE_T room);
struct ascii_vector_ops {
    widen_fn widen;
    narrow_fn narrow;
};
// Caps the vector level used from now on (1: SSE2, 2: AVX2, 3: AVX-512 with
// byte compression; never above what the processor supports) so that tests
// reach every path. Returns the level in use before.
int cap_vector_level(int level);
// The vector level in use (as for cap_vector_level).
int vector_level_in_use();
// The widest helpers this processor and system support (AVX2, else SSE2).
ascii_vector_ops ascii_ops();
// The length of the ASCII prefix of s[0..n), a block at a time.
SIZE_T ascii_prefix(const BYTE* s, SIZE_T n);
// The length of the prefix of units below 0x80.
SIZE_T ascii_prefix(const WCHAR* s, SIZE_T n);

}  // namespace velmora::nls
