// VirtualAlloc, VirtualFree, VirtualQuery, VirtualProtect and their process
// forms, locking, offer and reclaim: allocation, release, offer and reclaim
// through the host's entries (native argument order), queries through the
// host's region service, protection and locking through the native layer.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "memory/memory.h"

namespace velmora::memory {
namespace {

constexpr ULONG EXECUTE_PROTECTIONS = 0xF0;
const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

LPVOID allocate(HANDLE process, LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    PVOID base = address;
    const NTSTATUS status =
        host::entry<host::VirtualAllocFn>(host::ENTRY_VIRTUAL_ALLOC)(process, &base, 0, &size, type, protect);
    if (status != STATUS_SUCCESS) return frame::fail_status_and_record(status, LPVOID{nullptr});
    return base;
}

BOOL release(HANDLE process, LPVOID address, SIZE_T size, DWORD type) {
    if (type == MEM_RELEASE && size != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    PVOID base = address;
    const NTSTATUS status = host::entry<host::VirtualFreeFn>(host::ENTRY_VIRTUAL_FREE)(process, &base, &size, type);
    return frame::bool_from_status_and_record(status);
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect) {
    return memory::allocate(kernel32::GetCurrentProcess(), address, size, allocation_type, protect);
}

VELMORA_API LPVOID WINAPI VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD allocation_type,
                                         DWORD protect) {
    return memory::allocate(process, address, size, allocation_type, protect);
}

VELMORA_API PVOID WINAPI VirtualAllocFromApp(PVOID address, SIZE_T size, ULONG allocation_type, ULONG protection) {
    if ((protection & memory::EXECUTE_PROTECTIONS) != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return VirtualAlloc(address, size, allocation_type, protection);
}

VELMORA_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) {
    return memory::release(kernel32::GetCurrentProcess(), address, size, free_type);
}

VELMORA_API BOOL WINAPI VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD free_type) {
    return memory::release(process, address, size, free_type);
}

VELMORA_API SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
    const SIZE_T asked = length < host::REGION_RECORD_BYTES ? length : host::REGION_RECORD_BYTES;
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_REGION_QUERY, asked, buffer,
                                                         const_cast<HANDLE>(address)));
    if (status < 0) return frame::fail_status(status);
    return host::REGION_RECORD_BYTES;
}

VELMORA_API SIZE_T WINAPI VirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer,
                                         SIZE_T length) {
    if (process == memory::CURRENT_PROCESS) return VirtualQuery(address, buffer, length);
    const auto value = reinterpret_cast<ULONG_PTR>(process);
    if (value > 0xFFFFFFFF) return frame::fail_with(ERROR_INVALID_HANDLE);
    host::process_id_block block{};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_PROCESS_ID, value, &block));
    if (status < 0) return frame::fail_status(status);
    if (block.process_id == 0) return 0;
    if (block.process_id != kernel32::GetCurrentProcessId()) return frame::fail_with(ERROR_NOT_SUPPORTED);
    return VirtualQuery(address, buffer, length);
}

VELMORA_API BOOL WINAPI VirtualProtectEx(HANDLE process, LPVOID address, SIZE_T size, DWORD new_protect,
                                         LPDWORD old_protect) {
    PVOID base = address;
    return frame::bool_from_status_and_record(NtProtectVirtualMemory(process, &base, &size, new_protect, old_protect));
}

VELMORA_API BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD new_protect, LPDWORD old_protect) {
    return VirtualProtectEx(kernel32::GetCurrentProcess(), address, size, new_protect, old_protect);
}

VELMORA_API BOOL WINAPI FlushInstructionCache(HANDLE, LPCVOID, SIZE_T) { return TRUE; }

VELMORA_API BOOL WINAPI VirtualLock(LPVOID address, SIZE_T size) {
    PVOID base = address;
    return frame::bool_from_status_and_record(NtLockVirtualMemory(kernel32::GetCurrentProcess(), &base, &size, 1));
}

VELMORA_API BOOL WINAPI VirtualUnlock(LPVOID address, SIZE_T size) {
    PVOID base = address;
    return frame::bool_from_status_and_record(NtUnlockVirtualMemory(kernel32::GetCurrentProcess(), &base, &size, 1));
}

VELMORA_API DWORD WINAPI OfferVirtualMemory(PVOID address, SIZE_T size, OFFER_PRIORITY priority) {
    if (priority < VmOfferPriorityVeryLow || priority > VmOfferPriorityNormal) return ERROR_INVALID_PARAMETER;
    return host::entry<host::OfferMemoryFn>(host::ENTRY_OFFER_MEMORY)(address, size, ULONG(priority));
}

VELMORA_API DWORD WINAPI ReclaimVirtualMemory(const void* address, SIZE_T size) {
    return host::entry<host::OfferMemoryFn>(host::ENTRY_OFFER_MEMORY)(const_cast<void*>(address), size, 0);
}
