// velmora.dll over the pe-host stand-in: loads the module when this library is
// loaded (after the stand-in has set itself up), binds its imports of ntdll.dll,
// kernel32.dll and advapi32.dll to the stand-in's routines of those names, and
// points each entry's slot at the module's export. The module is the file
// $VELMORA_DLL names, else VELMORA_DLL_PATH when the build gives one (the test
// loader), else velmora.dll beside this library (the adapter, as installed).
//
// The stand-in names a kernel32 or advapi32 routine <dll>_<name> and a native
// routine <name>, or ntdll_<name> where velmora exports the plain name itself
// (src/base/runtime.h); only symbols of the stand-in's own library bind, never
// the C library's routine of the same name.
//
// The module's console control handler list is in a section of its own (see
// base/runtime.h): the host, which dispatches control events to it, is handed it here.
#include <dlfcn.h>
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/runtime.h"
#include "base/teb.h"
#include "platform/control.h"
#include "platform/pe_loader/loader.h"

namespace pe = velmora::platform::pe;

extern "C" {
// Filled here, read by the generated trampolines.
extern void* velmora_pe_slots[];
extern const unsigned long long velmora_pe_export_count;
extern const char velmora_pe_export_names[];

// Set once the calling thread may enter the module (its block is in gs).
__attribute__((visibility("hidden"), tls_model("initial-exec"))) constinit thread_local unsigned char
    velmora_pe_thread_ready = 0;
}

namespace {

struct stand_in_library {
    void* library;     // the stand-in's handle
    const void* base;  // where it is loaded, to tell its symbols from others
};

constinit stand_in_library host{};
constinit pe::loaded_module module{};

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "velmora-pe: %s: %s\n", what, detail);
    std::abort();
}

void find_host() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&NtCurrentTeb), &info) == 0) fail("cannot find the pe-host stand-in", dlerror());
    host.library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (host.library == nullptr) fail("cannot open the pe-host stand-in", dlerror());
    host.base = info.dli_fbase;
}

void* host_symbol(const char* symbol) {
    void* address = dlsym(host.library, symbol);
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase != host.base) return nullptr;
    return address;
}

void* resolve(void*, const char* dll, const char* name, std::uint16_t) {
    if (name == nullptr) return nullptr;  // the stand-in has no ordinals
    char symbol[256];
    if (strcasecmp(dll, "ntdll.dll") == 0) {
        std::snprintf(symbol, sizeof symbol, "ntdll_%s", name);
        void* address = host_symbol(symbol);
        return address != nullptr ? address : host_symbol(name);
    }
    for (const char* runtime : {"kernel32", "advapi32"}) {
        const std::size_t length = std::strlen(runtime);
        if (strncasecmp(dll, runtime, length) == 0 && strcasecmp(dll + length, ".dll") == 0) {
            std::snprintf(symbol, sizeof symbol, "%s_%s", runtime, name);
            return host_symbol(symbol);
        }
    }
    return nullptr;
}

const char* module_path() {
    const char* path = std::getenv("VELMORA_DLL");
    if (path != nullptr && *path != 0) return path;
#if defined(VELMORA_DLL_PATH)
    return VELMORA_DLL_PATH;
#else
    static constinit char beside[PATH_MAX] = {};
    Dl_info info;
    if (beside[0] == 0 && dladdr(reinterpret_cast<void*>(&module_path), &info) != 0) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        const int directory = slash != nullptr ? static_cast<int>(slash - info.dli_fname) : 1;
        std::snprintf(beside, sizeof beside, "%.*s/velmora.dll", directory, slash != nullptr ? info.dli_fname : ".");
    }
    return beside;
#endif
}

void hand_over_control_list(const char* path) {
    pe::image_section section;
    const pe::image_error_code error = pe::find_section(pe::image_view{module.base, module.info.size_of_image}, module.info,
                                                  VELMORA_CONSOLE_CONTROL_SECTION, &section);
    if (error != pe::image_error_code::none) fail(path, pe::image_error_text(error));
    if (section.virtual_size < sizeof(console_control_list)) fail(path, "the control handler list's section is short");
    velmora_control_console_use_control_list(module.base + section.virtual_address);
}

__attribute__((constructor)) void load_velmora_dll() {
    find_host();
    pe::load_failure failure;
    char text[256];
    const char* path = module_path();
    if (!pe::load_module_file(path, resolve, nullptr, &module, &failure)) {
        pe::describe_failure(failure, text, sizeof text);
        fail(path, text);
    }
    const char* name = velmora_pe_export_names;
    for (unsigned long long i = 0; i < velmora_pe_export_count; ++i, name += std::strlen(name) + 1) {
        void* address = pe::module_export(module, name, &failure);
        if (address == nullptr) {
            pe::describe_failure(failure, text, sizeof text);
            fail(path, text);
        }
        velmora_pe_slots[i] = address;
    }
    hand_over_control_list(path);
}

}  // namespace

extern "C" {

// An entry called before the module was bound (from another library's constructor).
[[noreturn]] __attribute__((visibility("hidden"))) void velmora_pe_unbound() {
    fail("an export was called before velmora.dll was loaded", module_path());
}

// The stand-in sets gs to a thread's block when it makes the block; a thread it
// did not start (or one that inherited its creator's gs) gets its own here.
__attribute__((visibility("hidden"))) void velmora_pe_ready_thread() {
    NtCurrentTeb();
    velmora_pe_thread_ready = 1;
}

}
