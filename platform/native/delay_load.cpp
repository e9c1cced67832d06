// LdrResolveDelayLoadedAPI: binds one slot of an image's delay-load import
// table. The target DLL is loaded once per descriptor (its handle kept in the
// descriptor's module slot), the routine found by name or ordinal, and the
// slot written; when either fails, the failure hook's answer is written instead.
#include <sys/mman.h>

#include <cstring>

#include <velmora/memory.h>
#include <velmora/module.h>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "platform/native/regions.h"

namespace {

// The top bit of a 64-bit name-table entry selects the form: set, the low 16 bits are the ordinal
// (0x8000000000000010 is ordinal 16); clear, the low 32 bits are the RVA of a hint and name.
constexpr std::uint64_t IMPORT_BY_ORDINAL = 1ull << 63;
// A 16-bit hint precedes the name's characters, so the string starts two bytes after the RVA.
constexpr std::size_t HINT_BYTES = 2;
using velmora::platform::regions::PAGE;

// Writes `value` to a slot, opening a read-only page of the image for the
// write and closing it again, as the platform's loader does for its tables.
void write_slot(void* slot, ULONG_PTR value) {
    const auto address = reinterpret_cast<ULONG_PTR>(slot);
    MEMORY_BASIC_INFORMATION info{};
    // A failed query or another protection leaves this false, and the slot is then written with no
    // protection change.
    const bool read_only = velmora::platform::regions::query(address, &info) == STATUS_SUCCESS &&
                           info.Protect == PAGE_READONLY;
    auto* page = reinterpret_cast<void*>(address & ~(PAGE - 1));
    // Covers each page the eight bytes touch. With 4096-byte pages, a slot at 0x1FFC ends at
    // 0x2003, giving 0x2000 - 0x1000 + 0x1000 = two pages.
    const std::size_t span = ((address + sizeof value - 1) & ~(PAGE - 1)) - (address & ~(PAGE - 1)) + PAGE;
    if (read_only) mprotect(page, span, PROT_READ | PROT_WRITE);
    std::memcpy(slot, &value, sizeof value);
    if (read_only) mprotect(page, span, PROT_READ);
}

// Shared failure path: the answer goes into the slot and back to the caller. The system hook is
// asked only when there is no DLL hook; with neither, both get null.
PVOID fail(ULONG reason, DELAYLOAD_INFO* info, PDELAYLOAD_FAILURE_DLL_CALLBACK dll_hook,
           PDELAYLOAD_FAILURE_SYSTEM_ROUTINE system_hook) {
    // Saved before a hook runs, since the hook may change the thread's last error.
    info->LastError = NtCurrentTeb()->LastErrorValue;
    PVOID answer = nullptr;
    if (dll_hook != nullptr) {
        answer = dll_hook(reason, info);
    } else if (system_hook != nullptr) {
        // An import by ordinal has no name to pass, so the ordinal itself travels as the pointer's
        // value.
        answer = system_hook(info->TargetDllName, info->TargetApiDescriptor.ImportDescribedByName
                                                      ? info->TargetApiDescriptor.Description.Name
                                                      : reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(
                                                            info->TargetApiDescriptor.Description.Ordinal)));
    }
    write_slot(info->ThunkAddress, reinterpret_cast<ULONG_PTR>(answer));
    return answer;
}

}  // namespace

NTDLL_API PVOID NTAPI LdrResolveDelayLoadedAPI(PVOID parent, PCIMAGE_DELAYLOAD_DESCRIPTOR descriptor,
                                               PDELAYLOAD_FAILURE_DLL_CALLBACK dll_hook,
                                               PDELAYLOAD_FAILURE_SYSTEM_ROUTINE system_hook, ULONG_PTR* thunk,
                                               ULONG) {
    auto* base = static_cast<BYTE*>(parent);
    auto* table = reinterpret_cast<ULONG_PTR*>(base + descriptor->ImportAddressTableRVA);
    std::uint64_t name_entry;
    // The two tables run in parallel: the slot's index in the address table picks the name entry,
    // so the fourth slot reads 24 bytes in.
    std::memcpy(&name_entry, base + descriptor->ImportNameTableRVA + (thunk - table) * sizeof(ULONG_PTR),
                sizeof name_entry);
    DELAYLOAD_INFO info{};
    info.Size = sizeof info;
    info.DelayloadDescriptor = descriptor;
    info.ThunkAddress = thunk;
    info.TargetDllName = reinterpret_cast<LPCSTR>(base + descriptor->DllNameRVA);
    const bool by_ordinal = (name_entry & IMPORT_BY_ORDINAL) != 0;
    info.TargetApiDescriptor.ImportDescribedByName = by_ordinal ? 0 : 1;
    if (by_ordinal) {
        info.TargetApiDescriptor.Description.Ordinal = static_cast<ULONG>(name_entry & 0xFFFF);
    } else {
        info.TargetApiDescriptor.Description.Name =
            reinterpret_cast<LPCSTR>(base + static_cast<std::uint32_t>(name_entry) + HINT_BYTES);
    }
    auto* module_slot = reinterpret_cast<HMODULE*>(base + descriptor->ModuleHandleRVA);
    // A non-null slot skips the load. A failed load leaves it null, so the next call tries again.
    HMODULE module = *module_slot;
    if (module == nullptr) {
        module = velmora::kernel32::LoadLibraryA(info.TargetDllName);
        if (module == nullptr) return fail(DELAYLOAD_FAILURE_DLL_LOAD, &info, dll_hook, system_hook);
        write_slot(module_slot, reinterpret_cast<ULONG_PTR>(module));
    }
    // Set only after the load, so a hook told of a load failure sees a null module base.
    info.TargetModuleBase = module;
    void* routine = velmora::kernel32::GetProcAddress(
        module, by_ordinal ? reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(info.TargetApiDescriptor.Description.Ordinal))
                           : info.TargetApiDescriptor.Description.Name);
    if (routine == nullptr) return fail(DELAYLOAD_FAILURE_PROC, &info, dll_hook, system_hook);
    write_slot(thunk, reinterpret_cast<ULONG_PTR>(routine));
    return routine;
}
