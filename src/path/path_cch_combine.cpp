// Combination in the bounded family: PathCchCombineEx, PathCchCombine,
// PathCchAppendEx and PathCchAppend. The two parts are joined in a work buffer,
// then canonicalized by the bounded canonicalizer.
#include "base/heap_block.h"
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

namespace velmora::path {
namespace {

SIZE_T copy_text(const WCHAR* from, SIZE_T length, WCHAR* to) {
    for (SIZE_T i = 0; i < length; ++i) to[i] = from[i];
    to[length] = 0;
    return length;
}

bool single_backslash_first(const WCHAR* p, SIZE_T length) {
    return length >= 1 && p[0] == u'\\' && !(length >= 2 && p[1] == u'\\');
}

}  // namespace

HRESULT part_lengths(PCWSTR first, PCWSTR second, SIZE_T* first_length, SIZE_T* second_length) {
    *first_length = first != nullptr ? base::bounded_wide_length(first, CCH_MAX) : 0;
    *second_length = second != nullptr ? base::bounded_wide_length(second, CCH_MAX) : 0;
    return *first_length == CCH_MAX || *second_length == CCH_MAX ? E_FILENAME_TOO_LONG : S_OK;
}

SIZE_T join_parts(PCWSTR first, SIZE_T first_length, PCWSTR second, SIZE_T second_length, WCHAR* out) {
    if (second == nullptr) return copy_text(first, first_length, out);
    if (first == nullptr) return copy_text(second, second_length, out);
    return build_combined(first, first_length, second, second_length, out);
}

SIZE_T combined_units(SIZE_T first_length, SIZE_T second_length) {
    return first_length + second_length + 2;
}

SIZE_T build_combined(const WCHAR* first, SIZE_T first_length, const WCHAR* second, SIZE_T second_length,
                      WCHAR* out) {
    if (second_length == 2 && is_drive(second, second_length)) {
        copy_text(second, 2, out);
        out[2] = u'\\';
        out[3] = 0;
        return 3;
    }
    const bool replaces = is_drive(second, second_length) ||
                          (second_length >= 2 && second[0] == u'\\' && second[1] == u'\\');
    SIZE_T length = replaces ? copy_text(second, second_length, out) : copy_text(first, first_length, out);
    length -= strip_verbatim_prefix(out, length);
    if (replaces) return length;
    SIZE_T from = 0;
    if (single_backslash_first(second, second_length)) {
        SIZE_T cut = 0;
        length = strip_to_root_offset(out, length, &cut) ? cut : 0;
        out[length] = 0;
        from = 1;
    }
    if (length != 0 && out[length - 1] != u'\\') out[length++] = u'\\';
    length += copy_text(second + from, second_length - from, out + length);
    return length;
}

namespace {

HRESULT combine_into(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second, ULONG flags) {
    if (first == nullptr && second == nullptr) return E_INVALIDARG;
    return with_joined(first, second, flags, [&](const WCHAR* joined, SIZE_T length) {
        base::heap_block canonical(canonical_units(length) * sizeof(WCHAR));
        if (canonical.data == nullptr) return E_OUTOFMEMORY;
        const SIZE_T n = canonicalize_into(joined, length, flags, canonical.as<WCHAR>());
        if (n + 1 > size) return E_INSUFFICIENT_BUFFER;
        copy_text(canonical.as<WCHAR>(), n, dst);
        return S_OK;
    });
}

}  // namespace

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathCchCombineEx(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second, ULONG flags) {
    if (dst == nullptr || size == 0 || size > CCH_MAX) return E_INVALIDARG;
    const HRESULT result = combine_into(dst, size, first, second, flags);
    if (result != S_OK) dst[0] = 0;
    return result;
}

VELMORA_API HRESULT WINAPI PathCchCombine(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second) {
    return PathCchCombineEx(dst, size, first, second, 0);
}

VELMORA_API HRESULT WINAPI PathCchAppendEx(PWSTR path, SIZE_T size, PCWSTR more, ULONG flags) {
    SIZE_T length = 0;
    if (size > CCH_MAX || !bounded_terminated(path, size, &length)) return E_INVALIDARG;
    if (more != nullptr && more[0] == u'\\' && more[1] != u'\\') ++more;
    base::heap_block work(size * sizeof(WCHAR));
    if (work.data == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = PathCchCombineEx(work.as<WCHAR>(), size, path, more, flags);
    if (result == S_OK) copy_text(work.as<WCHAR>(), base::bounded_wide_length(work.as<WCHAR>(), size), path);
    return result;
}

VELMORA_API HRESULT WINAPI PathCchAppend(PWSTR path, SIZE_T size, PCWSTR more) {
    return PathCchAppendEx(path, size, more, 0);
}
