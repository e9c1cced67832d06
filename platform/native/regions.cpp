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
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/native/futex.h"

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
};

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

// A fresh reservation of `size` bytes at `wanted` (0: anywhere, at 64 KiB alignment).
NTSTATUS reserve(ULONG_PTR wanted, ULONG_PTR size, ULONG_PTR* base) {
    constexpr int FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (wanted != 0) {
        void* p = mmap(reinterpret_cast<void*>(wanted), size, PROT_NONE, FLAGS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED) return errno == EEXIST ? STATUS_CONFLICTING_ADDRESSES : status_of_errno();
        if (reinterpret_cast<ULONG_PTR>(p) != wanted) {  // a kernel without MAP_FIXED_NOREPLACE
            munmap(p, size);
            return STATUS_CONFLICTING_ADDRESSES;
        }
        *base = wanted;
        return STATUS_SUCCESS;
    }
    void* p = mmap(nullptr, size + GRANULARITY, PROT_NONE, FLAGS, -1, 0);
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
    internal_lock_guard guard(lock);
    NTSTATUS status = reserve(start, end - start, &at);
    if (!NT_SUCCESS(status)) return status;
    allocation a{at, end - start, protect, std::vector<page_state>((end - start) / PAGE, page_state{0, false})};
    if ((type & MEM_COMMIT) != 0) {
        status = commit(a, a.base, a.base + a.size, protect);
        if (!NT_SUCCESS(status)) {
            munmap(reinterpret_cast<void*>(a.base), a.size);
            return status;
        }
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
    if (!valid_private_protection(protect)) return STATUS_INVALID_PAGE_PROTECTION;
    // Write watch needs the kernel's asynchronous write protection, which this tracker does not drive.
    if ((kind & MEM_WRITE_WATCH) != 0) return STATUS_NOT_SUPPORTED;
    if ((kind & MEM_RESERVE) != 0 || *base == nullptr) return allocate_new(base, size, kind, protect);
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
    if (type == MEM_RELEASE) {
        if (address != a->base) return STATUS_FREE_VM_NOT_AT_BASE;
        if (*size != 0) return STATUS_UNABLE_TO_FREE_VM;
        const ULONG_PTR released = a->size;
        munmap(reinterpret_cast<void*>(a->base), a->size);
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
            if (!valid_private_protection(new_protect)) return STATUS_INVALID_PAGE_PROTECTION;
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

bool parse_map_line(const char* text, std::size_t length, map_line* line) {
    std::string copy(text, length);
    const char* s = copy.c_str();
    char* next = nullptr;
    errno = 0;
    const unsigned long long start = std::strtoull(s, &next, 16);
    if (next == s || *next != '-') return false;
    s = next + 1;
    const unsigned long long end = std::strtoull(s, &next, 16);
    if (next == s || *next != ' ' || errno != 0 || end <= start) return false;
    s = next + 1;
    if (std::strlen(s) < 4 || (s[0] != 'r' && s[0] != '-') || (s[1] != 'w' && s[1] != '-') ||
        (s[2] != 'x' && s[2] != '-'))
        return false;
    line->start = start;
    line->end = end;
    line->protect = protection_of(s[0] == 'r', s[1] == 'w', s[2] == 'x');
    // Fields after the permissions: offset, device, inode; a nonzero inode is a file.
    s += 4;
    std::strtoull(s, &next, 16);
    if (next == s) return false;
    s = next;
    while (*s == ' ') ++s;
    while (*s != 0 && *s != ' ') ++s;
    const char* inode_text = s;
    const unsigned long long inode = std::strtoull(inode_text, &next, 10);
    if (next == inode_text) return false;
    line->file = inode != 0;
    return true;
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
        info->Type = MEM_PRIVATE;
        return STATUS_SUCCESS;
    }
    // The next tracked allocation bounds an untracked region.
    ULONG_PTR limit = HIGHEST_USER_ADDRESS + 1;
    {
        auto it = table().upper_bound(page);
        if (it != table().end()) limit = it->first;
    }
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return STATUS_UNSUCCESSFUL;
    std::string text;
    char chunk[8192];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(fd);
    ULONG_PTR gap_end = limit;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        map_line line;
        if (parse_map_line(text.data() + at, eol - at, &line)) {
            if (line.start <= page && page < line.end) {
                info->AllocationBase = reinterpret_cast<PVOID>(line.start);
                info->AllocationProtect = line.protect;
                info->RegionSize = (line.end < limit ? line.end : limit) - page;
                info->State = MEM_COMMIT;
                info->Protect = line.protect;
                info->Type = line.file ? MEM_MAPPED : MEM_PRIVATE;
                return STATUS_SUCCESS;
            }
            if (line.start > page && line.start < gap_end) gap_end = line.start;
        }
        at = eol + 1;
    }
    info->RegionSize = gap_end - page;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return STATUS_SUCCESS;
}

}  // namespace velmora::platform::regions
