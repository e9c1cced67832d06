// Extensions of the bounded family: PathCchFindExtension, PathCchAddExtension,
// PathCchRemoveExtension and PathCchRenameExtension.
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

namespace velmora::path {

SIZE_T scan_extension(const WCHAR* p, SIZE_T limit, SIZE_T* length) {
    SIZE_T found = SIZE_T(-1);
    SIZE_T i = 0;
    for (; i < limit; ++i) {
        // Most units are name characters: one comparison sends them on.
        const WCHAR c = p[i];
        if (c > u'\\' || (c != u'.' && c != u' ' && c != u'\\' && c != 0)) continue;
        if (c == 0) break;
        found = c == u'.' ? i : SIZE_T(-1);
    }
    *length = i;
    return found == SIZE_T(-1) ? i : found;
}

SIZE_T extension_offset(const WCHAR* p, SIZE_T length) {
    SIZE_T ignored = 0;
    return scan_extension(p, length, &ignored);
}

namespace {

// An extension to add: no space or "\", and a "." only first. *length is its length.
bool valid_extension(PCWSTR ext, SIZE_T* length) {
    const SIZE_T n = base::bounded_wide_length(ext, CCH_MAX);
    if (n == CCH_MAX) return false;
    for (SIZE_T i = 0; i < n; ++i) {
        if (ext[i] == u' ' || ext[i] == u'\\' || (ext[i] == u'.' && i != 0)) return false;
    }
    *length = n;
    return true;
}

// Units needed to append ext to a path of `length` units, terminator included.
SIZE_T extended_units(SIZE_T length, PCWSTR ext, SIZE_T ext_length) {
    return length + (ext[0] != u'.' ? 1 : 0) + ext_length + 1;
}

void append_extension(PWSTR path, SIZE_T length, PCWSTR ext, SIZE_T ext_length) {
    if (ext_length == 0 || (ext_length == 1 && ext[0] == u'.')) return;
    if (ext[0] != u'.') path[length++] = u'.';
    for (SIZE_T i = 0; i < ext_length; ++i) path[length++] = ext[i];
    path[length] = 0;
}

}  // namespace

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathCchFindExtension(PCWSTR path, SIZE_T size, PCWSTR* extension) {
    if (extension == nullptr) return E_INVALIDARG;
    *extension = nullptr;
    if (path == nullptr || size == 0 || size > CCH_MAX) return E_INVALIDARG;
    SIZE_T length = 0;
    const SIZE_T at = scan_extension(path, size, &length);
    if (length == size) return E_INVALIDARG;
    *extension = path + at;
    return S_OK;
}

namespace {

// Writes ext where the path's extension begins (its end when it has none).
// Adding refuses a path that has one; renaming replaces it. The new extension
// is checked, and its room measured, before the old one goes, so that a
// refused rename leaves the path as it was.
HRESULT put_extension(PWSTR path, SIZE_T size, PCWSTR ext, bool rename) {
    SIZE_T length = 0;
    SIZE_T ext_length = 0;
    if (ext == nullptr || !bounded_terminated(path, size, &length)) return E_INVALIDARG;
    if (!valid_extension(ext, &ext_length)) return E_INVALIDARG;
    const SIZE_T at = extension_offset(path, length);
    if (!rename && at != length) return S_FALSE;
    if (extended_units(at, ext, ext_length) > size) return E_INSUFFICIENT_BUFFER;
    for (SIZE_T i = at; i < length; ++i) path[i] = 0;
    append_extension(path, at, ext, ext_length);
    return S_OK;
}

}  // namespace

VELMORA_API HRESULT WINAPI PathCchAddExtension(PWSTR path, SIZE_T size, PCWSTR ext) {
    return put_extension(path, size, ext, false);
}

VELMORA_API HRESULT WINAPI PathCchRemoveExtension(PWSTR path, SIZE_T size) {
    SIZE_T length = 0;
    if (!bounded_terminated(path, size, &length)) return E_INVALIDARG;
    const SIZE_T at = extension_offset(path, length);
    if (at == length) return S_FALSE;
    for (SIZE_T i = at; i < length; ++i) path[i] = 0;
    return S_OK;
}

VELMORA_API HRESULT WINAPI PathCchRenameExtension(PWSTR path, SIZE_T size, PCWSTR ext) {
    return put_extension(path, size, ext, true);
}
