// kernel32's GetModuleFileNameW: the process's own image is the process
// parameters' image path; a module the loader mapped, the path it came from.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "platform/native/loader.h"

DWORD WINAPI velmora::kernel32::GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    velmora::platform::loader::loader_guard guard;
    const WCHAR* text = nullptr;
    DWORD length = 0;
    if (module == nullptr || module == RtlGetCurrentPeb()->ImageBaseAddress) {
        const UNICODE_STRING& path = RtlGetCurrentPeb()->ProcessParameters->ImagePathName;
        text = path.Buffer;
        length = path.Length / sizeof(WCHAR);
    } else {
        const velmora::platform::loader::module_entry* entry = velmora::platform::loader::find_module(module);
        if (entry == nullptr || entry->base != module) {
            RtlSetLastWin32Error(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        text = entry->full_name.c_str();
        length = static_cast<DWORD>(entry->full_name.size());
    }
    if (size == 0) {
        RtlSetLastWin32Error(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too small: the name is cut to size - 1 units and terminated, and size is returned.
    const DWORD copied = length < size ? length : size - 1;
    for (DWORD i = 0; i < copied; ++i) buffer[i] = text[i];
    buffer[copied] = 0;
    if (copied < length) {
        RtlSetLastWin32Error(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return length;
}
