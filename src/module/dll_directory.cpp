// The process's DLL directories: the list that AddDllDirectory and
// RemoveDllDirectory edit and the one directory of SetDllDirectoryW/A. Both
// live in the host; the library checks the argument and forwards it.
#include <velmora/file.h>
#include <velmora/path.h>

#include "frame/ansi.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "module/module.h"
#include "module/module_internal.h"

using namespace velmora;

namespace {

constexpr ULONG_PTR COOKIE_LIMIT = 0xFFFFFFFFull;

bool is_drive_absolute(const WCHAR* directory) {
    return directory[0] != 0 && directory[1] == u':' && (directory[2] == u'\\' || directory[2] == u'/');
}

BOOL set_dll_directory(const WCHAR* directory) {
    return frame::host_error(
        host::call(host::SERVICE_DLL_DIRECTORY_SET, host::DLL_DIRECTORY_SET, const_cast<WCHAR*>(directory)));
}

}  // namespace

VELMORA_API DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(LPCWSTR directory) {
    if (directory == nullptr || !is_drive_absolute(directory)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR full[module::PATH_UNITS];
    const DWORD length = GetFullPathNameW(directory, module::PATH_UNITS, full, nullptr);
    if (length == 0) return nullptr;
    if (length >= module::PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    DWORD attributes = 0;
    if (!frame::host_attribute(host::path_attributes(full), &attributes)) return nullptr;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return frame::fail_with(ERROR_DIRECTORY);
    host::dll_directory_block block{reinterpret_cast<ULONG_PTR>(directory)};
    if (!frame::host_error(host::call(host::SERVICE_DLL_DIRECTORY_LIST, host::DLL_DIRECTORY_ADD, &block)))
        return nullptr;
    return reinterpret_cast<DLL_DIRECTORY_COOKIE>(block.slot);
}

VELMORA_API BOOL WINAPI RemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie) {
    const auto value = reinterpret_cast<ULONG_PTR>(cookie);
    if (value == 0 || value > COOKIE_LIMIT) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return frame::host_error(host::call(host::SERVICE_DLL_DIRECTORY_LIST, value, nullptr));
}

VELMORA_API BOOL WINAPI SetDllDirectoryW(LPCWSTR directory) { return set_dll_directory(directory); }

VELMORA_API BOOL WINAPI SetDllDirectoryA(LPCSTR directory) {
    if (directory == nullptr) return set_dll_directory(nullptr);
    frame::heap_unicode_string wide;
    if (!wide.convert(directory) || wide.get() == nullptr) return FALSE;
    return set_dll_directory(wide.get());
}
