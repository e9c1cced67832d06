// GlobalMemoryStatusEx and GlobalMemoryStatus: the system's physical and
// virtual memory against this process's working set and commit.
//
// Page counts are 32-bit, as the basic information carries them; a working set
// or commit larger than memory leaves nothing available rather than wrapping.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/system_records.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "memory/memory_counters.h"

namespace velmora::memory {
namespace {

// P × max(0, N − used / P).
ULONGLONG available(ULONG page_size, ULONG pages, ULONGLONG used) {
    const auto used_pages = static_cast<ULONG>(used / page_size);
    return ULONGLONG{page_size} * (pages > used_pages ? pages - used_pages : 0);
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
    if (buffer == nullptr || buffer->dwLength != sizeof(MEMORYSTATUSEX))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    SYSTEM_BASIC_INFORMATION info;
    NTSTATUS status = NtQuerySystemInformation(SystemBasicInformation, &info, sizeof info, nullptr);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    VM_COUNTERS counters;
    status = memory::process_memory_counters(kernel32::GetCurrentProcess(), &counters);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);

    const ULONG page = info.PageSize, pages = info.NumberOfPhysicalPages;
    const ULONGLONG total = ULONGLONG{page} * pages;
    buffer->ullTotalPhys = total;
    buffer->ullTotalPageFile = total;
    buffer->ullAvailPhys = memory::available(page, pages, counters.WorkingSetSize);
    buffer->ullAvailPageFile = memory::available(page, pages, counters.PagefileUsage);
    buffer->ullTotalVirtual = info.MaximumUserModeAddress - info.MinimumUserModeAddress + 1;
    buffer->ullAvailVirtual = buffer->ullTotalVirtual - counters.WorkingSetSize;
    buffer->ullAvailExtendedVirtual = 0;
    // Below 100 bytes of memory the percentage has no unit: report no load.
    const ULONGLONG percent = total / 100;
    buffer->dwMemoryLoad = pages == 0 || percent == 0 ? 0 : DWORD((total - buffer->ullAvailPhys) / percent);
    return TRUE;
}

VELMORA_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    buffer->dwLength = sizeof(MEMORYSTATUS);
    buffer->dwMemoryLoad = status.dwMemoryLoad;
    buffer->dwTotalPhys = status.ullTotalPhys;
    buffer->dwAvailPhys = status.ullAvailPhys;
    buffer->dwTotalPageFile = status.ullTotalPageFile;
    buffer->dwAvailPageFile = status.ullAvailPageFile;
    buffer->dwTotalVirtual = status.ullTotalVirtual;
    buffer->dwAvailVirtual = status.ullAvailVirtual;
}
