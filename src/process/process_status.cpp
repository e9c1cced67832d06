// Process status: the ids of the system's processes and this process's memory counters.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "base/system_records.h"
#include "frame/status.h"
#include "memory/memory_counters.h"
#include "process/process.h"
#include "process/process_internal.h"
#include "process/toolhelp_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

constexpr ULONG FIRST_LIST_BYTES = 32768;

}  // namespace

VELMORA_API BOOL WINAPI K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed) {
    if (needed == nullptr || (ids == nullptr && cb > 0)) return on_failure(STATUS_ACCESS_VIOLATION);
    base::heap_block list;
    // Doubling stops where the snapshot's does, rather than growing without bound.
    if (!read_process_list(&list, FIRST_LIST_BYTES)) return FALSE;
    const DWORD slots = cb / sizeof(DWORD);
    DWORD written = 0;
    for (const auto* at = list.as<const unsigned char>(); written < slots;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        ids[written++] = DWORD(reinterpret_cast<ULONG_PTR>(process->UniqueProcessId));
        if (process->NextEntryOffset == 0) break;
        at += process->NextEntryOffset;
    }
    *needed = written * sizeof(DWORD);
    return TRUE;
}

VELMORA_API BOOL WINAPI K32GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb) {
    if (cb < sizeof(PROCESS_MEMORY_COUNTERS)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (counters == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    VM_COUNTERS measured{};
    if (!on_failure(memory::process_memory_counters(process, &measured))) return FALSE;
    const bool extended = cb >= sizeof(PROCESS_MEMORY_COUNTERS_EX);
    PROCESS_MEMORY_COUNTERS_EX record{};
    record.cb = extended ? sizeof(PROCESS_MEMORY_COUNTERS_EX) : sizeof(PROCESS_MEMORY_COUNTERS);
    record.PeakWorkingSetSize = measured.PeakWorkingSetSize;
    record.WorkingSetSize = measured.WorkingSetSize;
    record.PagefileUsage = measured.PagefileUsage;
    record.PeakPagefileUsage = measured.PeakPagefileUsage;
    record.PrivateUsage = measured.PagefileUsage;
    __builtin_memcpy(counters, &record, record.cb);
    return TRUE;
}
