// CreateToolhelp32Snapshot: gathers the heap list, the module list (under the
// loader lock) and the system's process list into temporaries, then writes
// them once into a fresh committed mapping whose handle is the snapshot.
#include <velmora/memory.h>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/loader_records.h"
#include "base/native.h"
#include "base/system_records.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"
#include "process/toolhelp_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

constexpr DWORD SNAP_KINDS = 0x1F;
constexpr ULONG MOST_HEAPS = 0x0FFFFFFF;
constexpr ULONG FIRST_LIST_BYTES = 4096;
constexpr ULONG MOST_LIST_BYTES = 0x3FFFFFFF;
// The mapping's size: the header and 7 bytes of slack beyond the entries.
constexpr unsigned long long SNAPSHOT_FIXED_BYTES = 55;

// Copies at most `capacity` - 1 units of `name` and a terminator.
void copy_name(const UNICODE_STRING& name, WCHAR* to, SIZE_T capacity) {
    SIZE_T units = name.Buffer == nullptr ? 0 : name.Length / sizeof(WCHAR);
    if (units > capacity - 1) units = capacity - 1;
    for (SIZE_T i = 0; i < units; ++i) to[i] = name.Buffer[i];
    to[units] = 0;
}

void fill_module_entry(const LDR_DATA_TABLE_ENTRY& module, DWORD process_id, MODULEENTRY32W* entry) {
    *entry = {};
    entry->dwSize = sizeof(MODULEENTRY32W);
    entry->th32ModuleID = 1;
    entry->th32ProcessID = process_id;
    entry->GlblcntUsage = 0xFFFF;
    entry->ProccntUsage = 0xFFFF;
    entry->modBaseAddr = static_cast<BYTE*>(module.DllBase);
    entry->modBaseSize = module.SizeOfImage;
    entry->hModule = static_cast<HMODULE>(module.DllBase);
    copy_name(module.BaseDllName, entry->szModule, MAX_MODULE_NAME32 + 1);
    copy_name(module.FullDllName, entry->szExePath, MAX_PATH);
}

struct module_list {
    base::heap_block block;
    ULONG count = 0;
};

// The load-order list as finished module entries, read under the loader lock;
// false (last error 8) when the entries cannot be had.
bool gather_modules(DWORD process_id, module_list* list) {
    loader_lock_guard guard;
    const LIST_ENTRY* head = &NtCurrentPeb()->Ldr->InLoadOrderModuleList;
    ULONG count = 0;
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) ++count;
    if (count == 0) return true;
    auto* entries = list->block.allocate_units<MODULEENTRY32W>(count);
    if (entries == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        fill_module_entry(*reinterpret_cast<const LDR_DATA_TABLE_ENTRY*>(link), process_id, entries++);
    }
    list->count = count;
    return true;
}

struct process_list {
    base::heap_block block;
    ULONG processes = 0;
    ULONG threads = 0;
};

// The system's process list with its process and thread counts; false with
// the last error set.
bool gather_processes(process_list* list) {
    if (!read_process_list(&list->block, FIRST_LIST_BYTES)) return false;
    const auto* at = list->block.as<const unsigned char>();
    for (;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        ++list->processes;
        list->threads += process->NumberOfThreads;
        if (process->NextEntryOffset == 0) return true;
        at += process->NextEntryOffset;
    }
}

struct gathered {
    DWORD flags;
    DWORD process_id;
    heap_list heaps;
    module_list modules;
    process_list system;
    ULONG process_entries = 0;
    ULONG thread_entries = 0;
};

void fill_process_entry(const SYSTEM_PROCESS_INFORMATION& process, PROCESSENTRY32W* entry) {
    *entry = {};
    entry->dwSize = sizeof(PROCESSENTRY32W);
    entry->th32ProcessID = DWORD(reinterpret_cast<ULONG_PTR>(process.UniqueProcessId));
    entry->cntThreads = process.NumberOfThreads;
    entry->th32ParentProcessID = DWORD(reinterpret_cast<ULONG_PTR>(process.InheritedFromUniqueProcessId));
    entry->pcPriClassBase = process.BasePriority;
    copy_name(process.ImageName, entry->szExeFile, MAX_PATH);
}

void fill_thread_entry(const SYSTEM_THREAD_INFORMATION& thread, DWORD process_id, THREADENTRY32* entry) {
    *entry = {};
    entry->dwSize = sizeof(THREADENTRY32);
    entry->th32ThreadID = DWORD(reinterpret_cast<ULONG_PTR>(thread.ClientId.UniqueThread));
    entry->th32OwnerProcessID = process_id;
    entry->tpBasePri = thread.BasePriority;
}

// Writes the header and every entry into the view of `bytes` bytes.
void fill_snapshot(const gathered& from, unsigned char* view) {
    auto* header = reinterpret_cast<snapshot_header*>(view);
    unsigned char* data = view + sizeof(snapshot_header);
    const ULONG modules_at = from.heaps.count * ULONG{HEAP_LIST_ENTRY_BYTES};
    const ULONG processes_at = modules_at + from.modules.count * ULONG{sizeof(MODULEENTRY32W)};
    const ULONG threads_at = processes_at + from.process_entries * ULONG{sizeof(PROCESSENTRY32W)};
    *header = {from.process_entries, 0, processes_at, from.thread_entries, 0, threads_at,
               from.modules.count, 0, modules_at, kernel32::GetCurrentProcessId(), from.heaps.count, 0};
    for (ULONG i = 0; i < from.heaps.count; ++i) {
        const auto handle = reinterpret_cast<ULONG_PTR>(from.heaps.heaps[i]);
        __builtin_memcpy(data + i * HEAP_LIST_ENTRY_BYTES, &handle, HEAP_LIST_ENTRY_BYTES);
    }
    if (from.modules.count != 0)
        __builtin_memcpy(data + modules_at, from.modules.block.data, from.modules.count * sizeof(MODULEENTRY32W));
    auto* process_entry = reinterpret_cast<PROCESSENTRY32W*>(data + processes_at);
    auto* thread_entry = reinterpret_cast<THREADENTRY32*>(data + threads_at);
    if (from.process_entries == 0 && from.thread_entries == 0) return;
    const auto* at = from.system.block.as<const unsigned char>();
    for (;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        if (from.process_entries != 0) fill_process_entry(*process, process_entry++);
        if (from.thread_entries != 0) {
            const auto* thread = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
            const DWORD owner = DWORD(reinterpret_cast<ULONG_PTR>(process->UniqueProcessId));
            for (ULONG i = 0; i < process->NumberOfThreads; ++i) fill_thread_entry(thread[i], owner, thread_entry++);
        }
        if (process->NextEntryOffset == 0) return;
        at += process->NextEntryOffset;
    }
}

bool gather(gathered* from) {
    if ((from->flags & TH32CS_SNAPHEAPLIST) != 0 && !gather_heaps(&from->heaps)) return false;
    if ((from->flags & TH32CS_SNAPMODULE) != 0 && !gather_modules(from->process_id, &from->modules)) return false;
    if ((from->flags & (TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD)) == 0) return true;
    if (!gather_processes(&from->system)) return false;
    if ((from->flags & TH32CS_SNAPPROCESS) != 0) from->process_entries = from->system.processes;
    if ((from->flags & TH32CS_SNAPTHREAD) != 0) from->thread_entries = from->system.threads;
    return true;
}

// The mapping's size, or 0 when it does not fit in 32 bits.
DWORD snapshot_bytes(const gathered& from) {
    const unsigned long long bytes = SNAPSHOT_FIXED_BYTES + HEAP_LIST_ENTRY_BYTES * from.heaps.count +
                                     sizeof(MODULEENTRY32W) * (unsigned long long)from.modules.count +
                                     sizeof(PROCESSENTRY32W) * (unsigned long long)from.process_entries +
                                     sizeof(THREADENTRY32) * (unsigned long long)from.thread_entries;
    return bytes > 0xFFFFFFFFull ? 0 : DWORD(bytes);
}

}  // namespace

bool velmora::process::read_process_list(base::heap_block* list, ULONG first_bytes) {
    for (ULONG bytes = first_bytes;; bytes *= 2) {
        if (bytes > MOST_LIST_BYTES || list->allocate(bytes) == nullptr)
            return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        const NTSTATUS status = NtQuerySystemInformation(SystemProcessInformation, list->data, bytes, nullptr);
        if (status == STATUS_INFO_LENGTH_MISMATCH) continue;
        if (!NT_SUCCESS(status)) return frame::fail_status(status);
        return true;
    }
}

bool velmora::process::gather_heaps(heap_list* list) {
    ULONG capacity = LOCAL_HEAPS;
    for (;;) {
        const ULONG count = RtlGetProcessHeaps(capacity, list->heaps);
        if (count <= capacity) {
            list->count = count;
            return true;
        }
        if (count > MOST_HEAPS) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        list->heaps = list->block.allocate_units<PVOID>(count);
        if (list->heaps == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        capacity = count;
    }
}

VELMORA_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) {
    if ((flags & SNAP_KINDS) == 0) return frame::fail_with(ERROR_CALL_NOT_IMPLEMENTED, INVALID_HANDLE_VALUE);
    const DWORD self = kernel32::GetCurrentProcessId();
    if ((flags & (TH32CS_SNAPHEAPLIST | TH32CS_SNAPMODULE)) != 0 && process_id != 0 && process_id != self)
        return frame::fail_with(ERROR_PARTIAL_COPY, INVALID_HANDLE_VALUE);
    gathered from{flags, process_id == 0 ? self : process_id, {}, {}, {}};
    if (!gather(&from)) return INVALID_HANDLE_VALUE;
    const DWORD bytes = snapshot_bytes(from);
    if (bytes == 0) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, (flags & TH32CS_INHERIT) != 0};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE | SEC_COMMIT, 0, bytes, nullptr);
    if (mapping == nullptr) return INVALID_HANDLE_VALUE;
    void* view = nullptr;
    SIZE_T view_bytes = 0;
    const NTSTATUS status = NtMapViewOfSection(mapping, current_process(), &view, 0, 0, nullptr, &view_bytes,
                                               VIEW_SHARE, 0, PAGE_READWRITE);
    if (!NT_SUCCESS(status)) {
        kernel32::CloseHandle(mapping);
        return frame::fail_status(status, INVALID_HANDLE_VALUE);
    }
    fill_snapshot(from, static_cast<unsigned char*>(view));
    const NTSTATUS unmapped = NtUnmapViewOfSection(current_process(), view);
    if (!NT_SUCCESS(unmapped)) frame::set_error_from_status(unmapped);
    return mapping;
}
