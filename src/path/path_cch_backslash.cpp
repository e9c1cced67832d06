// Backslashes of the bounded family: PathCchAddBackslash, PathCchAddBackslashEx
// and PathCchRemoveBackslash.
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

using namespace velmora;
using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathCchAddBackslashEx(PWSTR path, SIZE_T size, PWSTR* end, SIZE_T* remaining) {
    if (end != nullptr) *end = nullptr;
    if (remaining != nullptr) *remaining = 0;
    if (size > CCH_MAX) return E_INVALIDARG;
    if (path == nullptr) return E_INSUFFICIENT_BUFFER;
    SIZE_T length = base::bounded_wide_length(path, size);
    if (length == size) return E_INSUFFICIENT_BUFFER;
    HRESULT result = S_FALSE;
    if (length != 0 && path[length - 1] != u'\\') {
        if (length + 1 >= size) return E_INSUFFICIENT_BUFFER;
        path[length++] = u'\\';
        path[length] = 0;
        result = S_OK;
    }
    if (end != nullptr) *end = path + length;
    if (remaining != nullptr) *remaining = size - length;
    return result;
}

VELMORA_API HRESULT WINAPI PathCchAddBackslash(PWSTR path, SIZE_T size) {
    return PathCchAddBackslashEx(path, size, nullptr, nullptr);
}

VELMORA_API HRESULT WINAPI PathCchRemoveBackslash(PWSTR path, SIZE_T size) {
    SIZE_T length = 0;
    if (!bounded_terminated(path, size, &length)) return E_INVALIDARG;
    if (length == 0 || path[length - 1] != u'\\') return S_FALSE;
    const path_root root = scan_root(path, length);
    if (root.form != root_form::none && length - 1 <= root.end) return S_FALSE;
    path[length - 1] = 0;
    return S_OK;
}
