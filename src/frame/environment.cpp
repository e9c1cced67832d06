// Environment variables: setting one is the host's entry (the ANSI form converts
// both strings with the allocating form first); reading one in ANSI goes through
// the runtime's wide read.
#include <velmora/nls.h>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/runtime.h"
#include "frame/ansi.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "host/gateway.h"

using namespace velmora;

VELMORA_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    return host::entry<host::SetEnvironmentVariableFn>(host::ENTRY_SET_ENVIRONMENT_VARIABLE)(name, value);
}

// A null value deletes the variable and is passed on as null.
VELMORA_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (name == nullptr) return frame::fail_with(ERROR_ENVVAR_NOT_FOUND);
    frame::created_unicode_string wide_name;
    if (!wide_name.convert(name)) return FALSE;
    frame::created_unicode_string wide_value;
    if (value != nullptr && !wide_value.convert(value)) return FALSE;
    return SetEnvironmentVariableW(wide_name.get(), wide_value.get());
}


// The wide value read through the runtime, then measured and converted into the
// caller's code page; the caller's last error survives a success.
VELMORA_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const int name_units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (name_units == 0) return 0;
    base::heap_block name_block;
    WCHAR* wide_name = name_block.allocate_units<WCHAR>(static_cast<DWORD>(name_units));
    if (wide_name == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, name_units) == 0) return 0;

    const DWORD caller_error = frame::last_error();
    DWORD needed = kernel32::GetEnvironmentVariableW(wide_name, nullptr, 0);
    if (needed == 0) return 0;
    for (;;) {
        base::heap_block value_block;
        WCHAR* value = value_block.allocate_units<WCHAR>(needed);
        if (value == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        frame::set_last_error(ERROR_SUCCESS);
        const DWORD length = kernel32::GetEnvironmentVariableW(wide_name, value, needed);
        if (length == 0 && frame::last_error() != ERROR_SUCCESS) return 0;
        if (length >= needed) {  // the value grew between the two reads
            needed = length;
            continue;
        }
        const int bytes = WideCharToMultiByte(CP_ACP, 0, value, static_cast<int>(length) + 1, nullptr, 0,
                                              nullptr, nullptr);
        if (bytes == 0) return 0;
        if (size < static_cast<DWORD>(bytes)) {
            frame::set_last_error(caller_error);
            return static_cast<DWORD>(bytes);
        }
        if (buffer == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
        if (WideCharToMultiByte(CP_ACP, 0, value, static_cast<int>(length) + 1, buffer, bytes, nullptr,
                                nullptr) == 0) {
            return 0;
        }
        frame::set_last_error(length == 0 ? ERROR_SUCCESS : caller_error);
        return static_cast<DWORD>(bytes - 1);
    }
}
