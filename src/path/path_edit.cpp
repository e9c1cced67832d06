// Edits of the older path family, in place in buffers of at most 260 units:
// the last element, roots, backslashes, quotes, blanks and the file name alone.
#include "path/path.h"
#include "path/path_string_internal.h"

using namespace velmora::path;

namespace {

// The "\" at `at` belongs to the root: "X:\", a leading "\", "\\?\X:\", the
// volume form, or the second of a UNC server's two backslashes.
bool backslash_of_root(PCWSTR p, SIZE_T length, SIZE_T at) {
    if (at == 0) return true;
    if (at == 1) return p[0] == u'\\';
    const path_root root = scan_root(p, length);
    if (root.form == root_form::drive || root.form == root_form::verbatim_drive || root.form == root_form::volume)
        return at == root.end;
    return false;
}

}  // namespace

VELMORA_API BOOL WINAPI PathRemoveFileSpecW(PWSTR path) {
    if (path == nullptr) return FALSE;
    const SIZE_T length = old_length(path);
    SIZE_T cut = length;
    while (cut > 0 && path[cut - 1] != u'\\') --cut;
    if (cut > 0 && !backslash_of_root(path, length, cut - 1)) --cut;
    if (cut == length) return FALSE;
    path[cut] = 0;
    return TRUE;
}

VELMORA_API BOOL WINAPI PathStripToRootW(PWSTR path) {
    const HRESULT result = PathCchStripToRoot(path, CCH_MAX);
    return result == S_OK || result == S_FALSE;
}

// A 259-unit path has no room for the "\": it is refused rather than written
// past the caller's 260 units.
VELMORA_API PWSTR WINAPI PathAddBackslashW(PWSTR path) {
    if (path == nullptr) return nullptr;
    SIZE_T length = old_length(path, OLD_MAX_PATH);
    if (length >= OLD_MAX_PATH) return nullptr;
    if (length == 0 || path[length - 1] == u'\\') return path + length;
    if (length + 1 >= OLD_MAX_PATH) return nullptr;
    path[length++] = u'\\';
    path[length] = 0;
    return path + length;
}

VELMORA_API PWSTR WINAPI PathRemoveBackslashW(PWSTR path) {
    if (path == nullptr) return nullptr;
    const SIZE_T length = old_length(path);
    if (length == 0) return path;
    if (path[length - 1] == u'\\' && !PathCchIsRoot(path)) path[length - 1] = 0;
    return path + length - 1;
}

VELMORA_API BOOL WINAPI PathQuoteSpacesW(PWSTR path) {
    if (path == nullptr) return FALSE;
    const SIZE_T length = old_length(path, OLD_MAX_PATH);
    bool space = false;
    for (SIZE_T i = 0; i < length; ++i) space = space || path[i] == u' ';
    if (!space || length + 3 > OLD_MAX_PATH - 1) return FALSE;
    path[length + 1] = u'"';
    path[length + 2] = 0;
    for (SIZE_T i = length; i > 0; --i) path[i] = path[i - 1];
    path[0] = u'"';
    return TRUE;
}

VELMORA_API BOOL WINAPI PathUnquoteSpacesW(PWSTR path) {
    if (path == nullptr) return FALSE;
    const SIZE_T length = old_length(path);
    if (length < 2 || path[0] != u'"' || path[length - 1] != u'"') return FALSE;
    for (SIZE_T i = 0; i + 2 < length; ++i) path[i] = path[i + 1];
    path[length - 2] = 0;
    return TRUE;
}

VELMORA_API void WINAPI PathRemoveBlanksW(PWSTR path) {
    if (path == nullptr) return;
    const SIZE_T length = old_length(path);
    SIZE_T begin = 0;
    while (begin < length && path[begin] == u' ') ++begin;
    SIZE_T end = length;
    while (end > begin && path[end - 1] == u' ') --end;
    for (SIZE_T i = begin; i < end; ++i) path[i - begin] = path[i];
    path[end - begin] = 0;
}

VELMORA_API void WINAPI PathStripPathW(PWSTR path) {
    if (path == nullptr) return;
    PCWSTR name = PathFindFileNameW(path);
    SIZE_T i = 0;
    if (name == path) return;
    for (; name[i] != 0; ++i) path[i] = name[i];
    path[i] = 0;
}
