// The bounded canonicalizer, PathCchCanonicalizeEx and PathCchCanonicalize. The root is copied first and bounds every "." and ".."
// edit; the rest is copied unit by unit, each "." or ".." decided where it stands.
#include "base/heap_block.h"
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

namespace velmora::path {
namespace {

inline constexpr SIZE_T SHORT_PATH_UNITS = 260;

bool flags_valid(ULONG flags) {
    if ((flags & PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS) && (flags & PATHCCH_FORCE_DISABLE_LONG_NAME_PROCESS)) return false;
    if ((flags & PATHCCH_ALLOW_LONG_PATHS) && (flags & PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH)) return false;
    if ((flags & (PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS | PATHCCH_FORCE_DISABLE_LONG_NAME_PROCESS)) && !(flags & PATHCCH_ALLOW_LONG_PATHS))
        return false;
    return true;
}

// The output being built and the part of it no "." or ".." may remove.
struct canonical_text {
    WCHAR* out;
    SIZE_T length = 0;
    SIZE_T root = 0;

    bool ends_in_backslash() const { return length > 0 && out[length - 1] == u'\\'; }
    void push(WCHAR c) { out[length++] = c; }

    // A bare drive gets its "\", which becomes the root.
    void complete_drive(WCHAR next) {
        if (length == 2 && is_letter(out[0]) && out[1] == u':' && next != u'\\') {
            push(u'\\');
            root = length;
        }
    }
};

void copy_root(canonical_text& text, const WCHAR* path, SIZE_T length, SIZE_T* at) {
    const path_root root = scan_root(path, length);
    if (root.form == root_form::none) return;
    for (SIZE_T i = 0; i <= root.end; ++i) text.push(path[i]);
    text.length -= strip_verbatim_prefix(text.out, text.length);
    text.root = text.length;
    *at = root.end + 1;
    text.complete_drive(*at < length ? path[*at] : 0);
}

// ".." beyond the root: the previous component goes with the "\" before it;
// back at the root, the "\" after the ".." goes too.
void climb(canonical_text& text, const WCHAR* path, SIZE_T length, SIZE_T* at) {
    SIZE_T start = text.length - 1;  // the "\" before the ".."
    while (start > text.root && text.out[start - 1] != u'\\') --start;
    text.length = start > text.root ? start - 1 : text.root;
    *at += 2;
    if (text.length == text.root && *at < length && path[*at] == u'\\') ++*at;
}

void copy_components(canonical_text& text, const WCHAR* path, SIZE_T length, SIZE_T at) {
    auto ends_here = [&](SIZE_T i) { return i >= length || path[i] == u'\\'; };
    while (at < length) {
        const bool component_start = text.length == 0 || text.ends_in_backslash();
        if (path[at] == u'.' && ends_here(at + 1) && component_start) {
            at += at + 1 < length ? 2 : 1;
        } else if (path[at] == u'.' && at + 1 < length && path[at + 1] == u'.' && ends_here(at + 2) &&
                   (text.length == text.root || text.ends_in_backslash())) {
            if (text.length == text.root) {
                at += at + 2 < length ? 3 : 2;
            } else {
                climb(text, path, length, &at);
            }
        } else if (path[at] == u'.' && at + 1 < length && path[at + 1] == u'.' && ends_here(at + 2)) {
            text.push(path[at++]);
            text.push(path[at++]);
        } else {
            text.push(path[at++]);
        }
        text.complete_drive(at < length ? path[at] : 0);
    }
}

void remove_trailing_dots(canonical_text& text) {
    while (text.length > text.root && text.out[text.length - 1] == u'.') {
        if (text.length >= 2 && text.out[text.length - 2] == u'*') break;
        --text.length;
    }
    text.complete_drive(0);
}

// "\\?\" for drive results: short ones only when asked for (0x10 without 0x02),
// long ones unless 0x02 keeps them short names.
void add_extended_prefix(canonical_text& text, ULONG flags) {
    if (!is_letter(text.out[0]) || text.length < 2 || text.out[1] != u':') return;
    const bool asked = (flags & (PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH | PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS)) == PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH;
    const bool wanted = text.length + 1 <= SHORT_PATH_UNITS ? asked : !(flags & PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS) || asked;
    if (!wanted) return;
    for (SIZE_T i = text.length; i > 0; --i) text.out[i + 3] = text.out[i - 1];
    text.out[0] = u'\\';
    text.out[1] = u'\\';
    text.out[2] = u'?';
    text.out[3] = u'\\';
    text.length += 4;
}

}  // namespace

HRESULT check_canonical_input(const WCHAR* path, ULONG flags, SIZE_T* length) {
    if (!flags_valid(flags)) return E_INVALIDARG;
    const SIZE_T n = base::bounded_wide_length(path, CCH_MAX);
    if (n + 1 > CCH_MAX) return E_FILENAME_TOO_LONG;
    if (n + 1 > SHORT_PATH_UNITS && !(flags & (PATHCCH_ALLOW_LONG_PATHS | PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH)))
        return E_FILENAME_TOO_LONG;
    *length = n;
    return S_OK;
}

SIZE_T canonicalize_into(const WCHAR* path, SIZE_T length, ULONG flags, WCHAR* out) {
    canonical_text text{out};
    SIZE_T at = 0;
    copy_root(text, path, length, &at);
    copy_components(text, path, length, at);
    if (!(flags & (PATHCCH_DO_NOT_NORMALIZE_SEGMENTS | PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH))) remove_trailing_dots(text);
    if (text.length == 0) text.push(u'\\');
    add_extended_prefix(text, flags);
    if ((flags & PATHCCH_ENSURE_TRAILING_SLASH) && !text.ends_in_backslash()) text.push(u'\\');
    out[text.length] = 0;
    return text.length;
}

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API HRESULT WINAPI PathCchCanonicalizeEx(PWSTR dst, SIZE_T size, PCWSTR path, ULONG flags) {
    if (dst == nullptr || path == nullptr || size == 0 || size > CCH_MAX) return E_INVALIDARG;
    SIZE_T length = 0;
    const HRESULT checked = check_canonical_input(path, flags, &length);
    if (checked != S_OK) return checked;
    base::heap_block work(canonical_units(length) * sizeof(WCHAR));
    if (work.data == nullptr) return E_OUTOFMEMORY;
    const SIZE_T n = canonicalize_into(path, length, flags, work.as<WCHAR>());
    if (n + 1 > size) {
        const bool drive_absolute = is_drive(path, length) && length > 2 && path[2] == u'\\';
        return n > 256 && path[0] != u'\\' && !drive_absolute ? E_FILENAME_TOO_LONG : E_INSUFFICIENT_BUFFER;
    }
    for (SIZE_T i = 0; i <= n; ++i) dst[i] = work.as<WCHAR>()[i];
    return S_OK;
}

VELMORA_API HRESULT WINAPI PathCchCanonicalize(PWSTR dst, SIZE_T size, PCWSTR path) {
    if (path != nullptr) {
        const SIZE_T length = base::bounded_wide_length(path, CCH_MAX);
        const bool drive_absolute = is_drive(path, length) && length > 2 && path[2] == u'\\';
        if (length >= 257 && !drive_absolute) return E_FILENAME_TOO_LONG;
    }
    return PathCchCanonicalizeEx(dst, size, path, 0);
}
