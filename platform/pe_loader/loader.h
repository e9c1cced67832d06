// The test loader: maps a DLL built by the pe preset into this Linux process so
// that its code runs. Headers and sections land at their virtual addresses with
// their sections' protections, base relocations are applied for wherever the
// image lies, and each import is bound through a resolver the caller supplies.
// A module with an entry point or thread-local storage (and so possibly TLS
// callbacks) is refused: nothing could run them as the platform would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pe_loader/image.h"

namespace velmora::platform::pe {

enum class load_error {
    none,
    unreadable,        // the file cannot be opened or read
    bad_image,         // the image reader refused it: see image_error
    not_dll,           // not marked as a DLL
    entry_point,       // the module has an entry point
    tls,               // the module has a TLS directory
    unmappable,        // no room for the image, or a protection that cannot be set
    missing_import,    // an import the resolver does not know: see name
    missing_export,    // no export of that name or ordinal: see name
    forwarder_loop,    // forwarders lead back into the module more deeply than any chain should
};

struct load_failure {
    load_error error;
    image_error_code image_error;  // for bad_image
    char name[160];          // the import or export ("dll!Name", "dll!#ordinal") the error names
};

// Finds routine `name` of `dll` ("kernel32.dll", "ntdll", any case as written
// in the image) for an import or a forwarder, or returns null. `name` is null for
// an import by ordinal.
using import_resolver = void* (*)(void* context, const char* dll, const char* name, std::uint16_t ordinal);

struct loaded_module {
    std::uint8_t* base;
    std::size_t size;  // bytes mapped from base: the image's size, rounded up to pages
    image_info info;
    import_resolver resolver;
    void* context;
    char name[64];  // the module's own name without ".dll", in lower case, for forwarders to itself
};

// Loads the image of `size` bytes at `file` (or the file at `path`) as `name`.
// On failure nothing stays mapped and `failure` says why.
bool load_module(const std::uint8_t* file, std::size_t size, const char* name, import_resolver resolver,
                 void* context, loaded_module* module, load_failure* failure);
bool load_module_file(const char* path, import_resolver resolver, void* context, loaded_module* module,
                      load_failure* failure);

// The address of an export by name or ordinal; a forwarder resolves through the
// module's resolver (or the module itself when it forwards to its own name).
void* module_export(const loaded_module& module, const char* name, load_failure* failure);
void* module_export_ordinal(const loaded_module& module, std::uint32_t ordinal, load_failure* failure);

void unload_module(loaded_module* module);

// One line describing a failure, for messages.
void describe_failure(const load_failure& failure, char* text, std::size_t size);

}  // namespace velmora::platform::pe
