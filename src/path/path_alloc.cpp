// PathAllocCanonicalize and PathAllocCombine: the bounded canonical form in a
// zero-filled local-memory block that the caller frees with LocalFree.
#include "memory/memory.h"
#include "path/path.h"
#include "path/path_string_internal.h"

using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathAllocCanonicalize(PCWSTR path, ULONG flags, PWSTR* result) {
    if (result != nullptr) *result = nullptr;
    if (path == nullptr || result == nullptr) return E_INVALIDARG;
    SIZE_T length = 0;
    const HRESULT checked = check_canonical_input(path, flags, &length);
    if (checked != S_OK) return checked;
    auto* out = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, canonical_units(length) * sizeof(WCHAR)));
    if (out == nullptr) return E_OUTOFMEMORY;
    canonicalize_into(path, length, flags, out);
    *result = out;
    return S_OK;
}

VELMORA_API HRESULT WINAPI PathAllocCombine(PCWSTR first, PCWSTR second, ULONG flags, PWSTR* result) {
    if (result != nullptr) *result = nullptr;
    if ((first == nullptr && second == nullptr) || result == nullptr) return E_INVALIDARG;
    return with_joined(first, second, flags, [&](const WCHAR* joined, SIZE_T length) {
        auto* out = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, canonical_units(length) * sizeof(WCHAR)));
        if (out == nullptr) return E_OUTOFMEMORY;
        canonicalize_into(joined, length, flags, out);
        *result = out;
        return S_OK;
    });
}
