// The snapshot enumerators: heap lists, threads, processes and modules, each a
// First/Next pair over one list of the snapshot. The ANSI twins read the wide
// entry and convert its names, always terminated.
#include "base/errors.h"
#include "frame/ansi.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/toolhelp_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

BOOL heap_list_step(HANDLE snapshot, LPHEAPLIST32 list, bool first) {
    if (list == nullptr || list->dwSize < sizeof(HEAPLIST32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    ULONG_PTR heap = 0;
    snapshot_taken taken{};
    if (!take_snapshot_entry(snapshot, HEAP_LIST, first, &heap, &taken)) return FALSE;
    list->th32ProcessID = taken.owner;
    list->th32HeapID = heap;
    list->dwFlags = taken.index == 0 ? HF32_DEFAULT : 0;  // the list starts with the process heap
    return TRUE;
}

BOOL thread_step(HANDLE snapshot, LPTHREADENTRY32 entry, bool first) {
    if (entry == nullptr || entry->dwSize < sizeof(THREADENTRY32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return take_snapshot_entry(snapshot, THREAD_LIST, first, entry);
}

BOOL process_step(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return take_snapshot_entry(snapshot, PROCESS_LIST, first, entry);
}

BOOL process_step_ansi(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    PROCESSENTRY32W wide;
    if (!take_snapshot_entry(snapshot, PROCESS_LIST, first, &wide)) return FALSE;
    entry->cntUsage = wide.cntUsage;
    entry->th32ProcessID = wide.th32ProcessID;
    entry->th32DefaultHeapID = wide.th32DefaultHeapID;
    entry->th32ModuleID = wide.th32ModuleID;
    entry->cntThreads = wide.cntThreads;
    entry->th32ParentProcessID = wide.th32ParentProcessID;
    entry->pcPriClassBase = wide.pcPriClassBase;
    entry->dwFlags = wide.dwFlags;
    wide.szExeFile[MAX_PATH - 1] = 0;  // the mapping may hold anything
    frame::wide_to_ansi_truncated(wide.szExeFile, entry->szExeFile, MAX_PATH);
    return TRUE;
}

BOOL module_step(HANDLE snapshot, LPMODULEENTRY32W entry, bool first) {
    if (entry == nullptr || entry->dwSize < sizeof(MODULEENTRY32W)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return take_snapshot_entry(snapshot, MODULE_LIST, first, entry);
}

BOOL module_step_ansi(HANDLE snapshot, LPMODULEENTRY32 entry, bool first) {
    if (entry == nullptr || entry->dwSize < sizeof(MODULEENTRY32)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    MODULEENTRY32W wide;
    wide.dwSize = sizeof wide;
    if (!module_step(snapshot, &wide, first)) return FALSE;
    entry->th32ModuleID = wide.th32ModuleID;
    entry->th32ProcessID = wide.th32ProcessID;
    entry->GlblcntUsage = wide.GlblcntUsage;
    entry->ProccntUsage = wide.ProccntUsage;
    entry->modBaseAddr = wide.modBaseAddr;
    entry->modBaseSize = wide.modBaseSize;
    entry->hModule = wide.hModule;
    wide.szModule[MAX_MODULE_NAME32] = 0;
    wide.szExePath[MAX_PATH - 1] = 0;
    frame::wide_to_ansi_truncated(wide.szModule, entry->szModule, MAX_MODULE_NAME32 + 1);
    frame::wide_to_ansi_truncated(wide.szExePath, entry->szExePath, MAX_PATH);
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list) {
    return heap_list_step(snapshot, list, true);
}
VELMORA_API BOOL WINAPI Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list) {
    return heap_list_step(snapshot, list, false);
}
VELMORA_API BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) {
    return thread_step(snapshot, entry, true);
}
VELMORA_API BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) {
    return thread_step(snapshot, entry, false);
}
VELMORA_API BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return process_step(snapshot, entry, true);
}
VELMORA_API BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return process_step(snapshot, entry, false);
}
VELMORA_API BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return process_step_ansi(snapshot, entry, true);
}
VELMORA_API BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return process_step_ansi(snapshot, entry, false);
}
VELMORA_API BOOL WINAPI Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry) {
    return module_step(snapshot, entry, true);
}
VELMORA_API BOOL WINAPI Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry) {
    return module_step(snapshot, entry, false);
}
VELMORA_API BOOL WINAPI Module32First(HANDLE snapshot, LPMODULEENTRY32 entry) {
    return module_step_ansi(snapshot, entry, true);
}
VELMORA_API BOOL WINAPI Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry) {
    return module_step_ansi(snapshot, entry, false);
}
