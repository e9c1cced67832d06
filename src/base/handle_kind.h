// Handle kinds by bit pattern: console handles are 0x4xxxxxx3 and host I/O
// handles 0x5xxxxxx3 with the upper 32 bits zero; anything else is native.
#pragma once

#include "base/types.h"

namespace velmora {

inline constexpr ULONG_PTR HANDLE_KIND_MASK = 0xFFFFFFFFF0000003;
inline constexpr ULONG_PTR CONSOLE_HANDLE_PATTERN = 0x40000003;
inline constexpr ULONG_PTR HOST_IO_HANDLE_PATTERN = 0x50000003;

inline bool is_console_handle(HANDLE h) {
    return (reinterpret_cast<ULONG_PTR>(h) & HANDLE_KIND_MASK) == CONSOLE_HANDLE_PATTERN;
}
inline bool is_host_io_handle(HANDLE h) {
    return (reinterpret_cast<ULONG_PTR>(h) & HANDLE_KIND_MASK) == HOST_IO_HANDLE_PATTERN;
}

}  // namespace velmora
