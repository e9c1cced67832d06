// The stand-in's native loader: finds a DLL by the published search orders over
// the drive roots and maps it in image layout (headers and sections at their
// virtual addresses, never executable), without relocations, imports, TLS
// callbacks or entry point: images are read, their code never runs. Modules are
// counted; a pinned one never unloads. The modules are the process block's
// loader data: entries on the load-order, memory-order and initialization-order
// lists, the first of them the main image, a synthetic PE at the process
// block's ImageBaseAddress. Every access holds the process block's loader lock.
#include "platform/native/loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <velmora/memory.h>

#include "base/errors.h"
#include "base/image_records.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/dll_directories.h"
#include "platform/host/drives.h"
#include "platform/native/regions.h"
#include "platform/pe_loader/image.h"
#include "platform/platform_internal.h"

namespace velmora::platform::loader {
namespace {

namespace pe = velmora::platform::pe;

constexpr ULONG FLAGS_MARK = 0x1;
constexpr ULONG ALTERED_SEARCH_PATH = 0x8;
constexpr ULONG SEARCH_SYSTEM32 = 0x800;
constexpr ULONG SEARCH_DEFAULT_DIRS = 0x1000;
constexpr ULONG PIN = 0x1;
constexpr std::size_t CALL_LOG_LIMIT = 64;

constinit PEB_LDR_DATA loader_data{};
std::vector<load_call> call_log;
module_entry* main_image = nullptr;

module_entry* entry_of(LIST_ENTRY* link) {
    return reinterpret_cast<module_entry*>(reinterpret_cast<char*>(link) - offsetof(LDR_DATA_TABLE_ENTRY, InLoadOrderLinks));
}

void insert_tail(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}

void unlink(LIST_ENTRY* entry) {
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
}

// Calls `visit` with each module in load order until it answers true; that module, or null.
template <typename Visit>
module_entry* each_module(Visit visit) {
    LIST_ENTRY* head = &loader_data.InLoadOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link != nullptr && link != head; link = link->Flink)
        if (visit(entry_of(link))) return entry_of(link);
    return nullptr;
}

void set_count(module_entry* entry) {
    entry->record.ObsoleteLoadCount = entry->pinned ? 0xFFFF : static_cast<USHORT>(entry->load_count < 0xFFFF ? entry->load_count : 0xFFFE);
}

void link_module(module_entry* entry, bool initialized) {
    LDR_DATA_TABLE_ENTRY& r = entry->record;
    r.DllBase = entry->base;
    r.EntryPoint = entry->info.entry_point != 0 ? entry->base + entry->info.entry_point : nullptr;
    r.SizeOfImage = entry->info.size_of_image;
    r.FullDllName = {static_cast<USHORT>(entry->full_name.size() * 2), static_cast<USHORT>(entry->full_name.size() * 2 + 2),
                     entry->full_name.data()};
    r.BaseDllName = {static_cast<USHORT>(entry->base_name.size() * 2), static_cast<USHORT>(entry->base_name.size() * 2 + 2),
                     entry->base_name.data()};
    r.Flags = (initialized ? LDRP_IMAGE_DLL : 0) | LDRP_PROCESS_ATTACH_CALLED;
    r.HashLinks = {&r.HashLinks, &r.HashLinks};
    set_count(entry);
    insert_tail(&loader_data.InLoadOrderModuleList, &r.InLoadOrderLinks);
    insert_tail(&loader_data.InMemoryOrderModuleList, &r.InMemoryOrderLinks);
    if (initialized) {
        insert_tail(&loader_data.InInitializationOrderModuleList, &r.InInitializationOrderLinks);
    } else {
        r.InInitializationOrderLinks = {&r.InInitializationOrderLinks, &r.InInitializationOrderLinks};
    }
}

void unlink_module(module_entry* entry) {
    unlink(&entry->record.InLoadOrderLinks);
    unlink(&entry->record.InMemoryOrderLinks);
    unlink(&entry->record.InInitializationOrderLinks);
}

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

// The directories of the PATH variable, in order; the caller's last error kept.
std::vector<std::u16string> path_directories() {
    const DWORD last_error = NtCurrentTeb()->LastErrorValue;
    struct restore {
        DWORD error;
        ~restore() { NtCurrentTeb()->LastErrorValue = error; }
    } restorer{last_error};
    std::u16string text(velmora::kernel32::GetEnvironmentVariableW(u"PATH", nullptr, 0), u'\0');
    if (text.empty()) return {};
    const DWORD length = velmora::kernel32::GetEnvironmentVariableW(u"PATH", text.data(), static_cast<DWORD>(text.size()));
    text.resize(length < text.size() ? length : 0);  // grown meanwhile: searched without it
    std::vector<std::u16string> directories;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(u';', start), text.size());
        if (end > start) directories.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return directories;
}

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
    if (!set) order.push_back(counted(peb->ProcessParameters->CurrentDirectory.DosPath));
    for (std::u16string& directory : path_directories()) order.push_back(std::move(directory));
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
    return each_module([&](module_entry* entry) { return same_name(by_path ? entry->full_name : entry->base_name, name); });
}

// Maps the image's bytes in image layout; null when it is no image the loader takes.
module_entry* map_bytes(const std::vector<std::uint8_t>& bytes, const std::u16string& full_name) {
    pe::image_info info{};
    if (pe::read_headers(bytes.data(), bytes.size(), &info) != pe::image_error_code::none) return nullptr;
    const std::size_t page = regions::PAGE;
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
    // Headers and read-only sections read-only, writable sections copy-on-write
    // as the platform shows them; nothing executable.
    std::vector<ULONG> protections(size / page, PAGE_READONLY);
    for (const pe::image_section& section : sections) {
        if ((section.characteristics & pe::IMAGE_SCN_MEM_WRITE) == 0) continue;
        const std::size_t span = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
        for (std::size_t p = section.virtual_address / page; p * page < section.virtual_address + span && p < protections.size(); ++p)
            protections[p] = PAGE_WRITECOPY;
    }
    for (std::size_t p = 0; p < protections.size(); ++p)
        mprotect(image + p * page, page, protections[p] == PAGE_WRITECOPY ? PROT_READ | PROT_WRITE : PROT_READ);
    regions::record_image(reinterpret_cast<ULONG_PTR>(image), size, protections.data());
    auto* entry = new module_entry{};
    entry->base = image;
    entry->size = size;
    entry->info = info;
    entry->full_name = full_name;
    entry->base_name = base_name_of(full_name);
    entry->load_count = 1;
    return entry;
}

module_entry* map_image(const std::string& linux_path, const std::u16string& full_name) {
    FILE* file = std::fopen(linux_path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return map_bytes(bytes, full_name);
}

void release(module_entry* entry) {
    regions::forget_image(reinterpret_cast<ULONG_PTR>(entry->base));
    munmap(entry->base, entry->size);
    delete entry;
}

// The synthetic main image: a PE32+ with one section holding an empty resource
// directory, enough for the resource functions to search a null module.
std::vector<std::uint8_t> synthetic_main_image() {
    constexpr std::size_t NT = 0x40, OPTIONAL = NT + 24, TABLE = OPTIONAL + 240, RAW = 0x200, RVA = 0x1000;
    std::vector<std::uint8_t> f(RAW + 0x200);
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&f[at], &v, 2); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
    put16(0, 0x5A4D);
    put32(0x3C, NT);
    put32(NT, 0x00004550);
    put16(NT + 4, pe::MACHINE_AMD64);
    put16(NT + 6, 1);
    put16(NT + 20, 240);
    put16(NT + 22, 0x0022);  // an executable, large-address aware
    put16(OPTIONAL, pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    put32(OPTIONAL + 32, 0x1000);
    put32(OPTIONAL + 36, 0x200);
    put32(OPTIONAL + 56, 0x2000);
    put32(OPTIONAL + 60, RAW);
    put16(OPTIONAL + 40, 10);  // operating system 10.0
    put16(OPTIONAL + 68, 3);   // console subsystem
    put32(OPTIONAL + 108, 16);
    put32(OPTIONAL + 112 + 2 * 8, RVA);
    put32(OPTIONAL + 112 + 2 * 8 + 4, 16);
    std::memcpy(&f[TABLE], ".rsrc", 5);
    put32(TABLE + 8, 16);
    put32(TABLE + 12, RVA);
    put32(TABLE + 16, 0x200);
    put32(TABLE + 20, RAW);
    put32(TABLE + 36, pe::IMAGE_SCN_MEM_READ | 0x40);
    return f;
}

// Makes `bytes` the main image: the first entry of the lists, pinned, named
// after the process's image path, at the process block's ImageBaseAddress.
bool install_main_image(const std::vector<std::uint8_t>& bytes) {
    PEB* peb = RtlGetCurrentPeb();
    const UNICODE_STRING& path = peb->ProcessParameters->ImagePathName;
    module_entry* entry = map_bytes(bytes, std::u16string(path.Buffer, path.Length / sizeof(WCHAR)));
    if (entry == nullptr) return false;
    entry->pinned = true;
    module_entry* old = main_image;
    if (old != nullptr) unlink_module(old);
    link_module(entry, false);
    // The main image leads the load-order and memory-order lists.
    unlink(&entry->record.InLoadOrderLinks);
    unlink(&entry->record.InMemoryOrderLinks);
    LIST_ENTRY* load = &loader_data.InLoadOrderModuleList;
    LIST_ENTRY* memory = &loader_data.InMemoryOrderModuleList;
    insert_tail(load->Flink, &entry->record.InLoadOrderLinks);
    insert_tail(memory->Flink, &entry->record.InMemoryOrderLinks);
    main_image = entry;
    peb->ImageBaseAddress = entry->base;
    if (old != nullptr) release(old);
    return true;
}

void log_call(ULONG flags, const UNICODE_STRING* name) {
    if (call_log.size() == CALL_LOG_LIMIT) call_log.erase(call_log.begin());
    call_log.push_back({flags, name->Length, name->MaximumLength});
}

void reset_loader() {
    loader_guard guard;
    call_log.clear();
}

VELMORA_SETUP(SETUP_OBJECTS) void set_up_loader() {
    loader_data.Length = sizeof loader_data;
    loader_data.Initialized = TRUE;
    for (LIST_ENTRY* head : {&loader_data.InLoadOrderModuleList, &loader_data.InMemoryOrderModuleList,
                             &loader_data.InInitializationOrderModuleList})
        *head = {head, head};
    RtlGetCurrentPeb()->Ldr = &loader_data;
    install_main_image(synthetic_main_image());
    register_reset_hook(reset_loader);
}

}  // namespace

loader_guard::loader_guard() { RtlEnterCriticalSection(RtlGetCurrentPeb()->LoaderLock); }
loader_guard::~loader_guard() { RtlLeaveCriticalSection(RtlGetCurrentPeb()->LoaderLock); }

module_entry* find_module(const void* address) {
    loader_guard guard;
    const auto* p = static_cast<const std::uint8_t*>(address);
    return each_module([&](module_entry* entry) { return p >= entry->base && p < entry->base + entry->size; });
}

module_entry* find_module_by_name(const std::u16string& name) {
    loader_guard guard;
    std::u16string wanted = name;
    if (!has_path(wanted) && base_name_of(wanted).find(u'.') == std::u16string::npos) wanted += u".dll";
    return find_loaded(wanted);
}

}  // namespace velmora::platform::loader

using namespace velmora::platform::loader;

NTSTATUS NTAPI LdrLoadDll(PWSTR path_or_flags, PULONG, PCUNICODE_STRING name, PVOID* handle) {
    const auto first = reinterpret_cast<ULONG_PTR>(path_or_flags);
    const ULONG flags = (first & FLAGS_MARK) != 0 ? static_cast<ULONG>(first) & ~FLAGS_MARK : 0;
    loader_guard guard;
    log_call(static_cast<ULONG>(first & FLAGS_MARK ? first : 0), name);
    std::u16string wanted = counted(*name);
    if (!has_path(wanted) && wanted.find(u'.') == std::u16string::npos) wanted += u".dll";
    if (module_entry* loaded = find_loaded(wanted)) {
        if (!loaded->pinned) ++loaded->load_count;
        set_count(loaded);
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
        link_module(entry, true);
        *handle = entry->base;
        return STATUS_SUCCESS;
    }
    return STATUS_DLL_NOT_FOUND;
}

NTSTATUS NTAPI LdrUnloadDll(PVOID base) {
    loader_guard guard;
    module_entry* entry = each_module([&](module_entry* e) { return e->base == base; });
    if (entry == nullptr) return STATUS_DLL_NOT_FOUND;
    if (entry->pinned || --entry->load_count > 0) {
        set_count(entry);
        return STATUS_SUCCESS;
    }
    unlink_module(entry);
    release(entry);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI LdrAddRefDll(ULONG flags, PVOID base) {
    if ((flags & ~PIN) != 0) return STATUS_INVALID_PARAMETER;
    loader_guard guard;
    module_entry* entry = each_module([&](module_entry* e) { return e->base == base; });
    if (entry == nullptr) return STATUS_DLL_NOT_FOUND;
    if ((flags & PIN) != 0) {
        entry->pinned = true;
    } else if (!entry->pinned) {
        ++entry->load_count;
    }
    set_count(entry);
    return STATUS_SUCCESS;
}

PVOID NTAPI RtlPcToFileHeader(PVOID pc, PVOID* base) {
    module_entry* entry = find_module(pc);
    *base = entry != nullptr ? entry->base : nullptr;
    return *base;
}

// Signatures only, as the platform's: the caller passes the base of a mapped image.
IMAGE_NT_HEADERS64* NTAPI RtlImageNtHeader(PVOID base) {
    if (base == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(base);
    std::uint16_t mz;
    std::memcpy(&mz, bytes, 2);
    if (mz != 0x5A4D) return nullptr;
    std::uint32_t offset;
    std::memcpy(&offset, bytes + 0x3C, 4);
    if (offset >= 0x10000000) return nullptr;
    std::uint32_t signature;
    std::memcpy(&signature, bytes + offset, 4);
    if (signature != 0x00004550) return nullptr;
    return reinterpret_cast<IMAGE_NT_HEADERS64*>(bytes + offset);
}

NTSTATUS NTAPI LdrDisableThreadCalloutsForDll(PVOID base) {
    loader_guard guard;
    module_entry* entry = each_module([&](module_entry* e) { return e->base == base; });
    if (entry == nullptr) return STATUS_DLL_NOT_FOUND;
    entry->record.Flags |= LDRP_DONT_CALL_FOR_THREADS;
    return STATUS_SUCCESS;
}

VELMORA_CONTROL_API bool velmora_control_set_image_os_version(std::uint16_t major, std::uint16_t minor) {
    loader_guard guard;
    if (main_image == nullptr) return false;
    IMAGE_NT_HEADERS64* nt = RtlImageNtHeader(main_image->base);
    if (nt == nullptr) return false;
    // The headers are mapped read-only, as the platform maps them.
    const long page = sysconf(_SC_PAGESIZE);
    auto* first = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(&nt->OptionalHeader) & ~(page - 1));
    if (mprotect(first, page, PROT_READ | PROT_WRITE) != 0) return false;
    nt->OptionalHeader.MajorOperatingSystemVersion = major;
    nt->OptionalHeader.MinorOperatingSystemVersion = minor;
    mprotect(first, page, PROT_READ);
    return true;
}

VELMORA_CONTROL_API std::size_t velmora_control_loader_calls(velmora_loader_call* calls, std::size_t count) {
    loader_guard guard;
    for (std::size_t i = 0; i < count && i < call_log.size(); ++i)
        calls[i] = {call_log[i].first_argument, call_log[i].length, call_log[i].maximum_length};
    return call_log.size();
}

VELMORA_CONTROL_API std::uint32_t velmora_control_module_load_count(const void* base) {
    loader_guard guard;
    module_entry* entry = each_module([&](module_entry* e) { return e->base == base; });
    if (entry == nullptr) return 0;
    return entry->pinned ? UINT32_MAX : entry->load_count;
}

VELMORA_CONTROL_API bool velmora_control_set_main_image(const void* image, std::size_t size) {
    loader_guard guard;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    return install_main_image(image != nullptr ? std::vector<std::uint8_t>(bytes, bytes + size) : synthetic_main_image());
}
