// GetModuleFileNameA: the runtime's wide name, converted as far as it fits in
// the caller's bytes; a prefix is measured whole, so a double-byte character is
// never split.
#include <velmora/nls.h>

#include "base/heap_block.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "module/module.h"

using namespace velmora;

namespace {

// The bytes of the longest prefix of the n units whose ANSI form fits in `size`;
// false when a length query fails.
bool fitting_prefix(const WCHAR* wide, DWORD* units, DWORD size, DWORD* bytes) {
    for (DWORD n = *units; n > 0; --n) {
        const int length = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (length <= 0) return false;
        if (static_cast<DWORD>(length) <= size) {
            *units = n;
            *bytes = static_cast<DWORD>(length);
            return true;
        }
    }
    *units = 0;
    *bytes = 0;
    return true;
}

}  // namespace

VELMORA_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    base::heap_block block;
    WCHAR* wide = block.allocate_units<WCHAR>(size);
    if (wide == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    DWORD units = kernel32::GetModuleFileNameW(module, wide, size);
    if (units == 0) return 0;
    DWORD written = 0;
    if (!fitting_prefix(wide, &units, size, &written)) return 0;
    if (units != 0 &&
        WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), buffer, static_cast<int>(size), nullptr,
                            nullptr) <= 0)
        return 0;
    if (written < size) {
        buffer[written] = 0;
    } else {
        frame::set_last_error(ERROR_INSUFFICIENT_BUFFER);
    }
    return written;
}
