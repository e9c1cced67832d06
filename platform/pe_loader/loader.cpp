// The test loader's mapping, binding and export lookup over the image reader.
//
// The image is mapped read-write at an address the kernel picks (so the base
// relocations always run), filled, relocated and bound, and only then given its
// sections' protections; the headers end read-only.
#include "platform/pe_loader/loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmora::platform::pe {
namespace {

// A forwarder to the module itself may name another forwarder; a chain longer
// than this is a loop.
constexpr int FORWARDER_DEPTH = 8;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

bool fail(load_failure* failure, load_error error, const char* name = "", image_error_code image_error = image_error_code::none) {
    failure->error = error;
    failure->image_error = image_error;
    std::snprintf(failure->name, sizeof failure->name, "%s", name);
    return false;
}

bool image_failure(load_failure* failure, image_error_code error) { return fail(failure, load_error::bad_image, "", error); }

// For the lookups, which answer an address.
void* no_address(load_failure* failure, load_error error, const char* name, image_error_code image_error = image_error_code::none) {
    fail(failure, error, name, image_error);
    return nullptr;
}

// A DLL name as forwarders and imports compare it: no ".dll", lower case.
void module_key(const char* dll, std::size_t length, char* key, std::size_t size) {
    if (length >= 4 && strncasecmp(dll + length - 4, ".dll", 4) == 0) length -= 4;
    std::size_t i = 0;
    for (; i < length && i + 1 < size; ++i) {
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dll[i])));
    }
    key[i] = 0;
}

int protection_of(std::uint32_t characteristics) {
    int protection = PROT_NONE;
    if (characteristics & IMAGE_SCN_MEM_READ) protection |= PROT_READ;
    if (characteristics & IMAGE_SCN_MEM_WRITE) protection |= PROT_WRITE;
    if (characteristics & IMAGE_SCN_MEM_EXECUTE) protection |= PROT_EXEC;
    return protection;
}

struct bind_context {
    const loaded_module* module;
    load_failure* failure;
};

bool bind_import(void* context, const char* dll, const char* name, std::uint16_t ordinal, std::uint64_t* slot) {
    auto* bind = static_cast<bind_context*>(context);
    void* address = bind->module->resolver(bind->module->context, dll, name, ordinal);
    if (address == nullptr) {
        char what[sizeof bind->failure->name];
        if (name != nullptr) {
            std::snprintf(what, sizeof what, "%s!%s", dll, name);
        } else {
            std::snprintf(what, sizeof what, "%s!#%u", dll, ordinal);
        }
        return fail(bind->failure, load_error::missing_import, what);
    }
    *slot = reinterpret_cast<std::uint64_t>(address);
    return true;
}

bool place_sections(const std::uint8_t* file, std::size_t size, loaded_module* module, load_failure* failure) {
    std::memcpy(module->base, file, module->info.size_of_headers);
    for (std::uint32_t i = 0; i < module->info.section_count; ++i) {
        image_section section;
        const image_error_code error = read_section(file, size, module->info, i, &section);
        if (error != image_error_code::none) return image_failure(failure, error);
        const std::uint32_t bytes = section.raw_size < section.virtual_size || section.virtual_size == 0
                                        ? section.raw_size
                                        : section.virtual_size;
        if (bytes != 0) std::memcpy(module->base + section.virtual_address, file + section.raw_offset, bytes);
    }
    return true;
}

bool protect_sections(const std::uint8_t* file, std::size_t size, loaded_module* module, load_failure* failure) {
    const std::size_t page = page_size();
    if (mprotect(module->base, round_up(module->info.size_of_headers, page), PROT_READ) != 0) {
        return fail(failure, load_error::unmappable, "headers");
    }
    for (std::uint32_t i = 0; i < module->info.section_count; ++i) {
        image_section section;
        read_section(file, size, module->info, i, &section);
        const std::uint32_t span = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
        if (span == 0) continue;
        if (mprotect(module->base + section.virtual_address, round_up(span, page),
                     protection_of(section.characteristics)) != 0) {
            return fail(failure, load_error::unmappable, section.name);
        }
    }
    return true;
}

bool map_image(const std::uint8_t* file, std::size_t size, loaded_module* module, load_failure* failure) {
    // Protections are set per section, so sections must start on pages.
    if (module->info.section_alignment < page_size()) return image_failure(failure, image_error_code::bad_layout);
    module->size = round_up(module->info.size_of_image, page_size());
    void* base = mmap(nullptr, module->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return fail(failure, load_error::unmappable, "image");
    module->base = static_cast<std::uint8_t*>(base);
    if (!place_sections(file, size, module, failure)) return false;
    const image_view view{module->base, module->info.size_of_image};
    const std::int64_t delta = static_cast<std::int64_t>(reinterpret_cast<std::uint64_t>(module->base) -
                                                         module->info.image_base);
    image_error_code error =
        apply_relocations(view, module->info.directories[IMAGE_DIRECTORY_ENTRY_BASERELOC], delta);
    if (error != image_error_code::none) return image_failure(failure, error);
    bind_context bind{module, failure};
    bool stopped = false;
    error = walk_imports(view, module->info.directories[IMAGE_DIRECTORY_ENTRY_IMPORT], bind_import, &bind, &stopped);
    if (error != image_error_code::none) return image_failure(failure, error);
    if (stopped) return false;  // bind_import said which
    return protect_sections(file, size, module, failure);
}

void* export_address(const loaded_module& module, export_target target, int depth, load_failure* failure);

void* forwarded(const loaded_module& module, const char* forwarder, int depth, load_failure* failure) {
    const char* dot = std::strchr(forwarder, '.');
    if (dot == nullptr || dot[1] == 0) return no_address(failure, load_error::bad_image, "", image_error_code::bad_directory);
    char key[sizeof module.name];
    module_key(forwarder, static_cast<std::size_t>(dot - forwarder), key, sizeof key);
    const char* name = dot + 1;
    if (std::strcmp(key, module.name) == 0) {
        if (depth >= FORWARDER_DEPTH) return no_address(failure, load_error::forwarder_loop, forwarder);
        export_target target;
        const image_error_code error = find_export(image_view{module.base, module.info.size_of_image},
                                             module.info.directories[IMAGE_DIRECTORY_ENTRY_EXPORT], name, &target);
        if (error != image_error_code::none) return no_address(failure, load_error::missing_export, forwarder);
        return export_address(module, target, depth + 1, failure);
    }
    char dll[sizeof key + 4];
    std::snprintf(dll, sizeof dll, "%s.dll", key);
    void* address = module.resolver(module.context, dll, name, 0);
    if (address == nullptr) return no_address(failure, load_error::missing_import, forwarder);
    failure->error = load_error::none;
    return address;
}

void* export_address(const loaded_module& module, export_target target, int depth, load_failure* failure) {
    if (target.forwarder != nullptr) return forwarded(module, target.forwarder, depth, failure);
    failure->error = load_error::none;
    return module.base + target.rva;
}

}  // namespace

bool load_module(const std::uint8_t* file, std::size_t size, const char* name, import_resolver resolver,
                 void* context, loaded_module* module, load_failure* failure) {
    *module = loaded_module{};
    *failure = load_failure{};
    image_error_code error = read_headers(file, size, &module->info);
    if (error != image_error_code::none) return image_failure(failure, error);
    if (!(module->info.characteristics & IMAGE_FILE_DLL)) return fail(failure, load_error::not_dll);
    if (module->info.entry_point != 0) return fail(failure, load_error::entry_point);
    if (module->info.directories[IMAGE_DIRECTORY_ENTRY_TLS].size != 0) return fail(failure, load_error::tls);
    module->resolver = resolver;
    module->context = context;
    module_key(name, std::strlen(name), module->name, sizeof module->name);
    if (!map_image(file, size, module, failure)) {
        unload_module(module);
        return false;
    }
    return true;
}

bool load_module_file(const char* path, import_resolver resolver, void* context, loaded_module* module,
                      load_failure* failure) {
    *module = loaded_module{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) {
        if (fd >= 0) close(fd);
        return fail(failure, load_error::unreadable, path);
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* file = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (file == MAP_FAILED) return fail(failure, load_error::unreadable, path);
    const char* slash = std::strrchr(path, '/');
    const bool loaded = load_module(static_cast<const std::uint8_t*>(file), size, slash != nullptr ? slash + 1 : path,
                                    resolver, context, module, failure);
    munmap(file, size);
    return loaded;
}

void* module_export(const loaded_module& module, const char* name, load_failure* failure) {
    export_target target;
    const image_error_code error = find_export(image_view{module.base, module.info.size_of_image},
                                         module.info.directories[IMAGE_DIRECTORY_ENTRY_EXPORT], name, &target);
    if (error == image_error_code::export_not_found) return no_address(failure, load_error::missing_export, name);
    if (error != image_error_code::none) return no_address(failure, load_error::bad_image, "", error);
    return export_address(module, target, 0, failure);
}

void* module_export_ordinal(const loaded_module& module, std::uint32_t ordinal, load_failure* failure) {
    export_target target;
    const image_error_code error = find_export_ordinal(image_view{module.base, module.info.size_of_image},
                                                 module.info.directories[IMAGE_DIRECTORY_ENTRY_EXPORT], ordinal,
                                                 &target);
    if (error != image_error_code::none) {
        char what[24];
        std::snprintf(what, sizeof what, "#%u", ordinal);
        if (error == image_error_code::export_not_found) return no_address(failure, load_error::missing_export, what);
        return no_address(failure, load_error::bad_image, "", error);
    }
    return export_address(module, target, 0, failure);
}

void unload_module(loaded_module* module) {
    if (module->base != nullptr) munmap(module->base, module->size);
    module->base = nullptr;
    module->size = 0;
}

void describe_failure(const load_failure& failure, char* text, std::size_t size) {
    switch (failure.error) {
    case load_error::none: std::snprintf(text, size, "loaded"); return;
    case load_error::unreadable: std::snprintf(text, size, "cannot read %s", failure.name); return;
    case load_error::bad_image:
        std::snprintf(text, size, "bad image: %s", image_error_text(failure.image_error));
        return;
    case load_error::not_dll: std::snprintf(text, size, "not a DLL"); return;
    case load_error::entry_point: std::snprintf(text, size, "the module has an entry point"); return;
    case load_error::tls: std::snprintf(text, size, "the module has thread-local storage"); return;
    case load_error::unmappable: std::snprintf(text, size, "cannot map or protect %s", failure.name); return;
    case load_error::missing_import: std::snprintf(text, size, "missing import %s", failure.name); return;
    case load_error::missing_export: std::snprintf(text, size, "missing export %s", failure.name); return;
    case load_error::forwarder_loop: std::snprintf(text, size, "forwarder loop at %s", failure.name); return;
    }
    std::snprintf(text, size, "unknown failure");
}

}  // namespace velmora::platform::pe
