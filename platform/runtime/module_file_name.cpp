// kernel32's GetModuleFileNameW for the process's own image: its path is the
// process parameters' image path; the stand-in loads no other images by name.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"

DWORD WINAPI velmora::kernel32::GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr && module != RtlGetCurrentPeb()->ImageBaseAddress) {
        RtlSetLastWin32Error(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const UNICODE_STRING& path = RtlGetCurrentPeb()->ProcessParameters->ImagePathName;
    const DWORD length = path.Length / sizeof(WCHAR);
    if (size == 0) {
        RtlSetLastWin32Error(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too small: the name is cut to size - 1 units and terminated, and size is returned.
    const DWORD copied = length < size ? length : size - 1;
    for (DWORD i = 0; i < copied; ++i) buffer[i] = path.Buffer[i];
    buffer[copied] = 0;
    if (copied < length) {
        RtlSetLastWin32Error(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return length;
}
