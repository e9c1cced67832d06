// The console input executable name: Get/SetConsoleInputExeNameW/A.
//
// The name is empty at load and filled on first use from the process's module
// file name (its last component); a set replaces it at any time.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "base/wide_length.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"
#include "nls/nls.h"

using namespace velmora;

namespace {

constexpr DWORD LONG_NAME_UNITS = 0x7FFF;
constexpr DWORD LONG_NAME_BYTES = 0xFFFE;

constinit WCHAR exe_name[console::EXE_NAME_UNITS] = {};

// The last component of the first `length` units of `path` into the name.
void take_last_component(const WCHAR* path, DWORD length) {
    DWORD start = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (path[i] == u'\\' || path[i] == u'/') start = i + 1;
    }
    DWORD n = length - start;
    if (n > console::EXE_NAME_UNITS - 1) n = console::EXE_NAME_UNITS - 1;
    for (DWORD i = 0; i < n; ++i) exe_name[i] = path[start + i];
    exe_name[n] = 0;
}

void fill_on_first_use() {
    if (exe_name[0] != 0) return;
    WCHAR local[console::EXE_NAME_UNITS];
    DWORD length = kernel32::GetModuleFileNameW(nullptr, local, console::EXE_NAME_UNITS);
    if (length < console::EXE_NAME_UNITS) {
        take_last_component(local, length);
        return;
    }
    base::heap_block long_name(LONG_NAME_BYTES);
    if (!long_name) return;
    length = kernel32::GetModuleFileNameW(nullptr, long_name.as<WCHAR>(), LONG_NAME_UNITS);
    take_last_component(long_name.as<WCHAR>(), length >= LONG_NAME_UNITS ? 0 : length);
}

}  // namespace

namespace velmora::console {

void copy_bounded(WCHAR* destination, const WCHAR* source, DWORD max_length) {
    DWORD i = 0;
    for (; i + 1 < max_length && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
}

DWORD copy_input_exe_name_locked(WCHAR* name) {
    fill_on_first_use();
    copy_bounded(name, exe_name, EXE_NAME_UNITS);
    return static_cast<DWORD>(base::wide_length(name));
}

}  // namespace velmora::console

VELMORA_API BOOL WINAPI GetConsoleInputExeNameW(DWORD length, LPWSTR buffer) {
    console::console_lock_guard guard;
    fill_on_first_use();
    const auto name_length = static_cast<DWORD>(base::wide_length(exe_name));
    if (name_length < length) {
        console::copy_bounded(buffer, exe_name, name_length + 1);
    } else {
        frame::set_last_error(ERROR_BUFFER_OVERFLOW);
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI GetConsoleInputExeNameA(DWORD length, LPSTR buffer) {
    console::console_lock_guard guard;
    fill_on_first_use();
    const int needed = WideCharToMultiByte(CP_ACP, 0, exe_name, -1, nullptr, 0, nullptr, nullptr);
    if (length < static_cast<DWORD>(needed)) {
        frame::set_last_error(ERROR_BUFFER_OVERFLOW);
    } else {
        WideCharToMultiByte(CP_ACP, 0, exe_name, -1, buffer, static_cast<int>(length), nullptr, nullptr);
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI SetConsoleInputExeNameW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    console::console_lock_guard guard;
    console::copy_bounded(exe_name, name, console::EXE_NAME_UNITS);
    return TRUE;
}

VELMORA_API BOOL WINAPI SetConsoleInputExeNameA(LPCSTR name) {
    if (name == nullptr || name[0] == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    console::console_lock_guard guard;
    MultiByteToWideChar(CP_ACP, 0, name, -1, exe_name, static_cast<int>(console::EXE_NAME_UNITS));
    exe_name[console::EXE_NAME_UNITS - 1] = 0;  // a name too long to convert leaves its first part
    return TRUE;
}
