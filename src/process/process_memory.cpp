// Copies within the calling process's memory, each range first probed through
// the region records so that a bad range fails instead of faulting.
#include <velmora/memory.h>

#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr DWORD MEM_COMMIT_STATE = 0x1000;
constexpr DWORD PAGE_GUARD_BIT = 0x100;
constexpr DWORD READABLE[] = {0x02, 0x04, 0x08, 0x20, 0x40, 0x80};
constexpr DWORD WRITABLE[] = {0x04, 0x08};

template <SIZE_T N>
bool allowed(DWORD protect, const DWORD (&set)[N]) {
    for (DWORD p : set) {
        if ((protect & 0xFF) == p) return true;
    }
    return false;
}

template <SIZE_T N>
bool range_allowed(const void* address, SIZE_T length, const DWORD (&set)[N]) {
    const DWORD saved = frame::last_error();
    auto at = reinterpret_cast<ULONG_PTR>(address);
    bool ok = true;
    while (length != 0) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &region, sizeof region) == 0) {
            ok = false;
            break;
        }
        const auto base = reinterpret_cast<ULONG_PTR>(region.BaseAddress);
        if (region.State != MEM_COMMIT_STATE || (region.Protect & PAGE_GUARD_BIT) != 0 ||
            at - base >= region.RegionSize || !allowed(region.Protect, set)) {
            ok = false;
            break;
        }
        const SIZE_T left_in_region = region.RegionSize - (at - base);
        const SIZE_T step = length < left_in_region ? length : left_in_region;
        at += step;
        length -= step;
    }
    frame::set_last_error(saved);
    return ok;
}

bool wraps(const void* address, SIZE_T length) {
    return length != 0 && reinterpret_cast<ULONG_PTR>(address) > ~ULONG_PTR{0} - (length - 1);
}

NTSTATUS copy_range(HANDLE process, void* destination, const void* source, SIZE_T length) {
    if (process == nullptr) return STATUS_INVALID_HANDLE;
    if (process != process::current_process()) return STATUS_NOT_SUPPORTED;
    if (wraps(destination, length)) return STATUS_ACCESS_VIOLATION;
    if (length == 0) return STATUS_SUCCESS;
    if (!process::range_writable(destination, length)) return STATUS_ACCESS_VIOLATION;
    if (wraps(source, length) || !process::range_readable(source, length)) return STATUS_PARTIAL_COPY;
    __builtin_memmove(destination, source, length);
    return STATUS_SUCCESS;
}

// The copy routine: the count pointer is checked first and, once the process
// handle is looked at, always written (the count on success, 0 on failure).
BOOL copy_memory(HANDLE process, void* destination, const void* source, SIZE_T length, SIZE_T* count) {
    if (count != nullptr) {
        const auto at = reinterpret_cast<ULONG_PTR>(count);
        if (at > ~ULONG_PTR{0} - (sizeof(SIZE_T) - 1) || !process::range_writable(count, sizeof(SIZE_T))) {
            return process::on_failure(STATUS_ACCESS_VIOLATION);
        }
    }
    const NTSTATUS status = copy_range(process, destination, source, length);
    if (count != nullptr) *count = status == STATUS_SUCCESS ? length : 0;
    return process::on_failure(status);
}

}  // namespace

bool process::range_readable(const void* address, SIZE_T length) { return range_allowed(address, length, READABLE); }

bool process::range_writable(const void* address, SIZE_T length) { return range_allowed(address, length, WRITABLE); }

VELMORA_API BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID base, LPVOID buffer, SIZE_T size, SIZE_T* read) {
    return copy_memory(process, buffer, base, size, read);
}

VELMORA_API BOOL WINAPI WriteProcessMemory(HANDLE process, LPVOID base, LPCVOID buffer, SIZE_T size,
                                           SIZE_T* written) {
    return copy_memory(process, base, buffer, size, written);
}
