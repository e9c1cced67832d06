// kernel32's GetModuleHandleA, GetProcAddress, LoadLibraryW and LoadLibraryA
// over the stand-in's loader. GetProcAddress follows a forwarded export by
// loading its target module.
#include <string>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "platform/native/loader.h"

namespace velmora::kernel32 {
namespace {

namespace loader = velmora::platform::loader;
namespace pe = velmora::platform::pe;

// Bounds the recursion in export_of: a forwarder met at depth 16 fails with ERROR_PROC_NOT_FOUND,
// so forwards that lead back to each other end there.
constexpr int FORWARDER_DEPTH = 16;

// Each byte becomes one UTF-16 unit of the same value, with no code page applied. The unsigned
// cast keeps byte 0xE9 as 0x00E9 instead of sign-extending it to 0xFFE9. The text must not be
// null.
std::u16string widen(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p != 0; ++p) wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

HMODULE load(const std::u16string& name) {
    // Both lengths are in bytes, and only the second counts the terminator: "abc" gives 6 and 8.
    UNICODE_STRING counted{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                           static_cast<USHORT>((name.size() + 1) * sizeof(WCHAR)), const_cast<char16_t*>(name.c_str())};
    PVOID handle = nullptr;
    const NTSTATUS status = LdrLoadDll(nullptr, nullptr, &counted, &handle);
    if (!NT_SUCCESS(status)) {
        RtlSetLastWin32ErrorAndNtStatusFromNtStatus(status);
        return nullptr;
    }
    return handle;
}

// The guard is still held when a forward loads its target and calls back in here, so it has to
// allow nesting on one thread.
void* export_of(HMODULE module, const char* name, int depth) {
    loader::loader_guard guard;
    const loader::module_entry* entry = loader::find_module(module);
    // The handle must be the module's exact base; an entry found with another base is refused.
    if (entry == nullptr || entry->base != module) {
        RtlSetLastWin32Error(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const pe::image_view image{entry->base, entry->size};
    const pe::data_directory directory = entry->info.directories[pe::IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A name whose pointer value is at most 0xFFFF is an ordinal and is never dereferenced; a null
    // name is thus looked up as ordinal 0.
    const auto ordinal = reinterpret_cast<ULONG_PTR>(name);
    pe::export_target target{};
    const pe::image_error_code found = ordinal <= 0xFFFF ? pe::find_export_ordinal(image, directory, static_cast<std::uint32_t>(ordinal), &target)
                                                          : pe::find_export(image, directory, name, &target);
    if (found != pe::image_error_code::none) {
        RtlSetLastWin32Error(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (target.forwarder == nullptr) return entry->base + target.rva;
    const std::string forwarder = target.forwarder;
    const std::size_t dot = forwarder.find('.');
    if (dot == std::string::npos || depth == FORWARDER_DEPTH) {
        RtlSetLastWin32Error(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    HMODULE next = load(widen(forwarder.substr(0, dot).c_str()));
    // load has already set the last error.
    if (next == nullptr) return nullptr;
    const std::string routine = forwarder.substr(dot + 1);
    // "#12" is passed on as the pointer value 12, which the nested call reads as an ordinal.
    if (routine.size() > 1 && routine[0] == '#')
        return export_of(next, reinterpret_cast<const char*>(std::stoul(routine.substr(1))), depth + 1);
    return export_of(next, routine.c_str(), depth + 1);
}

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    // Null asks for the process's own image and must not reach widen, which dereferences its
    // argument.
    if (name == nullptr) return GetModuleHandleW(nullptr);
    return GetModuleHandleW(widen(name).c_str());
}

void* WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr) module = GetModuleHandleW(nullptr);
    return export_of(module, name, 0);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
    // load takes a string object, which cannot be built from a null pointer.
    if (name == nullptr) {
        RtlSetLastWin32Error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return load(name);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    if (name == nullptr) {
        RtlSetLastWin32Error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return load(widen(name));
}

}  // namespace velmora::kernel32
