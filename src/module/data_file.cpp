// Images loaded as data files: found by the search path, mapped read-only,
// validated, optionally copied into image layout, and kept in the data-file
// list until FreeLibrary names their tagged handle. Each failure releases what
// the steps before it made, so a failed load leaves nothing behind.
#include <velmora/file.h>
#include <velmora/memory.h>
#include <velmora/path.h>

#include "base/file_records.h"
#include "base/native.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "module/module.h"
#include "module/module_internal.h"

namespace velmora::module {

constinit mapped_image* data_file_list = nullptr;
// Statically initialized: lock count -1, no debug information, no spin count.
constinit RTL_CRITICAL_SECTION image_list_lock = {nullptr, -1, 0, nullptr, nullptr, 0};

namespace {

constexpr ULONG FILE_STANDARD_INFORMATION_CLASS = 5;

// The file's size when it is 1 to 0xFFFFFFFF bytes; 0 otherwise (the last error
// set only when the query itself failed).
DWORD file_size(HANDLE file) {
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION information{};
    const NTSTATUS status =
        NtQueryInformationFile(file, &io, &information, sizeof information, FILE_STANDARD_INFORMATION_CLASS);
    if (!NT_SUCCESS(status)) {
        frame::set_error_from_status_no_teb(status);
        return 0;
    }
    const LONGLONG end = information.EndOfFile.QuadPart;
    return end >= 1 && end <= 0xFFFFFFFFll ? static_cast<DWORD>(end) : 0;
}

// A read-only view of the whole file, or null; the file and mapping handles are closed.
void* map_file(const WCHAR* path, DWORD* size) {
    HANDLE file = kernel32::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    *size = file_size(file);
    if (*size == 0) {
        kernel32::CloseHandle(file);
        return nullptr;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    kernel32::CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    kernel32::CloseHandle(mapping);
    return view;
}

void push_data_file(mapped_image* image) {
    RtlEnterCriticalSection(&image_list_lock);
    image->next = data_file_list;
    data_file_list = image;
    RtlLeaveCriticalSection(&image_list_lock);
}

}  // namespace

HMODULE load_data_file(const WCHAR* path, bool image_copy) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(0, path, &module)) return module;
    WCHAR found[PATH_UNITS];
    const DWORD length = SearchPathW(nullptr, path, u".dll", PATH_UNITS, found, nullptr);
    if (length == 0 || length >= PATH_UNITS) return frame::fail_with(ERROR_MOD_NOT_FOUND);
    DWORD size = 0;
    void* view = map_file(found, &size);
    if (view == nullptr) return nullptr;
    auto* image = static_cast<mapped_image*>(
        kernel32::HeapAlloc(kernel32::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(mapped_image)));
    if (image == nullptr) {
        UnmapViewOfFile(view);
        return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    }
    image->base = static_cast<BYTE*>(view);
    image->size = size;
    if (!validate_image(image, false) || (image_copy && !make_image_copy(image))) {
        UnmapViewOfFile(view);
        kernel32::HeapFree(kernel32::GetProcessHeap(), 0, image);
        return frame::fail_with(ERROR_BAD_EXE_FORMAT);
    }
    push_data_file(image);
    return reinterpret_cast<HMODULE>(tagged_base(*image));
}

}  // namespace velmora::module
