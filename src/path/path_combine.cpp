// PathCombineW and PathAppendW: the older family's combination, built in a
// 260-unit work buffer and canonicalized by its own rules, which keep "X:\",
// a leading "\" and a UNC server and share.
#include "path/path.h"
#include "path/path_string_internal.h"

using namespace velmora::path;

namespace {

bool begins_unc(PCWSTR p) { return p[0] == u'\\' && p[1] == u'\\'; }

// The joined text in `work`; false when it would reach 260 units.
bool join_work(PCWSTR dir, PCWSTR file, WCHAR (&work)[OLD_MAX_PATH]) {
    const SIZE_T file_length = file != nullptr ? old_length(file, OLD_MAX_PATH) : 0;
    const SIZE_T dir_length = dir != nullptr ? old_length(dir, OLD_MAX_PATH) : 0;
    const bool file_alone = dir_length == 0 || (file != nullptr && (begins_unc(file) || is_drive(file, file_length)));
    SIZE_T length = 0;
    SIZE_T from = 0;
    if (!file_alone) {
        if (dir_length >= OLD_MAX_PATH) return false;
        for (; length < dir_length; ++length) work[length] = dir[length];
        if (file != nullptr && file[0] == u'\\') {
            SIZE_T cut = 0;
            length = strip_to_root_offset(work, length, &cut) ? cut : 0;
            from = 1;
        }
        if (file != nullptr && length != 0 && work[length - 1] != u'\\') work[length++] = u'\\';
    }
    if (length + file_length - from >= OLD_MAX_PATH) return false;
    for (SIZE_T i = from; i < file_length; ++i) work[length++] = file[i];
    work[length] = 0;
    return true;
}

// The part of the text no ".." removes: "X:\", "X:", "\", or a UNC server and share.
SIZE_T protected_root(const WCHAR* p, SIZE_T length) {
    if (begins_unc(p)) {
        SIZE_T at = skip_server_and_share(p, length, 2);
        if (at > 2 && p[at - 1] == u'\\') --at;
        return at;
    }
    if (is_drive(p, length)) return length > 2 && p[2] == u'\\' ? 3 : 2;
    return p[0] == u'\\' ? 1 : 0;
}

void canonicalize(const WCHAR* text, SIZE_T length, PWSTR dst) {
    const SIZE_T root = protected_root(text, length);
    SIZE_T n = 0;
    for (; n < root; ++n) dst[n] = text[n];
    SIZE_T at = root;
    auto ends_here = [&](SIZE_T i) { return i >= length || text[i] == u'\\'; };
    while (at < length) {
        const bool component_start = n == 0 || dst[n - 1] == u'\\' || dst[n - 1] == u':';
        if (component_start && text[at] == u'.' && at + 1 < length && text[at + 1] == u'\\') {
            at += 2;
        } else if (text[at] == u'.' && at + 1 < length && text[at + 1] == u'.' && ends_here(at + 2) && n > 0 &&
                   dst[n - 1] == u'\\') {
            // A root without its own "\\" ("\\\\srv\\sh", "X:") keeps the one after it.
            const SIZE_T floor = root > 0 && dst[root - 1] != u'\\' && n > root ? root + 1 : root;
            if (n > floor) {
                SIZE_T start = n - 1;
                while (start > floor && dst[start - 1] != u'\\') --start;
                n = start;
            }
            at += at + 2 < length ? 3 : 2;
            if (at >= length && n > floor && dst[n - 1] == u'\\') --n;
        } else {
            dst[n++] = text[at++];
        }
    }
    if (n == 0) dst[n++] = u'\\';
    if (n == 2 && is_drive(dst, n)) dst[n++] = u'\\';
    dst[n] = 0;
}

}  // namespace

VELMORA_API PWSTR WINAPI PathCombineW(PWSTR dst, PCWSTR dir, PCWSTR file) {
    if (dst == nullptr) return nullptr;
    WCHAR work[OLD_MAX_PATH];
    if ((dir == nullptr && file == nullptr) || !join_work(dir, file, work)) {
        dst[0] = 0;
        return nullptr;
    }
    canonicalize(work, old_length(work, OLD_MAX_PATH), dst);
    return dst;
}

VELMORA_API BOOL WINAPI PathAppendW(PWSTR path, PCWSTR more) {
    if (path == nullptr || more == nullptr) return FALSE;
    if (!begins_unc(more)) {
        while (*more == u'\\') ++more;
    }
    return PathCombineW(path, path, more) != nullptr;
}
