// GetModuleHandleExW and GetModuleHandleExA: the module by name or by an
// address inside it, with a reference taken (or a pin) unless the caller asks
// for none.
#include "base/native.h"
#include "base/runtime.h"
#include "frame/ansi.h"
#include "frame/status.h"
#include "module/module.h"

using namespace velmora;

namespace {

constexpr DWORD KNOWN_FLAGS_END = 8;

}  // namespace

VELMORA_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
    if (module == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *module = nullptr;
    constexpr DWORD PIN_AND_UNCHANGED = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (flags >= KNOWN_FLAGS_END || (flags & PIN_AND_UNCHANGED) == PIN_AND_UNCHANGED)
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    HMODULE found = nullptr;
    if (flags >= GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS && name != nullptr) {
        PVOID base = nullptr;
        found = RtlPcToFileHeader(const_cast<WCHAR*>(name), &base);
    } else {
        found = kernel32::GetModuleHandleW(name);
    }
    if (found == nullptr) return frame::fail_with(ERROR_MOD_NOT_FOUND);
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
        const NTSTATUS status = LdrAddRefDll(flags & GET_MODULE_HANDLE_EX_FLAG_PIN, found);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    }
    *module = found;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0 || name == nullptr || module == nullptr)
        return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(name), module);
    frame::heap_wide_string wide;
    if (!wide.convert(name)) {
        *module = nullptr;
        return FALSE;
    }
    return GetModuleHandleExW(flags, wide.get(), module);
}
