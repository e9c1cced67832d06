// Roots and prefixes of the bounded family: the root-end scanner every path
// string function uses, PathCchSkipRoot, PathCchIsRoot, PathCchStripPrefix,
// PathCchStripToRoot, PathCchRemoveFileSpec and PathIsUNCEx.
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

namespace velmora::path {
namespace {

constexpr bool is_hex(WCHAR c) { return (c >= u'0' && c <= u'9') || (ascii_upper(c) >= u'A' && ascii_upper(c) <= u'F'); }

// Literal match without case of `text` at p[at..), within length.
template <SIZE_T N>
bool matches_at(const WCHAR* p, SIZE_T length, SIZE_T at, const char16_t (&text)[N]) {
    if (length < at + N - 1) return false;
    for (SIZE_T i = 0; i + 1 < N; ++i) {
        if (ascii_upper(p[at + i]) != ascii_upper(text[i])) return false;
    }
    return true;
}

bool is_verbatim(const WCHAR* p, SIZE_T length) { return matches_at(p, length, 0, u"\\\\?\\"); }

// The 38 units from "{" at `brace`: braces at offsets 0 and 37, "-" at 9, 14,
// 19 and 24, hexadecimal digits elsewhere.
bool is_volume_guid(const WCHAR* p, SIZE_T length, SIZE_T brace) {
    if (length < brace + 38) return false;
    for (SIZE_T i = 0; i < 38; ++i) {
        const WCHAR c = p[brace + i];
        if (i == 0) {
            if (c != u'{') return false;
        } else if (i == 37) {
            if (c != u'}') return false;
        } else if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return false;
        } else if (!is_hex(c)) {
            return false;
        }
    }
    return true;
}

// A root that ends at `at`, or at a "\" right after it.
path_root ending_at(root_form form, const WCHAR* p, SIZE_T length, SIZE_T at) {
    return {form, at + 1 < length && p[at + 1] == u'\\' ? at + 1 : at};
}

}  // namespace

path_root scan_root(const WCHAR* p, SIZE_T length) {
    if (is_verbatim(p, length)) {
        if (matches_at(p, length, 4, u"Volume") && is_volume_guid(p, length, 10))
            return ending_at(root_form::volume, p, length, 47);
        if (matches_at(p, length, 4, u"UNC\\")) return {root_form::verbatim_unc, 7};
        if (length >= 6 && is_letter(p[4]) && p[5] == u':') return ending_at(root_form::verbatim_drive, p, length, 5);
    }
    if (length >= 1 && p[0] == u'\\') return {root_form::backslash, length >= 2 && p[1] == u'\\' ? SIZE_T{1} : SIZE_T{0}};
    if (is_drive(p, length)) return ending_at(root_form::drive, p, length, 1);
    return {};
}

bool is_unc_root(const WCHAR* p, SIZE_T length, const path_root& root) {
    if (root.form == root_form::verbatim_unc) return true;
    return root.form == root_form::backslash && root.end == 1 && !(length > 2 && p[2] == u'?');
}

SIZE_T skip_server_and_share(const WCHAR* p, SIZE_T length, SIZE_T at) {
    for (int part = 0; part < 2 && at < length; ++part) {
        while (at < length && p[at] != u'\\') ++at;
        if (at < length) ++at;
    }
    return at;
}

bool skip_root_offset(const WCHAR* p, SIZE_T length, SIZE_T* offset) {
    if (length == 0) return false;
    const path_root root = scan_root(p, length);
    if (length >= 3 && p[0] == u'\\' && p[1] == u'\\' && p[2] == u'?' && root.form != root_form::volume &&
        root.form != root_form::verbatim_unc && root.form != root_form::verbatim_drive)
        return false;
    if (root.form == root_form::none) return false;
    *offset = is_unc_root(p, length, root) ? skip_server_and_share(p, length, root.end + 1) : root.end + 1;
    return true;
}

bool strip_to_root_offset(const WCHAR* p, SIZE_T length, SIZE_T* cut) {
    SIZE_T at = 0;
    if (!skip_root_offset(p, length, &at)) return false;
    if (is_unc_root(p, length, scan_root(p, length)) && at > 0 && p[at - 1] == u'\\') --at;
    *cut = at;
    return true;
}

SIZE_T strip_verbatim_prefix(WCHAR* p, SIZE_T length) {
    const path_root root = scan_root(p, length);
    SIZE_T removed = 0;
    if (root.form == root_form::verbatim_unc) {
        removed = 6;
        for (SIZE_T i = 8; i <= length; ++i) p[i - removed] = i < length ? p[i] : 0;
        return removed;
    }
    if (root.form == root_form::verbatim_drive) {
        removed = 4;
        for (SIZE_T i = 4; i <= length; ++i) p[i - removed] = i < length ? p[i] : 0;
    }
    return removed;
}

namespace {

// Where the last component may begin: after the root, and for UNC roots
// before the "\" that follows the share.
SIZE_T file_spec_limit(const WCHAR* p, SIZE_T length) {
    const path_root root = scan_root(p, length);
    if (root.form == root_form::none) return 0;
    if (!is_unc_root(p, length, root)) return root.end + 1;
    SIZE_T at = skip_server_and_share(p, length, root.end + 1);
    if (at > root.end + 1 && p[at - 1] == u'\\') --at;
    return at;
}

}  // namespace

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathCchSkipRoot(PCWSTR path, PCWSTR* root_end) {
    if (path == nullptr || root_end == nullptr) return E_INVALIDARG;
    SIZE_T offset = 0;
    if (!skip_root_offset(path, base::bounded_wide_length(path, CCH_MAX), &offset)) return E_INVALIDARG;
    *root_end = path + offset;
    return S_OK;
}

VELMORA_API BOOL WINAPI PathCchIsRoot(PCWSTR path) {
    if (path == nullptr || path[0] == 0) return FALSE;
    const SIZE_T length = base::bounded_wide_length(path, CCH_MAX);
    const path_root root = scan_root(path, length);
    if (root.form == root_form::none) return FALSE;
    if (!is_unc_root(path, length, root)) return path[root.end] == u'\\' && root.end + 1 == length;
    SIZE_T at = root.end + 1;
    while (at < length && path[at] != u'\\') ++at;  // the server
    if (at == length) return TRUE;
    const SIZE_T share = ++at;
    while (at < length && path[at] != u'\\') ++at;
    return at > share && at == length;
}

VELMORA_API HRESULT WINAPI PathCchStripPrefix(PWSTR path, SIZE_T size) {
    SIZE_T length = 0;
    if (!bounded_terminated(path, size, &length)) return E_INVALIDARG;
    const path_root root = scan_root(path, length);
    if (root.form == root_form::verbatim_unc) {
        if (size < length - 8 + 3) return E_INVALIDARG;
        strip_verbatim_prefix(path, length);
        return S_OK;
    }
    if (root.form == root_form::verbatim_drive) {
        if (size < length - 4 + 1) return E_INVALIDARG;
        strip_verbatim_prefix(path, length);
        return S_OK;
    }
    return S_FALSE;
}

VELMORA_API HRESULT WINAPI PathCchStripToRoot(PWSTR path, SIZE_T size) {
    SIZE_T length = 0;
    if (!bounded_terminated(path, size, &length) || length == 0) return E_INVALIDARG;
    SIZE_T cut = 0;
    if (!strip_to_root_offset(path, length, &cut)) {
        path[0] = 0;
        return E_INVALIDARG;
    }
    if (cut >= size) return E_INVALIDARG;
    if (cut == length) return S_FALSE;
    path[cut] = 0;
    return S_OK;
}

VELMORA_API HRESULT WINAPI PathCchRemoveFileSpec(PWSTR path, SIZE_T size) {
    SIZE_T length = 0;
    if (!bounded_terminated(path, size, &length)) return E_INVALIDARG;
    const SIZE_T limit = file_spec_limit(path, length);
    if (limit >= length) return S_FALSE;
    SIZE_T cut = length;
    while (cut > limit && path[cut - 1] != u'\\') --cut;
    // cut is the start of the last component; its "\" goes too unless it is the root's.
    if (cut > limit) --cut;
    path[cut] = 0;
    return S_OK;
}

VELMORA_API BOOL WINAPI PathIsUNCEx(PCWSTR path, PCWSTR* server) {
    const SIZE_T length = path != nullptr ? base::bounded_wide_length(path, 10) : 0;
    const path_root root = path != nullptr ? scan_root(path, length) : path_root{};
    PCWSTR found = nullptr;
    if (root.form == root_form::verbatim_unc && length > 8) found = path + 8;
    else if (length > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'?') found = path + 2;
    if (server != nullptr) *server = found;
    return found != nullptr;
}
