// The stand-in's native loader: finds a DLL by the published search orders over
// the drive roots and maps it in image layout (headers and sections at their
// virtual addresses, never executable), without relocations, imports, TLS
// callbacks or entry point: images are read, their code never runs. Modules are
// counted; a pinned one never unloads. Every table access holds the loader lock.
#include "platform/native/loader.h"

#include "platform/platform_internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/dll_directories.h"
#include "platform/host/drives.h"
#include "platform/pe_loader/image.h"

namespace velmora::platform::loader {
namespace {

namespace pe = velmora::platform::pe;

constexpr ULONG FLAGS_MARK = 0x1;
constexpr ULONG ALTERED_SEARCH_PATH = 0x8;
constexpr ULONG SEARCH_SYSTEM32 = 0x800;
constexpr ULONG SEARCH_DEFAULT_DIRS = 0x1000;
constexpr ULONG PIN = 0x1;
constexpr std::size_t CALL_LOG_LIMIT = 64;

std::recursive_mutex loader_lock;
std::vector<module_entry*> modules;  // load order
std::vector<load_call> call_log;

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool same_name(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool has_path(const std::u16string& name) { return name.find_first_of(u"\\/:") != std::u16string::npos; }

std::u16string base_name_of(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/:");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string directory_of(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string counted(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }

// The directories a search visits, in order.
std::vector<std::u16string> search_order(ULONG flags, const std::u16string& name) {
    const PEB* peb = RtlGetCurrentPeb();
    const std::u16string system = u"C:\\Windows\\System32";
    if ((flags & SEARCH_SYSTEM32) != 0) return {system};
    std::u16string application = directory_of(counted(peb->ProcessParameters->ImagePathName));
    if ((flags & SEARCH_DEFAULT_DIRS) != 0) {
        std::vector<std::u16string> order{application};
        for (std::u16string& directory : host::dll_directory_list()) order.push_back(std::move(directory));
        order.push_back(system);
        return order;
    }
    if ((flags & ALTERED_SEARCH_PATH) != 0 && has_path(name)) application = directory_of(name);
    std::vector<std::u16string> order{application};
    std::u16string setting;
    const bool set = host::dll_directory_setting(&setting);
    if (set) order.push_back(setting);
    order.push_back(system);
    order.push_back(u"C:\\Windows");
    if (!set) {
        order.push_back(counted(peb->ProcessParameters->CurrentDirectory.DosPath));
    }
    return order;
}

bool file_exists(const std::u16string& path, std::string* linux_path) {
    const host::resolved_path resolved = host::resolve(path.c_str());
    if (resolved.error != 0 || !resolved.exists || S_ISDIR(resolved.st.st_mode)) return false;
    *linux_path = resolved.linux_path();
    return true;
}

module_entry* find_loaded(const std::u16string& name) {
    const bool by_path = has_path(name);
    for (module_entry* entry : modules)
        if (same_name(by_path ? entry->full_name : entry->base_name, name)) return entry;
    return nullptr;
}

// Maps the file in image layout; null when it is no image the loader takes.
module_entry* map_image(const std::string& linux_path, const std::u16string& full_name) {
    FILE* file = std::fopen(linux_path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    pe::image_info info{};
    if (pe::read_headers(bytes.data(), bytes.size(), &info) != pe::image_error_code::none) return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (info.size_of_image + page - 1) / page * page;
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* image = static_cast<std::uint8_t*>(base);
    std::memcpy(image, bytes.data(), info.size_of_headers < bytes.size() ? info.size_of_headers : bytes.size());
    std::vector<pe::image_section> sections(info.section_count);
    for (std::uint32_t i = 0; i < info.section_count; ++i) {
        if (pe::read_section(bytes.data(), bytes.size(), info, i, &sections[i]) != pe::image_error_code::none) {
            munmap(base, size);
            return nullptr;
        }
        const std::uint32_t raw = sections[i].raw_size < sections[i].virtual_size || sections[i].virtual_size == 0
                                      ? sections[i].raw_size
                                      : sections[i].virtual_size;
        std::memcpy(image + sections[i].virtual_address, bytes.data() + sections[i].raw_offset, raw);
    }
    mprotect(base, size, PROT_READ);
    for (const pe::image_section& section : sections) {
        if ((section.characteristics & pe::IMAGE_SCN_MEM_WRITE) == 0) continue;
        const std::size_t start = section.virtual_address / page * page;
        const std::size_t end = section.virtual_address + (section.virtual_size ? section.virtual_size : section.raw_size);
        mprotect(image + start, (end - start + page - 1) / page * page, PROT_READ | PROT_WRITE);
    }
    auto* entry = new module_entry{};
    entry->base = image;
    entry->size = size;
    entry->entry_point = info.entry_point != 0 ? image + info.entry_point : nullptr;
    entry->info = info;
    entry->full_name = full_name;
    entry->base_name = base_name_of(full_name);
    entry->load_count = 1;
    return entry;
}

void log_call(ULONG flags, const UNICODE_STRING* name) {
    if (call_log.size() == CALL_LOG_LIMIT) call_log.erase(call_log.begin());
    call_log.push_back({flags, name->Length, name->MaximumLength});
}

void reset_loader() {
    std::lock_guard guard(loader_lock);
    call_log.clear();
}

VELMORA_SETUP(SETUP_OBJECTS) void register_loader() { register_reset_hook(reset_loader); }

}  // namespace

module_entry* find_module(const void* address) {
    std::lock_guard guard(loader_lock);
    for (module_entry* entry : modules) {
        const auto* p = static_cast<const std::uint8_t*>(address);
        if (p >= entry->base && p < entry->base + entry->size) return entry;
    }
    return nullptr;
}

module_entry* find_module_by_name(const std::u16string& name) {
    std::lock_guard guard(loader_lock);
    std::u16string wanted = name;
    if (!has_path(wanted) && base_name_of(wanted).find(u'.') == std::u16string::npos) wanted += u".dll";
    return find_loaded(wanted);
}

std::recursive_mutex& lock() { return loader_lock; }

}  // namespace velmora::platform::loader

using namespace velmora::platform::loader;

NTSTATUS NTAPI LdrLoadDll(PWSTR path_or_flags, PULONG, PCUNICODE_STRING name, PVOID* handle) {
    const auto first = reinterpret_cast<ULONG_PTR>(path_or_flags);
    const ULONG flags = (first & FLAGS_MARK) != 0 ? static_cast<ULONG>(first) & ~FLAGS_MARK : 0;
    std::lock_guard guard(loader_lock);
    log_call(static_cast<ULONG>(first & FLAGS_MARK ? first : 0), name);
    std::u16string wanted = counted(*name);
    if (!has_path(wanted) && wanted.find(u'.') == std::u16string::npos) wanted += u".dll";
    if (module_entry* loaded = find_loaded(wanted)) {
        if (!loaded->pinned) ++loaded->load_count;
        *handle = loaded->base;
        return STATUS_SUCCESS;
    }
    std::vector<std::u16string> candidates;
    if (has_path(wanted)) {
        candidates.push_back(wanted);
    } else {
        for (std::u16string directory : search_order(flags, wanted)) {
            if (directory.empty()) continue;
            for (char16_t& c : directory)
                if (c == u'/') c = u'\\';
            while (!directory.empty() && directory.back() == u'\\') directory.pop_back();
            candidates.push_back(directory + u"\\" + wanted);
        }
    }
    for (const std::u16string& candidate : candidates) {
        std::string linux_path;
        if (!file_exists(candidate, &linux_path)) continue;
        module_entry* entry = map_image(linux_path, candidate);
        if (entry == nullptr) return STATUS_INVALID_IMAGE_FORMAT;
        modules.push_back(entry);
        *handle = entry->base;
        return STATUS_SUCCESS;
    }
    return STATUS_DLL_NOT_FOUND;
}

NTSTATUS NTAPI LdrUnloadDll(PVOID base) {
    std::lock_guard guard(loader_lock);
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        module_entry* entry = *it;
        if (entry->base != base) continue;
        if (entry->pinned || --entry->load_count > 0) return STATUS_SUCCESS;
        munmap(entry->base, entry->size);
        modules.erase(it);
        delete entry;
        return STATUS_SUCCESS;
    }
    return STATUS_DLL_NOT_FOUND;
}

// The process image is always loaded and never unloads: a reference to it needs no count.
NTSTATUS NTAPI LdrAddRefDll(ULONG flags, PVOID base) {
    if ((flags & ~PIN) != 0) return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(loader_lock);
    for (module_entry* entry : modules) {
        if (entry->base != base) continue;
        if ((flags & PIN) != 0) entry->pinned = true;
        else if (!entry->pinned) ++entry->load_count;
        return STATUS_SUCCESS;
    }
    return base == velmora::kernel32::GetModuleHandleW(nullptr) ? STATUS_SUCCESS : STATUS_DLL_NOT_FOUND;
}

PVOID NTAPI RtlPcToFileHeader(PVOID pc, PVOID* base) {
    module_entry* entry = find_module(pc);
    *base = entry != nullptr ? entry->base : nullptr;
    return *base;
}

NTSTATUS NTAPI LdrDisableThreadCalloutsForDll(PVOID base) {
    std::lock_guard guard(loader_lock);
    for (module_entry* entry : modules) {
        if (entry->base != base) continue;
        entry->thread_callouts_disabled = true;
        return STATUS_SUCCESS;
    }
    return STATUS_DLL_NOT_FOUND;
}

VELMORA_CONTROL_API std::size_t velmora_control_loader_calls(velmora_loader_call* calls, std::size_t count) {
    std::lock_guard guard(loader_lock);
    for (std::size_t i = 0; i < count && i < call_log.size(); ++i)
        calls[i] = {call_log[i].first_argument, call_log[i].length, call_log[i].maximum_length};
    return call_log.size();
}

VELMORA_CONTROL_API std::uint32_t velmora_control_module_load_count(const void* base) {
    std::lock_guard guard(loader_lock);
    for (module_entry* entry : modules)
        if (entry->base == base) return entry->pinned ? UINT32_MAX : entry->load_count;
    return 0;
}
