// The region tracker over mmap and mprotect.
//
// Invariants: every change of a tracked allocation happens under `lock`
// together with its kernel call, so a query never sees a state the kernel
// lacks. A reservation is one PROT_NONE, MAP_NORESERVE mapping at 64 KiB
// granularity; committing is mprotect; decommitting maps fresh inaccessible
// pages over the old ones in place (MAP_FIXED), so the reservation never opens
// a hole another mapping could take and a recommit reads zeros. Guard pages
// stay inaccessible: Linux has no one-shot guard fault.
#include "platform/native/regions.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "base/status.h"
#include "platform/native/futex.h"
#include "platform/native/write_watch.h"

namespace velmora::platform::regions {
namespace {

const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

constexpr ULONG ALLOCATION_TYPES = MEM_COMMIT | MEM_RESERVE | MEM_RESET | MEM_RESET_UNDO | MEM_TOP_DOWN |
                                   MEM_WRITE_WATCH | MEM_PHYSICAL | MEM_LARGE_PAGES;
constexpr ULONG PROTECTION_MODIFIERS = PAGE_GUARD | PAGE_NOCACHE | PAGE_WRITECOMBINE;

struct page_state {
    ULONG protect;  // as given, modifiers kept; 0 while reserved
    bool committed;
    bool locked = false;   // by lock_pages; a decommit drops it with the page
    bool offered = false;  // inaccessible until reclaimed
};

struct allocation {
    ULONG_PTR base, size;
    ULONG allocation_protect;
    std::vector<page_state> pages;
    ULONG type = MEM_PRIVATE;  // MEM_MAPPED for a view
    void* owner = nullptr;     // a view's section
    bool write_watch = false;  // MEM_WRITE_WATCH: the kernel tracks written pages
};

bool copy_protection(ULONG protect) {
    const ULONG base = protect & 0xFF;
    return base == PAGE_WRITECOPY || base == PAGE_EXECUTE_WRITECOPY;
}

constinit internal_lock lock;

// Allocations by base. Created on first use and never destroyed: the table
// must outlive every caller, exit handlers included.
std::map<ULONG_PTR, allocation>& table() {
    static auto* allocations = new std::map<ULONG_PTR, allocation>;
    return *allocations;
}

ULONG_PTR round_down(ULONG_PTR value, ULONG_PTR unit) { return value & ~(unit - 1); }
ULONG_PTR round_up(ULONG_PTR value, ULONG_PTR unit) { return (value + unit - 1) & ~(unit - 1); }

// The allocation holding `address`, or null.
allocation* find(ULONG_PTR address) {
    auto& allocations = table();
    auto it = allocations.upper_bound(address);
    if (it == allocations.begin()) return nullptr;
    --it;
    return address < it->second.base + it->second.size ? &it->second : nullptr;
}

// One base protection, the modifiers only where they mean something, and
// caching modifiers not both.
bool valid_protection(ULONG protect) {
    const ULONG base = protect & 0xFF, modifiers = protect & ~0xFFu;
    if (base == 0 || (base & (base - 1)) != 0 || (modifiers & ~PROTECTION_MODIFIERS) != 0) return false;
    if (base == PAGE_NOACCESS && modifiers != 0) return false;
    return (modifiers & (PAGE_NOCACHE | PAGE_WRITECOMBINE)) != (PAGE_NOCACHE | PAGE_WRITECOMBINE);
}

// Private memory has no copy-on-write protections.
bool valid_private_protection(ULONG protect) {
    const ULONG base = protect & 0xFF;
    return valid_protection(protect) && base != PAGE_WRITECOPY && base != PAGE_EXECUTE_WRITECOPY;
}

int kernel_protection(ULONG protect) {
    if ((protect & PAGE_GUARD) != 0) return PROT_NONE;
    switch (protect & 0xFF) {
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return PROT_NONE;
    }
}

// The range a call worked on, page-rounded, for the caller's base and size.
NTSTATUS answer_range(PVOID* base, SIZE_T* size, ULONG_PTR start, ULONG_PTR end) {
    *base = reinterpret_cast<PVOID>(start);
    *size = end - start;
    return STATUS_SUCCESS;
}

NTSTATUS status_of_errno() { return errno == ENOMEM ? STATUS_NO_MEMORY : STATUS_INVALID_PARAMETER; }

// Where the last reservation was released: the likeliest free and aligned
// place for the next one of no greater size, which then costs one mmap
// instead of an over-sized one and its two trims. Guarded by `lock`.
ULONG_PTR released_base = 0, released_size = 0;

void remember_released(ULONG_PTR base, ULONG_PTR size) {
    released_base = base;
    released_size = size;
}

// One mapping of exactly [wanted, wanted + size), or null when the place is taken.
void* map_exactly(ULONG_PTR wanted, ULONG_PTR size, int prot, int flags, int fd = -1, off_t offset = 0) {
    void* p = mmap(reinterpret_cast<void*>(wanted), size, prot, flags | MAP_FIXED_NOREPLACE, fd, offset);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<ULONG_PTR>(p) == wanted) return p;
    munmap(p, size);  // a kernel without MAP_FIXED_NOREPLACE placed it elsewhere
    errno = EEXIST;
    return nullptr;
}

// A fresh reservation of `size` bytes at `wanted` (0: anywhere, at 64 KiB
// alignment), its pages mapped with `prot`.
NTSTATUS reserve(ULONG_PTR wanted, ULONG_PTR size, int prot, ULONG_PTR* base) {
    constexpr int FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (wanted == 0 && released_size >= size) {
        const ULONG_PTR hint = released_base;
        remember_released(0, 0);
        if (map_exactly(hint, size, prot, FLAGS) != nullptr) {
            *base = hint;
            return STATUS_SUCCESS;
        }
    }
    if (wanted != 0) {
        void* p = map_exactly(wanted, size, prot, FLAGS);
        if (p == nullptr) return errno == EEXIST ? STATUS_CONFLICTING_ADDRESSES : status_of_errno();
        *base = wanted;
        return STATUS_SUCCESS;
    }
    void* p = mmap(nullptr, size + GRANULARITY, prot, FLAGS, -1, 0);
    if (p == MAP_FAILED) return status_of_errno();
    const auto start = reinterpret_cast<ULONG_PTR>(p);
    const ULONG_PTR aligned = round_up(start, GRANULARITY);
    if (aligned != start) munmap(p, aligned - start);
    const ULONG_PTR tail = start + size + GRANULARITY - (aligned + size);
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    *base = aligned;
    return STATUS_SUCCESS;
}

NTSTATUS commit(allocation& a, ULONG_PTR start, ULONG_PTR end, ULONG protect) {
    if (mprotect(reinterpret_cast<void*>(start), end - start, kernel_protection(protect)) != 0)
        return status_of_errno();
    for (ULONG_PTR p = start; p < end; p += PAGE) a.pages[(p - a.base) / PAGE] = {protect, true, false, false};
    return STATUS_SUCCESS;
}

NTSTATUS allocate_new(PVOID* base, SIZE_T* size, ULONG type, ULONG protect) {
    const auto wanted = reinterpret_cast<ULONG_PTR>(*base);
    const ULONG_PTR start = round_down(wanted, GRANULARITY);
    const ULONG_PTR end = round_up(wanted + *size, PAGE);
    if (end <= start || end > HIGHEST_USER_ADDRESS + 1) return STATUS_INVALID_PARAMETER;
    ULONG_PTR at = 0;
    const bool committed = (type & MEM_COMMIT) != 0;
    internal_lock_guard guard(lock);
    // Committed pages are mapped with their protection at once.
    NTSTATUS status = reserve(start, end - start, committed ? kernel_protection(protect) : PROT_NONE, &at);
    if (!NT_SUCCESS(status)) return status;
    const page_state page{committed ? protect : 0, committed};
    allocation a{at, end - start, protect, std::vector<page_state>((end - start) / PAGE, page)};
    if ((type & MEM_WRITE_WATCH) != 0) {
        if (!write_watch::watch(a.base, a.size)) {
            munmap(reinterpret_cast<void*>(a.base), a.size);
            return STATUS_NOT_SUPPORTED;
        }
        a.write_watch = true;
    }
    *base = reinterpret_cast<PVOID>(a.base);
    *size = a.size;
    table().emplace(a.base, std::move(a));
    return STATUS_SUCCESS;
}

// The pages of [start, end) inside one allocation, or a status.
NTSTATUS locate(ULONG_PTR start, ULONG_PTR end, allocation** out) {
    allocation* a = find(start);
    if (a == nullptr) return STATUS_MEMORY_NOT_ALLOCATED;
    if (end > a->base + a->size) return STATUS_CONFLICTING_ADDRESSES;
    *out = a;
    return STATUS_SUCCESS;
}

// A view's pages take only protections its mapping allows: no more access
// than the view's own, and copy-on-write exactly where the mapping is private.
bool within_view(const allocation& a, ULONG protect) {
    const int wanted = kernel_protection(protect & 0xFF), allowed = kernel_protection(a.allocation_protect);
    return (wanted & ~allowed) == 0 && copy_protection(protect) == copy_protection(a.allocation_protect);
}

bool all_committed(const allocation& a, ULONG_PTR start, ULONG_PTR end) {
    for (ULONG_PTR p = start; p < end; p += PAGE) {
        if (!a.pages[(p - a.base) / PAGE].committed) return false;
    }
    return true;
}

NTSTATUS commit_existing(PVOID* base, SIZE_T* size, ULONG protect) {
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    const ULONG_PTR start = round_down(address, PAGE), end = round_up(address + *size, PAGE);
    internal_lock_guard guard(lock);
    allocation* a = nullptr;
    NTSTATUS status = locate(start, end, &a);
    if (!NT_SUCCESS(status)) return status;
    if (a->type == MEM_MAPPED && !within_view(*a, protect)) return STATUS_SECTION_PROTECTION;
    if (a->type != MEM_MAPPED && !valid_private_protection(protect)) return STATUS_INVALID_PAGE_PROTECTION;
    status = commit(*a, start, end, protect);
    if (!NT_SUCCESS(status)) return status;
    return answer_range(base, size, start, end);
}

// MEM_RESET only hints that the contents may go (MADV_COLD keeps them), so
// MEM_RESET_UNDO always finds them again.
NTSTATUS reset(PVOID* base, SIZE_T* size, bool undo) {
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    const ULONG_PTR start = round_down(address, PAGE), end = round_up(address + *size, PAGE);
    internal_lock_guard guard(lock);
    allocation* a = nullptr;
    NTSTATUS status = locate(start, end, &a);
    if (!NT_SUCCESS(status)) return status;
    if (!all_committed(*a, start, end)) return STATUS_NOT_COMMITTED;
    if (!undo) madvise(reinterpret_cast<void*>(start), end - start, MADV_COLD);
    return answer_range(base, size, start, end);
}

}  // namespace

ULONG protection_of(bool read, bool write, bool execute) {
    if (execute) return write ? PAGE_EXECUTE_READWRITE : read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (write) return PAGE_READWRITE;
    return read ? PAGE_READONLY : PAGE_NOACCESS;
}

NTSTATUS allocate(HANDLE process, PVOID* base, ULONG_PTR zero_bits, SIZE_T* size, ULONG type, ULONG protect) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    if (base == nullptr || size == nullptr) return STATUS_ACCESS_VIOLATION;
    if (zero_bits != 0) return STATUS_INVALID_PARAMETER_3;
    if ((type & ~ALLOCATION_TYPES) != 0) return STATUS_INVALID_PARAMETER_5;
    if ((type & (MEM_LARGE_PAGES | MEM_PHYSICAL)) != 0) return STATUS_PRIVILEGE_NOT_HELD;
    if (*size == 0) return STATUS_INVALID_PARAMETER_4;
    if (reinterpret_cast<ULONG_PTR>(*base) > HIGHEST_USER_ADDRESS) return STATUS_INVALID_PARAMETER_2;
    const ULONG kind = type & ~MEM_TOP_DOWN;
    if (kind == MEM_RESET || kind == MEM_RESET_UNDO) return reset(base, size, kind == MEM_RESET_UNDO);
    if ((kind & (MEM_COMMIT | MEM_RESERVE)) == 0 || (kind & (MEM_RESET | MEM_RESET_UNDO)) != 0)
        return STATUS_INVALID_PARAMETER_5;
    // A commit of existing pages may be of a view, which takes copy-on-write protections.
    const bool fresh = (kind & MEM_RESERVE) != 0 || *base == nullptr;
    if (!(fresh ? valid_private_protection(protect) : valid_protection(protect))) return STATUS_INVALID_PAGE_PROTECTION;
    // Write watch is a property of a whole reservation.
    if ((kind & MEM_WRITE_WATCH) != 0 && (kind & MEM_RESERVE) == 0) return STATUS_INVALID_PARAMETER_5;
    if (fresh) return allocate_new(base, size, kind, protect);
    return commit_existing(base, size, protect);
}

NTSTATUS release(HANDLE process, PVOID* base, SIZE_T* size, ULONG type) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    if (base == nullptr || size == nullptr) return STATUS_ACCESS_VIOLATION;
    if (type != MEM_DECOMMIT && type != MEM_RELEASE) return STATUS_INVALID_PARAMETER_4;
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    internal_lock_guard guard(lock);
    allocation* a = find(address);
    if (a == nullptr) return STATUS_MEMORY_NOT_ALLOCATED;
    if (a->type != MEM_PRIVATE) return STATUS_UNABLE_TO_DELETE_SECTION;
    if (type == MEM_RELEASE) {
        if (address != a->base) return STATUS_FREE_VM_NOT_AT_BASE;
        if (*size != 0) return STATUS_UNABLE_TO_FREE_VM;
        const ULONG_PTR released = a->size;
        munmap(reinterpret_cast<void*>(a->base), a->size);
        remember_released(a->base, a->size);
        table().erase(address);
        *size = released;
        return STATUS_SUCCESS;
    }
    const ULONG_PTR start = round_down(address, PAGE);
    const ULONG_PTR end = *size == 0 ? a->base + a->size : round_up(address + *size, PAGE);
    if (end > a->base + a->size) return STATUS_MEMORY_NOT_ALLOCATED;
    void* p = mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) return status_of_errno();
    // The fresh pages are a new mapping the kernel does not watch yet.
    if (a->write_watch) write_watch::watch(start, end - start);
    for (ULONG_PTR q = start; q < end; q += PAGE) a->pages[(q - a->base) / PAGE] = {0, false, false, false};
    return answer_range(base, size, start, end);
}

NTSTATUS protect(PVOID* base, SIZE_T* size, ULONG new_protect, ULONG* old) {
    if (base == nullptr || size == nullptr || old == nullptr) return STATUS_ACCESS_VIOLATION;
    if (!valid_protection(new_protect)) return STATUS_INVALID_PAGE_PROTECTION;
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    const ULONG_PTR start = round_down(address, PAGE);
    ULONG_PTR end = round_up(address + *size, PAGE);
    if (end == start) end = start + PAGE;
    ULONG previous = 0;
    {
        internal_lock_guard guard(lock);
        if (allocation* a = find(start)) {
            if (end > a->base + a->size) return STATUS_CONFLICTING_ADDRESSES;
            if (!all_committed(*a, start, end)) return STATUS_NOT_COMMITTED;
            if (a->type == MEM_MAPPED && !within_view(*a, new_protect)) return STATUS_SECTION_PROTECTION;
            if (a->type != MEM_MAPPED && !valid_private_protection(new_protect)) return STATUS_INVALID_PAGE_PROTECTION;
            previous = a->pages[(start - a->base) / PAGE].protect;
            if (mprotect(reinterpret_cast<void*>(start), end - start, kernel_protection(new_protect)) != 0)
                return status_of_errno();
            for (ULONG_PTR p = start; p < end; p += PAGE) a->pages[(p - a->base) / PAGE].protect = new_protect;
            *old = previous;
            return answer_range(base, size, start, end);
        }
    }
    // Memory the tracker does not own (stack, static data, the C heap): one
    // mapping of the kernel must hold the whole range.
    MEMORY_BASIC_INFORMATION info;
    const NTSTATUS status = query(start, &info);
    if (!NT_SUCCESS(status)) return status;
    if (info.State != MEM_COMMIT) return STATUS_NOT_COMMITTED;
    if (end > start + info.RegionSize) return STATUS_CONFLICTING_ADDRESSES;
    if (mprotect(reinterpret_cast<void*>(start), end - start, kernel_protection(new_protect)) != 0)
        return status_of_errno();
    *old = info.Protect;
    return answer_range(base, size, start, end);
}

namespace {

// [start, end) of committed pages of one tracked allocation, or a status. Lock held.
NTSTATUS committed_range(PVOID* base, SIZE_T* size, allocation** out, ULONG_PTR* start, ULONG_PTR* end) {
    if (base == nullptr || size == nullptr) return STATUS_ACCESS_VIOLATION;
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    *start = round_down(address, PAGE);
    *end = round_up(address + *size, PAGE);
    if (*end == *start) *end = *start + PAGE;
    const NTSTATUS status = locate(*start, *end, out);
    if (!NT_SUCCESS(status)) return status;
    return all_committed(**out, *start, *end) ? STATUS_SUCCESS : STATUS_NOT_COMMITTED;
}

}  // namespace

NTSTATUS lock_pages(PVOID* base, SIZE_T* size) {
    internal_lock_guard guard(lock);
    allocation* a = nullptr;
    ULONG_PTR start = 0, end = 0;
    NTSTATUS status = committed_range(base, size, &a, &start, &end);
    if (!NT_SUCCESS(status)) return status;
    if (mlock(reinterpret_cast<void*>(start), end - start) != 0)
        return errno == EAGAIN || errno == ENOMEM || errno == EPERM ? STATUS_WORKING_SET_QUOTA : status_of_errno();
    for (ULONG_PTR p = start; p < end; p += PAGE) a->pages[(p - a->base) / PAGE].locked = true;
    return answer_range(base, size, start, end);
}

NTSTATUS unlock_pages(PVOID* base, SIZE_T* size) {
    internal_lock_guard guard(lock);
    allocation* a = nullptr;
    ULONG_PTR start = 0, end = 0;
    NTSTATUS status = committed_range(base, size, &a, &start, &end);
    if (!NT_SUCCESS(status)) return status;
    for (ULONG_PTR p = start; p < end; p += PAGE) {
        if (!a->pages[(p - a->base) / PAGE].locked) return STATUS_NOT_LOCKED;
    }
    if (munlock(reinterpret_cast<void*>(start), end - start) != 0) return status_of_errno();
    for (ULONG_PTR p = start; p < end; p += PAGE) a->pages[(p - a->base) / PAGE].locked = false;
    return answer_range(base, size, start, end);
}

// Offered pages are kept: they only turn inaccessible (with a hint that they
// are cold), so a reclaim always finds them and answers 0; nothing offered is
// ever reported kept after being lost.
DWORD offer(PVOID address, SIZE_T size, ULONG priority) {
    constexpr DWORD ERROR_INVALID_ADDRESS = 487;
    internal_lock_guard guard(lock);
    allocation* a = nullptr;
    ULONG_PTR start = 0, end = 0;
    PVOID base = address;
    if (!NT_SUCCESS(committed_range(&base, &size, &a, &start, &end))) return ERROR_INVALID_ADDRESS;
    if (priority != 0) {
        if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE) != 0) return ERROR_INVALID_ADDRESS;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_COLD);
        for (ULONG_PTR p = start; p < end; p += PAGE) a->pages[(p - a->base) / PAGE].offered = true;
        return 0;
    }
    for (ULONG_PTR p = start; p < end; p += PAGE) {
        page_state& page = a->pages[(p - a->base) / PAGE];
        if (!page.offered) continue;
        if (mprotect(reinterpret_cast<void*>(p), PAGE, kernel_protection(page.protect)) != 0)
            return ERROR_INVALID_ADDRESS;
        page.offered = false;
    }
    return 0;
}

NTSTATUS map_view(const view_request& request, PVOID* base, SIZE_T* size) {
    const ULONG_PTR length = round_up(request.size, PAGE);
    const bool copy = copy_protection(request.protect);
    const int prot = request.reserve_only ? PROT_NONE : kernel_protection(request.protect);
    const int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    const auto offset = static_cast<off_t>(request.offset);
    internal_lock_guard guard(lock);
    // Straight into the last released place when it fits; else over a fresh
    // aligned reservation, replaced in place so no other mapping can take it.
    ULONG_PTR at = released_base;
    bool placed = false;
    if (*base == nullptr && released_size >= length) {
        placed = map_exactly(at, length, prot, flags, request.fd, offset) != nullptr;
        remember_released(0, 0);
    }
    if (!placed) {
        NTSTATUS status = reserve(reinterpret_cast<ULONG_PTR>(*base), length, PROT_NONE, &at);
        if (!NT_SUCCESS(status)) return status;
        void* p = mmap(reinterpret_cast<void*>(at), length, prot, flags | MAP_FIXED, request.fd, offset);
        if (p == MAP_FAILED) {
            status = status_of_errno();
            munmap(reinterpret_cast<void*>(at), length);
            return status;
        }
    }
    const page_state page{request.reserve_only ? 0 : request.protect, !request.reserve_only};
    allocation a{at, length, request.protect, std::vector<page_state>(length / PAGE, page), MEM_MAPPED,
                 request.owner};
    table().emplace(at, std::move(a));
    *base = reinterpret_cast<PVOID>(at);
    *size = length;
    return STATUS_SUCCESS;
}

void record_image(ULONG_PTR base, ULONG_PTR size, const ULONG* protections) {
    internal_lock_guard guard(lock);
    std::vector<page_state> pages;
    for (ULONG_PTR i = 0; i < size / PAGE; ++i) pages.push_back({protections[i], true});
    table().emplace(base, allocation{base, size, PAGE_EXECUTE_WRITECOPY, std::move(pages), MEM_IMAGE, nullptr});
}

void forget_image(ULONG_PTR base) {
    internal_lock_guard guard(lock);
    table().erase(base);
}

NTSTATUS unmap_view(ULONG_PTR address, void** owner) {
    internal_lock_guard guard(lock);
    allocation* a = find(address);
    if (a == nullptr || a->type != MEM_MAPPED) return STATUS_NOT_MAPPED_VIEW;
    munmap(reinterpret_cast<void*>(a->base), a->size);
    remember_released(a->base, a->size);
    *owner = a->owner;
    table().erase(a->base);
    return STATUS_SUCCESS;
}

NTSTATUS flush(PVOID* base, SIZE_T* size) {
    if (base == nullptr || size == nullptr) return STATUS_ACCESS_VIOLATION;
    const auto address = reinterpret_cast<ULONG_PTR>(*base);
    if (address > HIGHEST_USER_ADDRESS) return STATUS_INVALID_PARAMETER;
    {
        internal_lock_guard guard(lock);
        if (const allocation* a = find(address)) {
            if (a->type != MEM_MAPPED) return STATUS_NOT_MAPPED_DATA;
            const ULONG_PTR start = round_down(address, PAGE);
            const ULONG_PTR end = *size == 0 ? a->base + a->size : round_up(address + *size, PAGE);
            if (end > a->base + a->size || end < start) return STATUS_NOT_MAPPED_VIEW;
            if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) return status_of_errno();
            return answer_range(base, size, start, end);
        }
    }
    MEMORY_BASIC_INFORMATION info;
    const NTSTATUS status = query(address, &info);
    if (!NT_SUCCESS(status)) return status;
    return info.State == MEM_FREE ? STATUS_NOT_MAPPED_VIEW : STATUS_NOT_MAPPED_DATA;
}

namespace {

// The page-rounded range of one MEM_WRITE_WATCH allocation, or a status. Lock held.
NTSTATUS watched_range(PVOID base, SIZE_T size, ULONG_PTR* start, ULONG_PTR* end) {
    const auto address = reinterpret_cast<ULONG_PTR>(base);
    if (size == 0 || address + size < address) return STATUS_INVALID_PARAMETER;
    *start = round_down(address, PAGE);
    *end = round_up(address + size, PAGE);
    const allocation* a = find(*start);
    if (a == nullptr || !a->write_watch || *end > a->base + a->size) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS get_write_watch(ULONG flags, PVOID base, SIZE_T size, PVOID* addresses, ULONG_PTR* count,
                         ULONG* granularity) {
    constexpr ULONG WATCH_FLAG_RESET = 1;
    if ((flags & ~WATCH_FLAG_RESET) != 0) return STATUS_INVALID_PARAMETER_2;
    if (count == nullptr || granularity == nullptr || (addresses == nullptr && *count != 0))
        return STATUS_ACCESS_VIOLATION;
    internal_lock_guard guard(lock);
    ULONG_PTR start = 0, end = 0;
    const NTSTATUS status = watched_range(base, size, &start, &end);
    if (!NT_SUCCESS(status)) return status;
    if (*count != 0 && !write_watch::written(start, end, flags == WATCH_FLAG_RESET, addresses, count))
        return STATUS_UNSUCCESSFUL;
    *granularity = PAGE;
    return STATUS_SUCCESS;
}

NTSTATUS reset_write_watch(PVOID base, SIZE_T size) {
    internal_lock_guard guard(lock);
    ULONG_PTR start = 0, end = 0;
    const NTSTATUS status = watched_range(base, size, &start, &end);
    if (!NT_SUCCESS(status)) return status;
    return write_watch::reset(start, end - start) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

namespace {

// A cursor over one line of text that never reads past its end.
struct line_cursor {
    const char* at;
    const char* end;

    bool take(char c) {
        if (at == end || *at != c) return false;
        ++at;
        return true;
    }
    // At least one digit of `base` (10 or 16), without overflow.
    bool number(unsigned base, unsigned long long* value) {
        unsigned long long v = 0;
        const char* first = at;
        for (; at != end; ++at) {
            const char c = *at;
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = unsigned(c - '0');
            } else if (base == 16 && c >= 'a' && c <= 'f') {
                digit = unsigned(c - 'a' + 10);
            } else {
                break;
            }
            if (v > (~0ull - digit) / base) return false;
            v = v * base + digit;
        }
        *value = v;
        return at != first;
    }
    bool permission(char set) {
        if (at == end || (*at != set && *at != '-')) return false;
        return *at++ == set;
    }
    void skip_field() {
        while (at != end && *at != ' ') ++at;
    }
};

}  // namespace

// The kernel writes "start-end perms offset major:minor inode name".
bool parse_map_line(const char* text, std::size_t length, map_line* line) {
    line_cursor c{text, text + length};
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    if (!c.number(16, &start) || !c.take('-') || !c.number(16, &end) || !c.take(' ') || end <= start) return false;
    const char* permissions = c.at;
    c.permission('r');
    c.permission('w');
    c.permission('x');
    if (c.at != permissions + 3 || c.at == c.end) return false;
    const bool read = permissions[0] == 'r', write = permissions[1] == 'w', execute = permissions[2] == 'x';
    ++c.at;  // shared or private
    if (!c.take(' ') || !c.number(16, &offset) || !c.take(' ')) return false;
    c.skip_field();  // the device
    if (!c.take(' ') || !c.number(10, &inode)) return false;
    line->start = start;
    line->end = end;
    line->protect = protection_of(read, write, execute);
    line->file = inode != 0;  // a nonzero inode is a file
    return true;
}

namespace {

// What the kernel maps at a page: the mapping covering it, or else where the
// next mapping starts (0: none above).
struct kernel_mapping {
    bool covering = false;
    map_line line{};
    ULONG_PTR next = 0;
};

// PROCMAP_QUERY of /proc/self/maps (Linux 6.11 and later), declared here for
// kernel headers that predate it.
struct procmap_query {
    std::uint64_t size, query_flags, query_addr;
    std::uint64_t vma_start, vma_end, vma_flags, vma_page_size, vma_offset, inode;
    std::uint32_t dev_major, dev_minor, vma_name_size, build_id_size;
    std::uint64_t vma_name_addr, build_id_addr;
};
static_assert(sizeof(procmap_query) == 104);
constexpr unsigned long PROCMAP_QUERY = _IOWR('f', 17, procmap_query);
constexpr std::uint64_t QUERY_READABLE = 0x1, QUERY_WRITABLE = 0x2, QUERY_EXECUTABLE = 0x4;
constexpr std::uint64_t QUERY_COVERING_OR_NEXT = 0x10;

// The maps file of this process for the query, opened once per process (a
// forked child opens its own) and kept, and whether the kernel refused the
// query. Guarded by `lock`.
struct maps_query_state {
    int fd = -1;
    pid_t owner = 0;
    bool refused = false;
};
constinit maps_query_state maps_query;

int maps_for_query() {
    if (maps_query.refused) return -1;
    const pid_t self = getpid();
    if (maps_query.fd >= 0 && maps_query.owner == self) return maps_query.fd;
    if (maps_query.fd >= 0) close(maps_query.fd);
    maps_query.fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    maps_query.owner = self;
    return maps_query.fd;
}

bool query_kernel(ULONG_PTR page, kernel_mapping* out) {
    const int fd = maps_for_query();
    if (fd < 0) return false;
    procmap_query q{};
    q.size = sizeof q;
    q.query_flags = QUERY_COVERING_OR_NEXT;
    q.query_addr = page;
    if (ioctl(fd, PROCMAP_QUERY, &q) != 0) {
        if (errno == ENOENT) return true;  // nothing at or above the page
        if (errno == ENOTTY || errno == EINVAL) {
            close(fd);
            maps_query = {-1, 0, true};
        }
        return false;
    }
    if (q.vma_start > page) {
        out->next = q.vma_start;
        return true;
    }
    out->covering = true;
    out->line = {q.vma_start, q.vma_end,
                 protection_of(q.vma_flags & QUERY_READABLE, q.vma_flags & QUERY_WRITABLE,
                               q.vma_flags & QUERY_EXECUTABLE),
                 q.inode != 0};
    return true;
}

// The line of the maps file at a page, or where the next mapping starts.
void consider(const char* text, std::size_t length, ULONG_PTR page, kernel_mapping* out) {
    map_line line;
    if (out->covering || !parse_map_line(text, length, &line)) return;
    if (line.start <= page && page < line.end) {
        out->covering = true;
        out->line = line;
    } else if (line.start > page && (out->next == 0 || line.start < out->next)) {
        out->next = line.start;
    }
}

// The same from a parse of the maps file, for kernels without the query. It
// reads through one fixed buffer and allocates nothing, so it never changes
// the mappings it reports. A line longer than the buffer (a very long name)
// is judged by its head, which holds every field read.
bool parse_kernel_maps(ULONG_PTR page, kernel_mapping* out) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    std::size_t held = 0;
    bool skipping = false;  // in the rest of a line already judged by its head
    for (;;) {
        const ssize_t n = read(fd, buffer + held, sizeof buffer - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        held += std::size_t(n);
        std::size_t from = 0;
        for (const char* eol; (eol = static_cast<const char*>(std::memchr(buffer + from, '\n', held - from)));) {
            const std::size_t length = std::size_t(eol - (buffer + from));
            if (!skipping) consider(buffer + from, length, page, out);
            skipping = false;
            from += length + 1;
        }
        if (n == 0 || out->covering) {
            if (n == 0 && !skipping && from < held) consider(buffer + from, held - from, page, out);
            close(fd);
            return true;
        }
        if (from == 0 && held == sizeof buffer) {
            if (!skipping) consider(buffer, held, page, out);
            skipping = true;
            from = held;
        }
        std::memmove(buffer, buffer + from, held - from);
        held -= from;
    }
    close(fd);
    return false;
}

}  // namespace

void use_map_query(bool enabled) {
    internal_lock_guard guard(lock);
    if (maps_query.fd >= 0) close(maps_query.fd);
    maps_query = {-1, 0, !enabled};
}

NTSTATUS query(ULONG_PTR address, MEMORY_BASIC_INFORMATION* info) {
    if (address > HIGHEST_USER_ADDRESS) return STATUS_INVALID_PARAMETER;
    const ULONG_PTR page = round_down(address, PAGE);
    std::memset(info, 0, sizeof *info);
    info->BaseAddress = reinterpret_cast<PVOID>(page);
    internal_lock_guard guard(lock);
    if (const allocation* a = find(page)) {
        size_t i = (page - a->base) / PAGE;
        const page_state first = a->pages[i];
        size_t j = i;
        while (j < a->pages.size() && a->pages[j].committed == first.committed &&
               a->pages[j].protect == first.protect)
            ++j;
        info->AllocationBase = reinterpret_cast<PVOID>(a->base);
        info->AllocationProtect = a->allocation_protect;
        info->RegionSize = (j - i) * PAGE;
        info->State = first.committed ? MEM_COMMIT : MEM_RESERVE;
        info->Protect = first.protect;
        info->Type = a->type;
        return STATUS_SUCCESS;
    }
    // The tracked allocations on either side bound an untracked region: the
    // kernel may have merged their mappings with its neighbours.
    ULONG_PTR floor = 0, limit = HIGHEST_USER_ADDRESS + 1;
    {
        auto it = table().upper_bound(page);
        if (it != table().end()) limit = it->first;
        if (it != table().begin()) {
            --it;
            floor = it->second.base + it->second.size;
        }
    }
    kernel_mapping mapping;
    if (!query_kernel(page, &mapping) && !parse_kernel_maps(page, &mapping)) return STATUS_UNSUCCESSFUL;
    if (mapping.covering) {
        const ULONG_PTR start = mapping.line.start > floor ? mapping.line.start : floor;
        info->AllocationBase = reinterpret_cast<PVOID>(start);
        info->AllocationProtect = mapping.line.protect;
        info->RegionSize = (mapping.line.end < limit ? mapping.line.end : limit) - page;
        info->State = MEM_COMMIT;
        info->Protect = mapping.line.protect;
        info->Type = mapping.line.file ? MEM_MAPPED : MEM_PRIVATE;
        return STATUS_SUCCESS;
    }
    const ULONG_PTR gap_end = mapping.next != 0 && mapping.next < limit ? mapping.next : limit;
    info->RegionSize = gap_end - page;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return STATUS_SUCCESS;
}

}  // namespace velmora::platform::regions
