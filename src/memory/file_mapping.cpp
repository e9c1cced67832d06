// File mappings: CreateFileMappingW/A, OpenFileMappingW, MapViewOfFileEx,
// MapViewOfFile, UnmapViewOfFile and FlushViewOfFile over the native layer's
// sections and views.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "sync/sync_internal.h"

namespace velmora::memory {
namespace {

constexpr DWORD PAGE_PROTECTION_BITS = 0x227FFFFF;
constexpr DWORD SECTION_ATTRIBUTE_BITS = 0xDD800000;

// Section access by the page protection of the mapping.
struct section_access_row {
    DWORD protection;
    ACCESS_MASK access;
};
constexpr section_access_row SECTION_ACCESS[] = {
    {PAGE_READONLY, 0xF0005},     {PAGE_WRITECOPY, 0xF0005},         {PAGE_READWRITE, 0xF0007},
    {PAGE_EXECUTE_READ, 0xF000D}, {PAGE_EXECUTE_WRITECOPY, 0xF000D}, {PAGE_EXECUTE_READWRITE, 0xF000F},
};

// 0 for a protection outside the table.
ACCESS_MASK section_access(DWORD protection) {
    for (const section_access_row& row : SECTION_ACCESS) {
        if (row.protection == protection) return row.access;
    }
    return 0;
}

// The view protection of a desired access: copy (with or without execute),
// else write, else no access without read, else read; each with execute.
ULONG view_protection(DWORD access) {
    const bool execute = (access & FILE_MAP_EXECUTE) != 0;
    if ((access & ~FILE_MAP_EXECUTE) == FILE_MAP_COPY) return execute ? PAGE_EXECUTE_WRITECOPY : PAGE_WRITECOPY;
    if ((access & FILE_MAP_WRITE) != 0) return execute ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
    if ((access & FILE_MAP_READ) == 0) return PAGE_NOACCESS;
    return execute ? PAGE_EXECUTE_READ : PAGE_READONLY;
}

LARGE_INTEGER large_of(DWORD high, DWORD low) {
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>((ULONGLONG{high} << 32) | low);
    return value;
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                             DWORD maximum_size_high, DWORD maximum_size_low, LPCWSTR name) {
    const DWORD protection = protect & memory::PAGE_PROTECTION_BITS;
    const ACCESS_MASK access = memory::section_access(protection);
    if (access == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (file == INVALID_HANDLE_VALUE) {
        if (maximum_size_high == 0 && maximum_size_low == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
        file = nullptr;
    }
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES attributes = sync::create_attributes(&oa, security, name);
    LARGE_INTEGER maximum = memory::large_of(maximum_size_high, maximum_size_low);
    DWORD section_attributes = protect & memory::SECTION_ATTRIBUTE_BITS;
    if (section_attributes == 0) section_attributes = SEC_COMMIT;
    HANDLE handle = nullptr;
    const NTSTATUS status =
        NtCreateSection(&handle, access, attributes, &maximum, protection, section_attributes, file);
    return sync::always_set(status, handle);
}

VELMORA_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                             DWORD maximum_size_high, DWORD maximum_size_low, LPCSTR name) {
    WCHAR wide[sync::NAME_UNITS];
    if (name != nullptr && !sync::convert_name(name, wide)) return nullptr;
    return CreateFileMappingW(file, security, protect, maximum_size_high, maximum_size_low,
                              name == nullptr ? nullptr : wide);
}

VELMORA_API HANDLE WINAPI OpenFileMappingW(DWORD desired_access, BOOL inherit, LPCWSTR name) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES attributes = sync::open_attributes(&oa, inherit, name);
    if (attributes == nullptr) return nullptr;
    // A copy view needs only read access to the section.
    const ACCESS_MASK access = desired_access == FILE_MAP_COPY ? SECTION_MAP_READ : desired_access;
    HANDLE handle = nullptr;
    const NTSTATUS status = NtOpenSection(&handle, access, attributes);
    return sync::opened_on_failure(status, handle);
}

VELMORA_API LPVOID WINAPI MapViewOfFileEx(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                                          SIZE_T bytes, LPVOID base_address) {
    PVOID base = base_address;
    LARGE_INTEGER offset = memory::large_of(offset_high, offset_low);
    SIZE_T size = bytes;
    const NTSTATUS status = NtMapViewOfSection(mapping, kernel32::GetCurrentProcess(), &base, 0, 0, &offset, &size,
                                               VIEW_SHARE, 0, memory::view_protection(desired_access));
    if (status < 0) return frame::fail_status(status);
    return base;
}

VELMORA_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                                        SIZE_T bytes) {
    return MapViewOfFileEx(mapping, desired_access, offset_high, offset_low, bytes, nullptr);
}

VELMORA_API BOOL WINAPI UnmapViewOfFile(LPCVOID base) {
    return frame::bool_from_status_and_record(
        NtUnmapViewOfSection(kernel32::GetCurrentProcess(), const_cast<PVOID>(base)));
}

VELMORA_API BOOL WINAPI FlushViewOfFile(LPCVOID base, SIZE_T bytes) {
    PVOID address = const_cast<PVOID>(base);
    SIZE_T size = bytes;
    const NTSTATUS status = NtFlushVirtualMemory(kernel32::GetCurrentProcess(), &address, &size, nullptr);
    // Private memory has nothing to write back: that is no failure.
    if (status == STATUS_NOT_MAPPED_DATA) return TRUE;
    return frame::bool_from_status_and_record(status);
}
