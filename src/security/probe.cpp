// The buffer probe: the library's form of the native layer's probing of caller buffers,
// over the regions VirtualQuery reports.
#include <velmora/memory.h>

#include "security/security_internal.h"

namespace velmora::security {
namespace {

constexpr DWORD PROTECTION_BYTE = 0xFF;

bool writable_protection(DWORD p) { return p == PAGE_READWRITE || p == PAGE_WRITECOPY; }

bool readable_protection(DWORD p) {
    return p == PAGE_READONLY || writable_protection(p) || p == PAGE_EXECUTE_READ || p == PAGE_EXECUTE_READWRITE ||
           p == PAGE_EXECUTE_WRITECOPY;
}

bool usable(const void* p, SIZE_T n, bool (*protection_ok)(DWORD)) {
    const auto start = reinterpret_cast<ULONG_PTR>(p);
    if (start + n < start) return false;
    for (ULONG_PTR at = start; at < start + n;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof info) != sizeof info) return false;
        if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0) return false;
        if (!protection_ok(info.Protect & PROTECTION_BYTE)) return false;
        const ULONG_PTR next = reinterpret_cast<ULONG_PTR>(info.BaseAddress) + info.RegionSize;
        if (next <= at) return false;
        at = next;
    }
    return true;
}

}  // namespace

bool probe_readable(const void* p, SIZE_T n) { return usable(p, n, readable_protection); }
bool probe_writable(const void* p, SIZE_T n) { return usable(p, n, writable_protection); }

}  // namespace velmora::security
