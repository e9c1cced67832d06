// Activation contexts of the stand-in. A context is made from an application
// manifest (read from a DOS path under the drive roots and parsed with expat),
// or set up through the control API as a DLL-redirection fixture; it holds the
// assembly's identity, the DLLs its <file> elements redirect (with the
// manifest's path and the assembly's directory), its dependencies (recorded,
// not resolved) and the supported systems of its compatibility section.
//
// Fixtures and a context made with the process-default flag form the process's
// default; a thread's activations stack on top of it, each with a cookie. A
// section lookup asks the thread's innermost active context first, then the
// default. Every context counts its references: the store's, each activation's
// and each handle a lookup or a query handed out; it is freed when the last goes.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include <velmora/activation.h>

#include "base/activation_records.h"
#include "base/native.h"
#include "base/status.h"
#include "base/upcase.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/drives.h"
#include "platform/host/host_internal.h"
#include "platform/native/manifest.h"
#include "platform/platform_internal.h"

namespace {

struct dll_redirection {
    std::u16string dll;            // the redirected name
    std::u16string manifest_path;  // empty: the assembly has none
    std::u16string directory_name;
};

struct context {
    std::vector<dll_redirection> dlls;
    std::vector<GUID> supported_os;
    // Class 6 elements of a compatibility fixture, answered after the supported systems.
    std::vector<COMPATIBILITY_CONTEXT_ELEMENT> compatibility;
    // How many of those a successful answer's returned size covers (the count says all).
    std::size_t covered = 0;
    std::u16string identity;              // name,version of the assembly
    std::vector<std::u16string> depends;  // names of the assemblies it depends on
    long references = 1;
    bool in_store = false;  // part of the process default
};

struct activation {
    context* active;  // null: the process default
    ULONG_PTR cookie;
};

constexpr ULONG ROSTER_INDEX = 1;
constexpr std::size_t MANIFEST_LIMIT = 1 << 20;
constexpr ULONG KNOWN_FLAGS = 0xFF;

std::mutex& store_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Every context some reference keeps.
std::vector<context*>& live_contexts() {
    static auto* v = new std::vector<context*>;
    return *v;
}
long& handed_out() {  // references lookups gave and releases have not returned
    static long n = 0;
    return n;
}
constinit std::atomic<ULONG_PTR> next_cookie{1};
thread_local std::vector<activation> thread_stack;

bool same_name(const std::u16string& a, const char16_t* b, size_t b_units) {
    if (a.size() != b_units) return false;
    for (size_t i = 0; i < b_units; ++i) {
        if (velmora::base::upcase(a[i]) != velmora::base::upcase(b[i])) return false;
    }
    return true;
}

// The live context a handle names; the caller holds the store lock. Handles are the contexts'
// addresses, accepted only while some reference keeps them.
context* find_handle(HANDLE handle) {
    for (context* c : live_contexts()) {
        if (c == handle) return c;
    }
    return nullptr;
}

// Drops one reference; the caller holds the store lock.
void release_locked(context* c) {
    if (--c->references != 0) return;
    auto& live = live_contexts();
    for (size_t i = 0; i < live.size(); ++i) {
        if (live[i] == c) live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    delete c;
}

void add_live_locked(context* c) { live_contexts().push_back(c); }

// Takes every fixture and the process default out of the default; contexts still referenced
// stay usable until their last release.
void clear_store() {
    std::lock_guard lock(store_mutex());
    const std::vector<context*> live = live_contexts();
    for (context* c : live) {
        if (!c->in_store) continue;
        c->in_store = false;
        release_locked(c);
    }
}

VELMORA_SETUP(velmora::platform::SETUP_SERVICES) void register_activation_reset() {
    velmora::platform::register_reset_hook(clear_store);
}

// The redirection of `name` in a context, or null.
const dll_redirection* redirection_of(const context* c, const char16_t* name, size_t units) {
    for (const dll_redirection& d : c->dlls) {
        if (same_name(d.dll, name, units)) return &d;
    }
    return nullptr;
}

// The manifest file's bytes, through the host's drives.
NTSTATUS read_manifest(const char16_t* dos_path, std::string& bytes) {
    using namespace velmora::platform::host;
    resolved_path resolved = resolve(dos_path);
    if (resolved.error != 0 || !resolved.exists) return STATUS_OBJECT_NAME_NOT_FOUND;
    const int fd = open_resolved(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return STATUS_OBJECT_NAME_NOT_FOUND;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && bytes.size() <= MANIFEST_LIMIT) bytes.append(chunk, n);
    close(fd);
    if (n < 0) return STATUS_UNSUCCESSFUL;
    return bytes.size() > MANIFEST_LIMIT ? STATUS_SXS_CANT_GEN_ACTCTX : STATUS_SUCCESS;
}

// The directory part of a DOS path, without its final separator.
std::u16string directory_of(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Checks an ACTCTXW as the platform does: a size that holds every field its flags name,
// known flags, a source unless the source is a loaded module's resource.
NTSTATUS check_request(const ACTCTXW* request) {
    if (request == nullptr || request->cbSize < offsetof(ACTCTXW, lpAssemblyDirectory)) return STATUS_INVALID_PARAMETER;
    const DWORD flags = request->dwFlags;
    if ((flags & ~KNOWN_FLAGS) != 0) return STATUS_INVALID_PARAMETER;
    auto covers = [request](std::size_t end) { return request->cbSize >= end; };
    if ((flags & ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID) && !covers(offsetof(ACTCTXW, lpResourceName))) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((flags & ACTCTX_FLAG_RESOURCE_NAME_VALID) && !covers(offsetof(ACTCTXW, lpApplicationName))) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((flags & ACTCTX_FLAG_APPLICATION_NAME_VALID) && !covers(offsetof(ACTCTXW, hModule))) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((flags & ACTCTX_FLAG_HMODULE_VALID) && !covers(sizeof(ACTCTXW))) return STATUS_INVALID_PARAMETER;
    if (!(flags & ACTCTX_FLAG_HMODULE_VALID) && (request->lpSource == nullptr || request->lpSource[0] == 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlCreateActivationContext(HANDLE* handle, const ACTCTXW* request) {
    if (handle == nullptr) return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    if (NTSTATUS status = check_request(request); status != STATUS_SUCCESS) return status;
    // A manifest in a module's resources needs the module's image, which this loader does not map.
    if (request->dwFlags & (ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID)) {
        return STATUS_RESOURCE_TYPE_NOT_FOUND;
    }
    std::string bytes;
    if (NTSTATUS status = read_manifest(request->lpSource, bytes); status != STATUS_SUCCESS) return status;
    velmora::platform::manifest parsed;
    if (NTSTATUS status = velmora::platform::parse_manifest(bytes.data(), bytes.size(), parsed);
        status != STATUS_SUCCESS) {
        return status;
    }
    const std::u16string manifest_path = request->lpSource;
    const std::u16string directory = (request->dwFlags & ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID) &&
                                             request->lpAssemblyDirectory != nullptr
                                         ? std::u16string(request->lpAssemblyDirectory)
                                         : directory_of(manifest_path);
    auto* made = new context;
    for (const std::u16string& dll : parsed.files) made->dlls.push_back({dll, manifest_path, directory});
    made->supported_os = std::move(parsed.supported_os);
    made->identity = std::move(parsed.identity);
    made->depends = std::move(parsed.dependencies);
    std::lock_guard lock(store_mutex());
    add_live_locked(made);
    if (request->dwFlags & ACTCTX_FLAG_SET_PROCESS_DEFAULT) {
        made->in_store = true;  // the default keeps a reference of its own
        ++made->references;
    }
    *handle = made;
    return STATUS_SUCCESS;
}

NTDLL_API void NTAPI RtlAddRefActivationContext(HANDLE handle) {
    std::lock_guard lock(store_mutex());
    if (context* c = find_handle(handle)) ++c->references;
}

NTDLL_API void NTAPI RtlReleaseActivationContext(HANDLE handle) {
    if (handle == nullptr) return;
    std::lock_guard lock(store_mutex());
    context* c = find_handle(handle);
    if (c == nullptr || c->references <= (c->in_store ? 1 : 0)) return;
    if (handed_out() > 0) --handed_out();
    release_locked(c);
}

NTDLL_API NTSTATUS NTAPI RtlActivateActivationContext(ULONG flags, HANDLE handle, ULONG_PTR* cookie) {
    if (flags != 0 || cookie == nullptr) return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(store_mutex());
    context* c = nullptr;
    if (handle != nullptr) {
        c = find_handle(handle);
        if (c == nullptr) return STATUS_INVALID_PARAMETER;
        ++c->references;
    }
    *cookie = next_cookie.fetch_add(1, std::memory_order_relaxed);
    thread_stack.push_back({c, *cookie});
    return STATUS_SUCCESS;
}

// The platform raises for a cookie that is not the innermost one without the force flag,
// and for one it does not know; here the stack is left as it is.
NTDLL_API void NTAPI RtlDeactivateActivationContext(ULONG flags, ULONG_PTR cookie) {
    auto& stack = thread_stack;
    size_t at = stack.size();
    while (at > 0 && stack[at - 1].cookie != cookie) --at;
    if (at == 0) return;
    if (at != stack.size() && !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) return;
    std::lock_guard lock(store_mutex());
    while (stack.size() >= at) {
        if (stack.back().active != nullptr) release_locked(stack.back().active);
        stack.pop_back();
    }
}

NTDLL_API NTSTATUS NTAPI RtlGetActiveActivationContext(HANDLE* handle) {
    if (handle == nullptr) return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(store_mutex());
    context* c = thread_stack.empty() ? nullptr : thread_stack.back().active;
    if (c != nullptr) ++c->references;
    *handle = c;
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlFindActivationContextSectionString(ULONG flags, const GUID* extension, ULONG section,
                                                               PCUNICODE_STRING name, PVOID keyed_data) {
    if (name == nullptr || keyed_data == nullptr || (flags & ~FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX) != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* data = static_cast<ACTCTX_SECTION_KEYED_DATA*>(keyed_data);
    if (data->cbSize < offsetof(ACTCTX_SECTION_KEYED_DATA, ulAssemblyRosterIndex) + sizeof(ULONG)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (extension != nullptr || section != ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION) return STATUS_SXS_KEY_NOT_FOUND;
    std::lock_guard lock(store_mutex());
    // The thread's innermost activation, then the process default.
    std::vector<context*> order;
    if (!thread_stack.empty() && thread_stack.back().active != nullptr) order.push_back(thread_stack.back().active);
    for (context* c : live_contexts()) {
        if (c->in_store) order.push_back(c);
    }
    for (context* c : order) {
        if (redirection_of(c, name->Buffer, name->Length / 2) == nullptr) continue;
        const ULONG size = data->cbSize;
        std::memset(data, 0, size);
        data->cbSize = size;
        data->ulDataFormatVersion = 1;
        data->ulAssemblyRosterIndex = ROSTER_INDEX;
        if (flags & FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX) {
            ++c->references;
            ++handed_out();
            data->hActCtx = c;
        }
        return STATUS_SUCCESS;
    }
    return STATUS_SXS_KEY_NOT_FOUND;
}

namespace {

// Class 3 for the assembly of the redirection a lookup found: its manifest path and directory.
NTSTATUS query_assembly(const context* c, PVOID buffer, SIZE_T length, SIZE_T* returned) {
    using info = ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION;
    const dll_redirection empty;
    const dll_redirection& d = c->dlls.empty() ? empty : c->dlls.front();
    const SIZE_T manifest_units = d.manifest_path.empty() ? 0 : d.manifest_path.size() + 1;
    const SIZE_T directory_units = d.directory_name.empty() ? 0 : d.directory_name.size() + 1;
    const SIZE_T needed = sizeof(info) + (manifest_units + directory_units) * sizeof(WCHAR);
    if (returned != nullptr) *returned = needed;
    if (buffer == nullptr || length < needed) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<info*>(buffer);
    std::memset(out, 0, sizeof *out);
    auto* strings = reinterpret_cast<WCHAR*>(out + 1);
    if (manifest_units != 0) {
        std::memcpy(strings, d.manifest_path.c_str(), manifest_units * sizeof(WCHAR));
        out->lpAssemblyManifestPath = strings;
        out->ulManifestPathLength = static_cast<DWORD>(d.manifest_path.size() * sizeof(WCHAR));
        out->ulManifestPathType = 1;  // a file
        strings += manifest_units;
    }
    if (directory_units != 0) {
        std::memcpy(strings, d.directory_name.c_str(), directory_units * sizeof(WCHAR));
        out->lpAssemblyDirectoryName = strings;
        out->ulAssemblyDirectoryNameLength = static_cast<DWORD>(d.directory_name.size() * sizeof(WCHAR));
    }
    out->ulFileCount = static_cast<DWORD>(c->dlls.size());
    return STATUS_SUCCESS;
}

// Class 6: the supported systems, as operating-system elements.
NTSTATUS query_compatibility(const context* c, PVOID buffer, SIZE_T length, SIZE_T* returned) {
    using info = ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION;
    const SIZE_T systems = c != nullptr ? c->supported_os.size() : 0;
    const SIZE_T count = systems + (c != nullptr ? c->compatibility.size() : 0);
    const SIZE_T needed = offsetof(info, Elements) + count * sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
    if (returned != nullptr) *returned = needed;
    if (buffer == nullptr || length < needed) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<info*>(buffer);
    std::memset(out, 0, needed);
    out->ElementCount = static_cast<DWORD>(count);
    for (SIZE_T i = 0; i < systems; ++i) {
        out->Elements[i].Id = c->supported_os[i];
        out->Elements[i].Type = ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
    }
    for (SIZE_T i = systems; i < count; ++i) out->Elements[i] = c->compatibility[i - systems];
    if (returned != nullptr && c != nullptr && c->covered < c->compatibility.size()) {
        *returned = offsetof(info, Elements) + (systems + c->covered) * sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlQueryInformationActivationContext(ULONG flags, HANDLE handle, PVOID subinstance,
                                                              ULONG information_class, PVOID buffer, SIZE_T length,
                                                              SIZE_T* returned) {
    if (flags != 0) return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(store_mutex());
    if (information_class == CompatibilityInformationInActivationContext) {
        // A null handle asks about the process default: the context made as the default.
        const context* c = nullptr;
        if (handle != nullptr) {
            c = find_handle(handle);
            if (c == nullptr) return STATUS_INVALID_PARAMETER;
        } else {
            for (const context* live : live_contexts()) {
                if (live->in_store && (!live->supported_os.empty() || !live->compatibility.empty())) c = live;
            }
        }
        return query_compatibility(c, buffer, length, returned);
    }
    if (information_class != AssemblyDetailedInformationInActivationContext) return STATUS_INVALID_INFO_CLASS;
    if (subinstance == nullptr || *static_cast<const DWORD*>(subinstance) != ROSTER_INDEX) {
        return STATUS_INVALID_PARAMETER;
    }
    const context* c = find_handle(handle);
    if (c == nullptr) return STATUS_INVALID_PARAMETER;
    return query_assembly(c, buffer, length, returned);
}

VELMORA_CONTROL_API bool velmora_control_add_dll_redirection(const char16_t* dll, const char16_t* manifest_path,
                                                             const char16_t* directory_name) {
    if (dll == nullptr || dll[0] == 0) return false;
    auto* c = new context;
    c->dlls.push_back({dll, manifest_path != nullptr ? manifest_path : u"", directory_name != nullptr ? directory_name : u""});
    c->in_store = true;
    std::lock_guard lock(store_mutex());
    add_live_locked(c);
    return true;
}

VELMORA_CONTROL_API bool velmora_control_add_compatibility(const void* elements, std::size_t count,
                                                           std::size_t covered) {
    if (elements == nullptr || count == 0 || covered > count) return false;
    auto* c = new context;
    const auto* first = static_cast<const COMPATIBILITY_CONTEXT_ELEMENT*>(elements);
    c->compatibility.assign(first, first + count);
    c->covered = covered;
    c->in_store = true;
    std::lock_guard lock(store_mutex());
    add_live_locked(c);
    return true;
}

VELMORA_CONTROL_API long velmora_control_activation_context_references() {
    std::lock_guard lock(store_mutex());
    return handed_out();
}
