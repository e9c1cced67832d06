// Host services by name, with their operations and parameter blocks: the library builds each
// block from these records and the stand-in decodes it with the same ones. Blocks are packed and
// little-endian; each layout is asserted.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace velmora::host {

// Change notification: the first argument is the event handle the host signals.
inline constexpr ULONG_PTR SERVICE_CHANGE_NOTIFICATION = 0xB2;
inline constexpr ULONG_PTR CHANGE_NOTIFICATION_WATCH = 0;   // block: change_watch_block; plain error
inline constexpr ULONG_PTR CHANGE_NOTIFICATION_REARM = 1;   // no block; plain error

// Notify filter bits a watch accepts.
inline constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
inline constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x2;
inline constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4;
inline constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x8;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20;
inline constexpr DWORD FILE_NOTIFY_CHANGE_CREATION = 0x40;
inline constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x100;
inline constexpr DWORD FILE_NOTIFY_VALID_MASK = 0x17F;

inline constexpr DWORD HOST_PATH_UNITS = 260;

#pragma pack(push, 1)
struct change_watch_block {
    DWORD filter;
    DWORD subtree;  // 1 or 0
    WCHAR path[HOST_PATH_UNITS];  // full DOS path, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(change_watch_block) == 528 && offsetof(change_watch_block, subtree) == 4 &&
              offsetof(change_watch_block, path) == 8);

}  // namespace velmora::host
