// Process status of this process's modules: their handles, base names, file
// names and image information, read from the loader list under its lock.
#include <velmora/module.h>
#include <velmora/nls.h>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/loader_records.h"
#include "base/native.h"
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"
#include "process/toolhelp_internal.h"

using namespace velmora;
using namespace velmora::process;

namespace {

// Whether `process` is this process; otherwise false with 50, or with the
// id query's own error when that failed.
bool this_process(HANDLE process) {
    if (process == current_process()) return true;
    const DWORD id = GetProcessId(process);
    if (id == 0) return false;
    if (id == kernel32::GetCurrentProcessId()) return true;
    return frame::fail_with(ERROR_NOT_SUPPORTED);
}

const LIST_ENTRY* load_order_head() { return &NtCurrentPeb()->Ldr->InLoadOrderModuleList; }

// The module based at `module` (null: the first, the executable); null when
// there is none. Loader lock held.
const LDR_DATA_TABLE_ENTRY* find_module(HMODULE module) {
    const LIST_ENTRY* head = load_order_head();
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        const auto* entry = reinterpret_cast<const LDR_DATA_TABLE_ENTRY*>(link);
        if (module == nullptr || entry->DllBase == module) return entry;
    }
    return nullptr;
}

}  // namespace

VELMORA_API BOOL WINAPI K32EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed,
                                                DWORD filter) {
    if (filter > LIST_MODULES_ALL) return on_failure(STATUS_INVALID_PARAMETER);
    if (needed == nullptr || (modules == nullptr && cb > 0)) return on_failure(STATUS_ACCESS_VIOLATION);
    if (!this_process(process)) return FALSE;
    DWORD count = 0;
    if (filter != LIST_MODULES_32BIT) {
        loader_lock_guard guard;
        const LIST_ENTRY* head = load_order_head();
        for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink, ++count) {
            if ((count + 1ull) * sizeof(HMODULE) <= cb)
                modules[count] = static_cast<HMODULE>(reinterpret_cast<const LDR_DATA_TABLE_ENTRY*>(link)->DllBase);
        }
    }
    *needed = count * sizeof(HMODULE);
    return TRUE;
}

VELMORA_API BOOL WINAPI K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
    return K32EnumProcessModulesEx(process, modules, cb, needed, 0);
}

VELMORA_API DWORD WINAPI K32GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) {
    if (name == nullptr || size == 0) return on_failure(STATUS_INVALID_PARAMETER);
    if (!this_process(process)) return 0;
    loader_lock_guard guard;
    const LDR_DATA_TABLE_ENTRY* entry = find_module(module);
    if (entry == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    const DWORD length = entry->BaseDllName.Length / sizeof(WCHAR);
    const DWORD copied = length < size ? length : size;
    for (DWORD i = 0; i < copied; ++i) name[i] = entry->BaseDllName.Buffer[i];
    if (copied < size) name[copied] = 0;
    return copied;
}

VELMORA_API DWORD WINAPI K32GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
    if (name == nullptr || size == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    base::heap_block block;
    WCHAR* wide = block.allocate_units<WCHAR>(size);
    if (wide == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    const DWORD units = K32GetModuleBaseNameW(process, module, wide, size);
    if (units == 0) return 0;
    const int converted = WideCharToMultiByte(CP_ACP, 0, wide, int(units), name, int(size), nullptr, nullptr);
    if (converted <= 0) return 0;
    if (DWORD(converted) < size) name[converted] = 0;
    return DWORD(converted);
}

VELMORA_API DWORD WINAPI K32GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
    if (name == nullptr || size == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (process == current_process()) {
        const DWORD result = GetModuleFileNameA(module, name, size);
        name[size - 1] = 0;
        return result;
    }
    base::heap_block block;
    WCHAR* wide = block.allocate_units<WCHAR>(size);
    if (wide == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    const DWORD units = K32GetModuleFileNameExW(process, module, wide, size);
    if (units == 0) {
        name[0] = 0;
        return 0;
    }
    // A result below the size is terminated: convert its terminator too.
    const int source = units < size ? -1 : int(units);
    const int converted = WideCharToMultiByte(CP_ACP, 0, wide, source, name, int(size), nullptr, nullptr);
    if (converted <= 0) {
        name[size - 1] = 0;
        return size;
    }
    return units < size ? DWORD(converted) - 1 : units;
}

VELMORA_API BOOL WINAPI K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb) {
    if (cb < sizeof(MODULEINFO)) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (!this_process(process)) return FALSE;
    loader_lock_guard guard;
    const LDR_DATA_TABLE_ENTRY* entry = find_module(module);
    if (entry == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    *info = {entry->DllBase, entry->SizeOfImage, entry->EntryPoint};
    return TRUE;
}
