// The host services and their parameter blocks: each service and operation by
// name, each block a packed little-endian record whose layout is checked here,
// so the library builds it and the stand-in decodes it from one definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace velmora::host {

// Process id of a handle: first argument 0, the handle's low 32 bits in the
// operation position. Answers an NT status.
inline constexpr std::uint64_t SERVICE_PROCESS_ID = 0x82;
struct process_id_block {
    std::uint32_t process_id;  // out
};
static_assert(sizeof(process_id_block) == 4);

// Thread id of a handle: the thread handle as the first argument. Answers an NT status.
inline constexpr std::uint64_t SERVICE_THREAD_ID = 0x99;
inline constexpr std::uint64_t THREAD_ID_QUERY = 0;
struct thread_id_block {
    std::uint32_t thread_id;  // out; 0 in
};
static_assert(sizeof(thread_id_block) == 4);

// Memory counters of the current process: first argument 0. Answers an NT status.
inline constexpr std::uint64_t SERVICE_MEMORY_COUNTERS = 0xA8;
inline constexpr std::uint64_t MEMORY_COUNTERS_QUERY = 0;
struct memory_counters_block {
    std::uint64_t working_set;
    std::uint64_t peak_working_set;
    std::uint64_t pagefile_usage;
    std::uint64_t peak_pagefile_usage;
};
static_assert(sizeof(memory_counters_block) == 32 && offsetof(memory_counters_block, peak_working_set) == 8 &&
              offsetof(memory_counters_block, pagefile_usage) == 16 &&
              offsetof(memory_counters_block, peak_pagefile_usage) == 24);

// Change notification: the first argument is the event handle the host signals.
inline constexpr std::uint64_t SERVICE_CHANGE_NOTIFICATION = 0xB2;
inline constexpr std::uint64_t CHANGE_NOTIFICATION_WATCH = 0;  // block: change_watch_block; plain error
inline constexpr std::uint64_t CHANGE_NOTIFICATION_REARM = 1;  // no block; plain error

// The notify filter bits (FILE_NOTIFY_CHANGE_*) a watch accepts.
inline constexpr DWORD FILE_NOTIFY_VALID_MASK = 0x17F;

inline constexpr DWORD HOST_PATH_UNITS = 260;

#pragma pack(push, 1)
struct change_watch_block {
    DWORD filter;
    DWORD subtree;                // 1 or 0
    WCHAR path[HOST_PATH_UNITS];  // full DOS path, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(change_watch_block) == 528 && offsetof(change_watch_block, subtree) == 4 &&
              offsetof(change_watch_block, path) == 8);

}  // namespace velmora::host
