// Process status: the ids of the system's processes.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "base/system_records.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

constexpr ULONG FIRST_LIST_BYTES = 32768;
constexpr ULONG MOST_LIST_BYTES = 0x3FFFFFFF;

}  // namespace

VELMORA_API BOOL WINAPI K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed) {
    if (needed == nullptr || (ids == nullptr && cb > 0)) return on_failure(STATUS_ACCESS_VIOLATION);
    base::heap_block list;
    // Doubling stops where the snapshot's does, rather than growing without bound.
    for (ULONG bytes = FIRST_LIST_BYTES;; bytes *= 2) {
        if (bytes > MOST_LIST_BYTES || list.allocate(bytes) == nullptr)
            return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        const NTSTATUS status = NtQuerySystemInformation(SystemProcessInformation, list.data, bytes, nullptr);
        if (status == STATUS_INFO_LENGTH_MISMATCH) continue;
        if (!NT_SUCCESS(status)) return on_failure(status);
        break;
    }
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
