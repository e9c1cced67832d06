// The region tracker: the stand-in's own allocations, page by page, kept in
// step with the kernel under one lock, and the region query for any address.
#pragma once

#include <velmora/memory.h>

#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace velmora::platform::regions {

inline constexpr ULONG_PTR PAGE = 0x1000;
inline constexpr ULONG_PTR GRANULARITY = 0x10000;
inline constexpr ULONG_PTR HIGHEST_USER_ADDRESS = 0x7FFFFFFEFFFF;

// The host's allocate and free entries, in the native argument order.
NTSTATUS allocate(HANDLE process, PVOID* base, ULONG_PTR zero_bits, SIZE_T* size, ULONG type, ULONG protect);
NTSTATUS release(HANDLE process, PVOID* base, SIZE_T* size, ULONG type);

// Changes the protection of committed pages of one allocation; *old gets the first page's.
NTSTATUS protect(PVOID* base, SIZE_T* size, ULONG new_protect, ULONG* old);

// Locks committed pages of one allocation in memory (mlock), or unlocks pages
// that were locked.
NTSTATUS lock_pages(PVOID* base, SIZE_T* size);
NTSTATUS unlock_pages(PVOID* base, SIZE_T* size);

// The host's offer/reclaim entry: priority 1..4 offers committed pages (they
// become inaccessible), 0 reclaims them. Answers a Win32 error code.
DWORD offer(PVOID address, SIZE_T size, ULONG priority);

// Fills the region record of `address`: tracked pages from the tracker, the
// rest from the kernel's list of mappings.
NTSTATUS query(ULONG_PTR address, MEMORY_BASIC_INFORMATION* info);

// One line of /proc/self/maps: its range, its protection and whether it maps a file.
struct map_line {
    ULONG_PTR start, end;
    ULONG protect;
    bool file;
};
// False when the text is no mapping line.
bool parse_map_line(const char* text, std::size_t length, map_line* line);

// The protection of a PROT_* triple as the platform names it.
ULONG protection_of(bool read, bool write, bool execute);

}  // namespace velmora::platform::regions
