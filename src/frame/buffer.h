// How exports copy a string into a caller's buffer of N characters (UTF-16
// units for wide exports, bytes for ANSI ones) and report the size they need.
//
// Typical use in an export returning a length:
//     if (!frame::check_buffer(buffer, size)) return 0;      // 87 before any work
//     ... produce text of `length` units ...
//     return frame::copy_string_out(buffer, size, text, length);
#pragma once

#include <cstring>

#include "base/errors.h"
#include "base/types.h"
#include "frame/status.h"

namespace velmora::frame {

// A null buffer with a non-zero size is refused with 87; a null buffer with
// size 0 is the legal size query.
inline bool check_buffer(const void* buffer, DWORD size) {
    if (buffer == nullptr && size != 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Copies `length` units of `text` and a terminator when they fit (length < size)
// and returns `length`. Otherwise (or with a null buffer) copies nothing and
// returns length + 1, the size needed with the terminator; the last error is
// never touched. `text` need not be terminated.
template <typename Char>
inline DWORD copy_string_out(Char* buffer, DWORD size, const Char* text, DWORD length) {
    if (buffer == nullptr || length >= size) return length + 1;
    std::memmove(buffer, text, static_cast<SIZE_T>(length) * sizeof(Char));
    buffer[length] = Char{};
    return length;
}

// The variant of exports that fail with 122 and report the needed size through
// an in/out size: with room (length < *size) copies `text` and a terminator,
// stores `length` in *size and returns true; otherwise stores length + 1,
// fails with 122 and copies nothing.
template <typename Char>
inline bool copy_string_sized(Char* buffer, DWORD* size, const Char* text, DWORD length) {
    if (buffer == nullptr || length >= *size) {
        *size = length + 1;
        set_last_error(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memmove(buffer, text, static_cast<SIZE_T>(length) * sizeof(Char));
    buffer[length] = Char{};
    *size = length;
    return true;
}

}  // namespace velmora::frame
