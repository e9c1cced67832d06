// ExpandEnvironmentStringsA over the runtime's ExpandEnvironmentStringsW.
#include <velmora/memory.h>

#include "base/runtime.h"
#include "frame/ansi.h"
#include "nls/nls.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

extern "C" DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size) {
    frame::created_unicode_string wide;
    DWORD bytes = 0;
    if (wide.convert(source)) {
        const DWORD units = kernel32::ExpandEnvironmentStringsW(wide.get(), nullptr, 0);
        base::heap_block expanded;
        auto* text = expanded.allocate_units<WCHAR>(units, HEAP_ZERO_MEMORY);
        if (text != nullptr) {
            const DWORD count = kernel32::ExpandEnvironmentStringsW(wide.get(), text, units);
            bytes = static_cast<DWORD>(
                WideCharToMultiByte(REGISTRY_CODE_PAGE, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr));
            if (bytes < size) {
                bytes = static_cast<DWORD>(WideCharToMultiByte(REGISTRY_CODE_PAGE, 0, text, static_cast<int>(count),
                                                               buffer, static_cast<int>(size), nullptr, nullptr));
            } else if (buffer != nullptr && size != 0) {
                buffer[0] = 0;
            }
        }
    }
    return bytes >= size ? bytes + 1 : bytes;
}
