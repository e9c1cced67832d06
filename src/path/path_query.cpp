// Queries of the older path family: UNC and drive tests, the file name,
// extension, next component, arguments and root of a path, common prefixes and
// same-root tests. None writes; each answers FALSE, -1 or null for a null path.
#include "base/native.h"
#include "base/wide_length.h"
#include "path/path.h"
#include "path/path_string_internal.h"

using namespace velmora;
using namespace velmora::path;

namespace {

bool begins_unc(PCWSTR p) { return p[0] == u'\\' && p[1] == u'\\'; }
bool at_end_or_backslash(WCHAR c) { return c == 0 || c == u'\\'; }

}  // namespace

VELMORA_API BOOL WINAPI PathIsUNCW(PCWSTR path) { return path != nullptr && begins_unc(path); }

VELMORA_API BOOL WINAPI PathIsUNCServerW(PCWSTR path) {
    if (path == nullptr || !begins_unc(path)) return FALSE;
    for (PCWSTR p = path + 2; *p != 0; ++p) {
        if (*p == u'\\') return FALSE;
    }
    return TRUE;
}

VELMORA_API PWSTR WINAPI PathFindFileNameW(PCWSTR path) {
    if (path == nullptr) return nullptr;
    PCWSTR name = path;
    for (PCWSTR p = path; *p != 0; ++p) {
        const bool separator = *p == u'/' || *p == u':' || *p == u'\\';
        if (separator && p[1] != 0 && p[1] != u'/' && p[1] != u'\\') name = p + 1;
    }
    return const_cast<PWSTR>(name);
}

VELMORA_API PWSTR WINAPI PathFindExtensionW(PCWSTR path) {
    if (path == nullptr) return nullptr;
    SIZE_T length = 0;
    return const_cast<PWSTR>(path + scan_extension(path, CCH_MAX, &length));
}

VELMORA_API PWSTR WINAPI PathFindNextComponentW(PCWSTR path) {
    if (path == nullptr || path[0] == 0) return nullptr;
    PCWSTR p = path;
    while (*p != 0 && *p != u'\\') ++p;
    if (*p == 0) return const_cast<PWSTR>(p);
    ++p;
    if (*p == u'\\') ++p;
    return const_cast<PWSTR>(p);
}

VELMORA_API int WINAPI PathGetDriveNumberW(PCWSTR path) {
    if (path == nullptr) return -1;
    const SIZE_T length = base::bounded_wide_length(path, 6);
    const SIZE_T at = length >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\' ? 4 : 0;
    if (!is_drive(path + at, length - at)) return -1;
    return ascii_upper(path[at]) - u'A';
}

VELMORA_API BOOL WINAPI PathIsFileSpecW(PCWSTR path) {
    if (path == nullptr) return FALSE;
    for (PCWSTR p = path; *p != 0; ++p) {
        if (*p == u':' || *p == u'\\') return FALSE;
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI PathIsRelativeW(PCWSTR path) {
    if (path == nullptr || path[0] == 0) return TRUE;
    return path[0] != u'\\' && path[1] != u':';
}

VELMORA_API PWSTR WINAPI PathGetArgsW(PCWSTR path) {
    if (path == nullptr) return nullptr;
    bool quoted = false;
    PCWSTR p = path;
    for (; *p != 0; ++p) {
        if (*p == u'"') quoted = !quoted;
        else if (*p == u' ' && !quoted) return const_cast<PWSTR>(p + 1);
    }
    return const_cast<PWSTR>(p);
}

// UNC paths past their server, share and "\"; drive paths past "X:" or "X:\".
VELMORA_API PWSTR WINAPI PathSkipRootW(PCWSTR path) {
    if (path == nullptr) return nullptr;
    const SIZE_T length = old_length(path);
    const path_root root = scan_root(path, length);
    if (root.form == root_form::backslash && !is_unc_root(path, length, root)) return nullptr;
    SIZE_T offset = 0;
    if (!skip_root_offset(path, length, &offset)) return nullptr;
    return const_cast<PWSTR>(path + offset);
}

VELMORA_API int WINAPI PathCommonPrefixW(PCWSTR a, PCWSTR b, PWSTR out) {
    if (out != nullptr) out[0] = 0;
    if (a == nullptr || b == nullptr || PathIsUNCW(a) != PathIsUNCW(b)) return 0;
    SIZE_T common = 0;
    for (SIZE_T i = 0;; ++i) {
        if (at_end_or_backslash(a[i]) && at_end_or_backslash(b[i])) common = i;
        if (a[i] == 0 || b[i] == 0 || RtlUpcaseUnicodeChar(a[i]) != RtlUpcaseUnicodeChar(b[i])) break;
    }
    PCWSTR from = a;
    if (common == 2 && (a[2] == u'\\' || b[2] == u'\\')) {
        common = 3;
        if (a[2] != u'\\') from = b;
    }
    // The out buffer holds 260 units: a longer prefix is no answer.
    if (common >= OLD_MAX_PATH) return 0;
    if (out != nullptr) {
        for (SIZE_T i = 0; i < common; ++i) out[i] = from[i];
        out[common] = 0;
    }
    return static_cast<int>(common);
}

VELMORA_API BOOL WINAPI PathIsSameRootW(PCWSTR a, PCWSTR b) {
    if (a == nullptr || b == nullptr) return FALSE;
    const SIZE_T length = old_length(a);
    if (is_drive(a, length) && length > 2 && a[2] == u'\\') return PathCommonPrefixW(a, b, nullptr) >= 2;
    if (!begins_unc(a)) return FALSE;
    SIZE_T root = skip_server_and_share(a, length, 2);
    if (root > 2 && a[root - 1] == u'\\') --root;
    return static_cast<SIZE_T>(PathCommonPrefixW(a, b, nullptr)) >= root;
}

VELMORA_API BOOL WINAPI PathIsPrefixW(PCWSTR prefix, PCWSTR path) {
    if (prefix == nullptr || path == nullptr) return FALSE;
    return static_cast<SIZE_T>(PathCommonPrefixW(prefix, path, nullptr)) == old_length(prefix);
}

VELMORA_API BOOL WINAPI PathIsRootW(PCWSTR path) { return PathCchIsRoot(path); }
