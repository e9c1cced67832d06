// The native layer's virtual memory calls over the region tracker. Only the
// current process is served: another process's memory is out of reach.
#include "base/native.h"
#include "base/status.h"
#include "platform/native/regions.h"

namespace {
const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}  // namespace

NTDLL_API NTSTATUS NTAPI NtProtectVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG new_protect,
                                                PULONG old_protect) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    return velmora::platform::regions::protect(base, size, new_protect, old_protect);
}

// Map type 1 locks in the working set, the one kind Linux has (mlock).
NTDLL_API NTSTATUS NTAPI NtLockVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG map_type) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    if (map_type != 1) return STATUS_INVALID_PARAMETER;
    return velmora::platform::regions::lock_pages(base, size);
}

NTDLL_API NTSTATUS NTAPI NtUnlockVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG map_type) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    if (map_type != 1) return STATUS_INVALID_PARAMETER;
    return velmora::platform::regions::unlock_pages(base, size);
}

NTDLL_API NTSTATUS NTAPI NtFlushVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, PIO_STATUS_BLOCK io) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    const NTSTATUS status = velmora::platform::regions::flush(base, size);
    if (io != nullptr && NT_SUCCESS(status)) {
        io->Status = status;
        io->Information = 0;
    }
    return status;
}

NTDLL_API NTSTATUS NTAPI NtGetWriteWatch(HANDLE process, ULONG flags, PVOID base, SIZE_T size, PVOID* addresses,
                                         ULONG_PTR* count, PULONG granularity) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    return velmora::platform::regions::get_write_watch(flags, base, size, addresses, count, granularity);
}

NTDLL_API NTSTATUS NTAPI NtResetWriteWatch(HANDLE process, PVOID base, SIZE_T size) {
    if (process != CURRENT_PROCESS) return STATUS_NOT_SUPPORTED;
    return velmora::platform::regions::reset_write_watch(base, size);
}
