// LoadLibraryExW and LoadLibraryExA: the flags and the name are checked and
// shaped here; a module load goes to the native loader with the flags in place
// of a search path, and a data-file load is the library's own.
#include "base/native.h"
#include "base/status.h"
#include "frame/ansi.h"
#include "frame/status.h"
#include "module/module.h"
#include "module/module_internal.h"

using namespace velmora;

namespace {

constexpr DWORD DATA_FILE_FLAGS = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
constexpr DWORD DATA_FILE_ALLOWED =
    DATA_FILE_FLAGS | LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD MODULE_FLAGS[] = {0, LOAD_WITH_ALTERED_SEARCH_PATH, LOAD_LIBRARY_SEARCH_SYSTEM32,
                                  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS};
// Bit 0 of LdrLoadDll's first argument says it holds flags, not a search path.
constexpr ULONG_PTR LOADER_FLAGS_MARK = 1;

constexpr WCHAR SYSTEM_DIRECTORY[] = u"C:\\Windows\\System32\\";
constexpr DWORD SYSTEM_DIRECTORY_UNITS = sizeof SYSTEM_DIRECTORY / sizeof(WCHAR) - 1;
constexpr DWORD MAX_SYSTEM_NAME = 239;

bool is_separator(WCHAR c) { return c == u'/' || c == u'\\'; }
bool is_path_character(WCHAR c) { return c == u'/' || c == u':' || c == u'\\'; }
bool is_letter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool is_module_load(DWORD flags) {
    for (DWORD allowed : MODULE_FLAGS)
        if (flags == allowed) return true;
    return false;
}

// The 0x8 rule: a name with a path must be drive-absolute. `flags` becomes 0
// for a bare name.
bool altered_search_name_ok(const WCHAR* name, DWORD length, DWORD* flags) {
    DWORD first = 0;
    while (first < length && !is_path_character(name[first])) ++first;
    if (first == length) {
        *flags = 0;
        return true;
    }
    return first == 1 && length >= 4 && is_letter(name[0]) && name[1] == u':' && is_separator(name[2]);
}

HMODULE module_load(const WCHAR* name, DWORD trimmed, DWORD length, DWORD flags) {
    UNICODE_STRING counted{static_cast<USHORT>(trimmed * sizeof(WCHAR)),
                           static_cast<USHORT>((length + 1) * sizeof(WCHAR)), const_cast<WCHAR*>(name)};
    ULONG characteristics = 0;
    PVOID handle = nullptr;
    const NTSTATUS status = LdrLoadDll(reinterpret_cast<PWSTR>(static_cast<ULONG_PTR>(flags) | LOADER_FLAGS_MARK),
                                       &characteristics, &counted, &handle);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    return static_cast<HMODULE>(handle);
}

HMODULE data_file_load(const WCHAR* name, DWORD trimmed, DWORD flags) {
    WCHAR path[module::PATH_UNITS];
    DWORD prefix = 0;
    const bool drive_form = trimmed >= 3 && name[1] == u':' && is_separator(name[2]);
    if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0 && !drive_form) {
        for (DWORD i = 0; i < trimmed; ++i)
            if (is_path_character(name[i])) return frame::fail_with(ERROR_INVALID_PARAMETER);
        if (trimmed > MAX_SYSTEM_NAME) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
        for (; prefix < SYSTEM_DIRECTORY_UNITS; ++prefix) path[prefix] = SYSTEM_DIRECTORY[prefix];
    }
    for (DWORD i = 0; i < trimmed; ++i) path[prefix + i] = name[i];
    path[prefix + trimmed] = 0;
    return module::load_data_file(path, (flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) != 0);
}

}  // namespace

VELMORA_API HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    if (name == nullptr || file != nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32_NO_FORWARDER) flags = LOAD_LIBRARY_SEARCH_SYSTEM32;
    if ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) != 0 && (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0)
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    const bool data_file = (flags & DATA_FILE_FLAGS) != 0 && (flags & ~DATA_FILE_ALLOWED) == 0;
    if (!data_file && !is_module_load(flags)) return frame::fail_with(ERROR_NOT_SUPPORTED);
    DWORD length = 0;
    while (length < module::PATH_UNITS && name[length] != 0) ++length;
    if (length == module::PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    if (flags == LOAD_WITH_ALTERED_SEARCH_PATH && !altered_search_name_ok(name, length, &flags))
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    DWORD trimmed = length;
    while (trimmed > 0 && name[trimmed - 1] == u' ') --trimmed;
    if (trimmed == 0) return frame::fail_status_and_record(STATUS_DLL_NOT_FOUND);
    if (data_file) return data_file_load(name, trimmed, flags);
    return module_load(name, trimmed, length, flags);
}

VELMORA_API HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    frame::heap_wide_string wide;
    if (!wide.convert(name)) return nullptr;
    return LoadLibraryExW(wide.get(), file, flags);
}
