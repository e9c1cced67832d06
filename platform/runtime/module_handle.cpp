// The runtime's GetModuleHandleW and FreeLibrary over the Linux loader: the main
// program for a null name (the process block's image base when one was set),
// otherwise a library already loaded under that name. A module handle is a load
// address; FreeLibrary drops one of the Linux loader's references to it.
#include <dlfcn.h>
#include <link.h>

#include <string>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"

namespace velmora::kernel32 {
namespace {

int first_object(struct dl_phdr_info* info, size_t, void* data) {
    *static_cast<HMODULE*>(data) = reinterpret_cast<HMODULE>(info->dlpi_addr);
    return 1;  // the first object listed is the main program
}

struct library_search {
    HMODULE base;
    std::string name;
};

int library_at(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<library_search*>(data);
    if (reinterpret_cast<HMODULE>(info->dlpi_addr) != search->base || info->dlpi_name == nullptr ||
        info->dlpi_name[0] == 0)
        return 0;
    search->name = info->dlpi_name;
    return 1;
}

}  // namespace

BOOL WINAPI FreeLibrary(HMODULE module) {
    library_search search{module, {}};
    if (module == nullptr || dl_iterate_phdr(library_at, &search) == 0) {
        RtlSetLastWin32Error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    void* library = dlopen(search.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        RtlSetLastWin32Error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dlclose(library);  // the reference just taken
    dlclose(library);  // the caller's
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    if (name == nullptr) {
        if (NtCurrentPeb()->ImageBaseAddress != nullptr) return static_cast<HMODULE>(NtCurrentPeb()->ImageBaseAddress);
        HMODULE main = nullptr;
        dl_iterate_phdr(first_object, &main);
        return main;
    }
    std::string narrow;
    for (const WCHAR* p = name; *p != 0; ++p) narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    void* library = dlopen(narrow.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        if (library != nullptr) dlclose(library);
        RtlSetLastWin32Error(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE base = reinterpret_cast<HMODULE>(map->l_addr);
    dlclose(library);
    return base;
}

}  // namespace velmora::kernel32
