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

// A view of a section: `size` bytes of `fd` from `offset` (a multiple of
// GRANULARITY), shared, or copy-on-write for the write-copy protections. At
// *base when it is not null (a multiple of GRANULARITY), else anywhere at that
// alignment. `reserve_only` leaves the pages reserved until committed through
// the allocate entry. `owner` comes back from unmap_view.
struct view_request {
    int fd;
    std::uint64_t offset;
    ULONG_PTR size;
    ULONG protect;
    bool reserve_only;
    void* owner;
};
// *base and *size get the view's base and page-rounded size.
NTSTATUS map_view(const view_request& request, PVOID* base, SIZE_T* size);
// Unmaps the view that holds `address`; *owner gets its owner.
// STATUS_NOT_MAPPED_VIEW when the address is in no view.
NTSTATUS unmap_view(ULONG_PTR address, void** owner);
// Writes the pages of a view back to its file (msync); STATUS_NOT_MAPPED_DATA
// for private memory, STATUS_NOT_MAPPED_VIEW where nothing is mapped.
NTSTATUS flush(PVOID* base, SIZE_T* size);

// Write watch of MEM_WRITE_WATCH allocations: the written pages of a range
// inside one of them (flag 1 cleans those reported), and a reset of a range.
NTSTATUS get_write_watch(ULONG flags, PVOID base, SIZE_T size, PVOID* addresses, ULONG_PTR* count,
                         ULONG* granularity);
NTSTATUS reset_write_watch(PVOID base, SIZE_T size);

// An image the stand-in's loader mapped itself at `base` (page-aligned, `size`
// bytes): tracked as MEM_IMAGE, each page with its protection from
// `protections` (one per page). forget_image drops it before the loader unmaps it.
void record_image(ULONG_PTR base, ULONG_PTR size, const ULONG* protections);
void forget_image(ULONG_PTR base);

// Fills the region record of `address`: tracked pages from the tracker, the
// rest from the kernel's list of mappings.
NTSTATUS query(ULONG_PTR address, MEMORY_BASIC_INFORMATION* info);

// Lets tests take the parse of /proc/self/maps for untracked addresses where
// the kernel would answer PROCMAP_QUERY (Linux 6.11 and later).
void use_map_query(bool enabled);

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
