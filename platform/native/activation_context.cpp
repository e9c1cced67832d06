// Activation contexts of the stand-in: DLL-redirection fixtures set through the control API, the
// section string lookup over them, the detailed assembly information of a context, and the
// reference counts of the contexts a lookup hands out.
//
// A fixture is one context with one assembly (roster index 1) redirecting one DLL name, matched
// without case. The store holds a reference to each context; every successful lookup that asks
// for the context adds one, which RtlReleaseActivationContext drops; a context the store no longer
// holds goes when its last reference does.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/activation_records.h"
#include "base/native.h"
#include "base/status.h"
#include "base/upcase.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/host_internal.h"
#include "platform/platform_internal.h"

namespace {

struct context {
    std::u16string dll;            // the redirected name
    std::u16string manifest_path;  // empty: the assembly has none
    std::u16string directory_name;
    long references = 1;  // the store's
    bool in_store = true;
};

constexpr ULONG ROSTER_INDEX = 1;

std::mutex& store_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<context*>& store() {
    static auto* v = new std::vector<context*>;
    return *v;
}
long& handed_out() {  // references lookups gave and releases have not returned
    static long n = 0;
    return n;
}

bool same_name(const std::u16string& a, const char16_t* b, size_t b_units) {
    if (a.size() != b_units) return false;
    for (size_t i = 0; i < b_units; ++i) {
        if (velmora::base::upcase(a[i]) != velmora::base::upcase(b[i])) return false;
    }
    return true;
}

// Drops one reference; the caller holds the store lock.
void release_locked(context* c) {
    if (--c->references == 0) delete c;
}

std::vector<context*>& released_but_referenced();

// Empties the store; contexts still referenced stay usable until their last release.
void clear_store() {
    std::lock_guard lock(store_mutex());
    for (context* c : store()) {
        c->in_store = false;
        if (c->references > 1) released_but_referenced().push_back(c);
        release_locked(c);
    }
    store().clear();
}

VELMORA_SETUP(velmora::platform::SETUP_SERVICES) void register_activation_reset() {
    velmora::platform::register_reset_hook(clear_store);
}

// The live context a handle names; the caller holds the store lock. Handles are the contexts'
// addresses, accepted only while some reference keeps them.
context* live(HANDLE handle, const std::vector<context*>& known) {
    for (context* c : known) {
        if (c == handle) return c;
    }
    return nullptr;
}

std::vector<context*>& released_but_referenced() {
    static auto* v = new std::vector<context*>;
    return *v;
}

context* find_handle(HANDLE handle) {
    if (context* c = live(handle, store())) return c;
    return live(handle, released_but_referenced());
}

}  // namespace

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
    for (context* c : store()) {
        if (!same_name(c->dll, name->Buffer, name->Length / 2)) continue;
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

NTDLL_API NTSTATUS NTAPI RtlQueryInformationActivationContext(ULONG flags, HANDLE handle, PVOID subinstance,
                                                              ULONG information_class, PVOID buffer, SIZE_T length,
                                                              SIZE_T* returned) {
    if (flags != 0) return STATUS_INVALID_PARAMETER;
    if (information_class != AssemblyDetailedInformationInActivationContext) return STATUS_INVALID_INFO_CLASS;
    if (subinstance == nullptr || *static_cast<const DWORD*>(subinstance) != ROSTER_INDEX) {
        return STATUS_INVALID_PARAMETER;
    }
    std::lock_guard lock(store_mutex());
    const context* c = find_handle(handle);
    if (c == nullptr) return STATUS_INVALID_PARAMETER;
    using info = ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION;
    const SIZE_T manifest_units = c->manifest_path.empty() ? 0 : c->manifest_path.size() + 1;
    const SIZE_T directory_units = c->directory_name.empty() ? 0 : c->directory_name.size() + 1;
    const SIZE_T needed = sizeof(info) + (manifest_units + directory_units) * sizeof(WCHAR);
    if (returned != nullptr) *returned = needed;
    if (buffer == nullptr || length < needed) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<info*>(buffer);
    std::memset(out, 0, sizeof *out);
    auto* strings = reinterpret_cast<WCHAR*>(out + 1);
    if (manifest_units != 0) {
        std::memcpy(strings, c->manifest_path.c_str(), manifest_units * sizeof(WCHAR));
        out->lpAssemblyManifestPath = strings;
        out->ulManifestPathLength = static_cast<DWORD>(c->manifest_path.size() * sizeof(WCHAR));
        out->ulManifestPathType = 1;  // a file
        strings += manifest_units;
    }
    if (directory_units != 0) {
        std::memcpy(strings, c->directory_name.c_str(), directory_units * sizeof(WCHAR));
        out->lpAssemblyDirectoryName = strings;
        out->ulAssemblyDirectoryNameLength = static_cast<DWORD>(c->directory_name.size() * sizeof(WCHAR));
    }
    out->ulFileCount = 1;
    return STATUS_SUCCESS;
}

NTDLL_API void NTAPI RtlReleaseActivationContext(HANDLE handle) {
    if (handle == nullptr) return;
    std::lock_guard lock(store_mutex());
    context* c = find_handle(handle);
    if (c == nullptr || c->references <= (c->in_store ? 1 : 0)) return;
    --handed_out();
    auto& kept = released_but_referenced();
    if (!c->in_store && c->references == 1) {
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] == c) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    release_locked(c);
}

VELMORA_CONTROL_API bool velmora_control_add_dll_redirection(const char16_t* dll, const char16_t* manifest_path,
                                                             const char16_t* directory_name) {
    if (dll == nullptr || dll[0] == 0) return false;
    auto* c = new context;
    c->dll = dll;
    if (manifest_path != nullptr) c->manifest_path = manifest_path;
    if (directory_name != nullptr) c->directory_name = directory_name;
    std::lock_guard lock(store_mutex());
    store().push_back(c);
    return true;
}

VELMORA_CONTROL_API long velmora_control_activation_context_references() {
    std::lock_guard lock(store_mutex());
    return handed_out();
}
