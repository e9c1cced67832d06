// The native layer's DOS path rules: full paths, the device-name test and the
// DOS-to-NT conversion (dos_path.h).
#include "platform/native/dos_path.h"

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "path/dos_path_rules.h"
#include "platform/host/drives.h"

namespace velmora::platform {
namespace {

using path::ascii_upper;
using path::is_letter;
using path::is_separator;
using path::MAX_FULL_PATH;
using path::path_type;

constexpr DWORD VARIABLE_UNITS = 260;  // the "=X:" value is read into this many units

// Lengths are counted, so neither side needs a terminator. A difference in length alone makes the
// comparison nonzero, which lets callers use this as whole-string equality.
bool same_without_case(const char16_t* a, size_t a_length, std::u16string_view b) {
    return RtlCompareUnicodeStrings(a, a_length, b.data(), b.size(), TRUE) == 0;
}

// Units before the terminator, counting no further than `limit`.
size_t length_of(const char16_t* s, size_t limit) {
    // Callers pass MAX_FULL_PATH + 1 as the limit: a result above MAX_FULL_PATH then means "too
    // long" without reading the rest of an oversized name.
    size_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

// Keeps the thread's last error across the conversion, which reads variables.
struct kept_last_error {
    // start_directory overwrites the last error to read a drive variable. nt_path_of reports
    // through its status alone, so the destructor puts the old value back on every return.
    DWORD saved = NtCurrentTeb()->LastErrorValue;
    ~kept_last_error() { NtCurrentTeb()->LastErrorValue = saved; }
};

// Server and share of a UNC form from `at`: each non-empty, not ending in ' '
// or '.', free of control characters and "*:<>?|; the prefix ends after the
// share and its separator.
bool server_and_share(const std::u16string& name, size_t at, size_t* prefix) {
    // The empty check comes first because name[end - 1] would otherwise read the unit before the
    // run.
    auto run_ok = [&](size_t begin, size_t end) {
        if (begin == end || name[end - 1] == u' ' || name[end - 1] == u'.') return false;
        for (size_t i = begin; i < end; ++i) {
            const char16_t c = name[i];
            if (c < 0x20 || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' || c == u'?' || c == u'|') {
                return false;
            }
        }
        return true;
    };
    size_t end = at;
    while (end < name.size() && !is_separator(name[end])) ++end;
    // A server with nothing after it is refused, since the share must follow a separator.
    if (!run_ok(at, end) || end == name.size()) return false;
    const size_t share = end + 1;
    end = share;
    while (end < name.size() && !is_separator(name[end])) ++end;
    // For "\\srv\share\a" the share ends at 11 and the prefix is 12. For "\\srv\share" the prefix
    // is 11, the whole name, so normalize has nothing to shorten.
    if (!run_ok(share, end)) return false;
    *prefix = end < name.size() ? end + 1 : end;
    return true;
}

// Components of a verbatim name from `at`, split at '\': none holds '/' or is
// ".."; with `dot_refused` none is "." or ends in ' ' or '.'.
bool verbatim_components(const std::u16string& name, size_t at, bool dot_refused) {
    // The bound is <= so that the empty component after a trailing '\' is visited too; it passes
    // with n == 0. The last pass sets begin to size + 1, which ends the loop.
    for (size_t begin = at; begin <= name.size();) {
        size_t end = begin;
        while (end < name.size() && name[end] != u'\\') {
            // normalize turns every '/' into '\', which would split a verbatim component in two.
            if (name[end] == u'/') return false;
            ++end;
        }
        const size_t n = end - begin;
        if (n == 2 && name[begin] == u'.' && name[begin + 1] == u'.') return false;
        if (dot_refused && n > 0 &&
            ((n == 1 && name[begin] == u'.') || name[end - 1] == u' ' || name[end - 1] == u'.')) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// The device test of the full path: the base of the last component (up to
// '.' or ':', trailing spaces dropped) is CON, AUX, NUL, PRN, COM or LPT and a
// digit 1-9 or a superscript one to three, CONIN$ or CONOUT$.
bool ends_in_device(const std::u16string& name) {
    // Starting after the drive colon lets "C:nul" yield the base "nul". A later ':' ends the base
    // just as '.' does, so "C:\dir\nul.txt" is a device as well.
    const size_t first = name.size() >= 2 && name[1] == u':' ? 2 : 0;
    size_t start = name.size();
    while (start > first && !is_separator(name[start - 1])) --start;
    size_t end = start;
    while (end < name.size() && name[end] != u'.' && name[end] != u':') ++end;
    while (end > start && name[end - 1] == u' ') --end;
    const char16_t* base = name.data() + start;
    switch (end - start) {
    case 3:
        return same_without_case(base, 3, u"con") || same_without_case(base, 3, u"aux") ||
               same_without_case(base, 3, u"nul") || same_without_case(base, 3, u"prn");
    case 4: {
        const char16_t d = base[3];
        // "com0" fails here, and "com10" never arrives because its base has five units.
        const bool digit = (d >= u'1' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
        return digit && (same_without_case(base, 3, u"com") || same_without_case(base, 3, u"lpt"));
    }
    case 6: return same_without_case(base, 6, u"conin$");
    case 7: return same_without_case(base, 7, u"conout$");
    default: return false;
    }
}

// The directory a relative, rooted or drive-relative name starts from, read
// under the process lock: the current directory, or the "=X:" variable of
// another drive. 0 or 50.
DWORD start_directory(const std::u16string& name, path_type form, std::u16string& out) {
    PEB* peb = NtCurrentPeb();
    if (peb == nullptr || peb->ProcessParameters == nullptr || peb->FastPebLock == nullptr) {
        return ERROR_NOT_SUPPORTED;
    }
    if (RtlEnterCriticalSection(peb->FastPebLock) != STATUS_SUCCESS) return ERROR_NOT_SUPPORTED;
    // Declared only after the lock was taken, so each return below releases it exactly once. The
    // directory is copied and `out` built while it is held.
    struct peb_unlock {
        PEB* peb;
        ~peb_unlock() { RtlLeaveCriticalSection(peb->FastPebLock); }
    } unlock{peb};
    const UNICODE_STRING& cd = peb->ProcessParameters->CurrentDirectory.DosPath;
    // Lengths are in bytes: an odd count is not whole units, and a MaximumLength of at most 520
    // bytes caps the buffer at 260 units.
    if (cd.Buffer == nullptr || (cd.Length & 1) != 0 || cd.Length >= cd.MaximumLength || cd.MaximumLength >= 521) {
        return ERROR_NOT_SUPPORTED;
    }
    const std::u16string dir(cd.Buffer, cd.Length / 2);
    // Only a current directory of the form "X:\..." is accepted. The branches below rely on dir[0]
    // being a drive letter, and full_dos_path on the three-unit prefix.
    if (dir.size() < 3 || !is_letter(dir[0]) || dir[1] != u':' || dir[2] != u'\\') return ERROR_NOT_SUPPORTED;
    // A root such as "C:\" already ends in its separator, while "C:\work" needs one before the
    // name is appended.
    const auto with_separator = [](std::u16string d) {
        if (d.back() != u'\\') d.push_back(u'\\');
        return d;
    };
    if (form == path_type::relative) {
        out = with_separator(dir) + name;
    } else if (form == path_type::rooted) {
        // Only the drive is taken from the current directory: with "D:\work", the name "\x" gives
        // "D:\x".
        out = std::u16string{dir[0], u':'} + name;
    } else if (ascii_upper(name[0]) == ascii_upper(dir[0])) {
        // The name's own "X:" is skipped: with "D:\work", the name "d:x" gives "D:\work\x".
        out = with_separator(dir) + name.substr(2);
    } else {
        const char16_t variable[4] = {u'=', name[0], u':', 0};
        char16_t value[VARIABLE_UNITS];
        // A count of 0 does not say why nothing was read. Clearing the error first keeps an old
        // ERROR_ENVVAR_NOT_FOUND from passing as the answer to this call.
        NtCurrentTeb()->LastErrorValue = ERROR_SUCCESS;
        const DWORD n = kernel32::GetEnvironmentVariableW(variable, value, VARIABLE_UNITS);
        if (n == 0) {
            if (NtCurrentTeb()->LastErrorValue != ERROR_ENVVAR_NOT_FOUND) return ERROR_NOT_SUPPORTED;
            // A drive without a variable starts at its root, so "E:x" becomes "E:\x".
            out = std::u16string{name[0], u':', u'\\'};
        } else {
            // At most 259 units fit beside the terminator, so a larger count means `value` was not
            // filled. The length tests come before value[2] is read.
            if (n > 259 || n < 3 || ascii_upper(value[0]) != ascii_upper(name[0]) || value[1] != u':' ||
                value[2] != u'\\') {
                return ERROR_NOT_SUPPORTED;
            }
            for (DWORD i = 3; i < n; ++i) {
                if (value[i] == u'/' || value[i] == u':' || value[i] < 0x20) return ERROR_NOT_SUPPORTED;
            }
            out = with_separator(std::u16string(value, n));
        }
        out += name.substr(2);
    }
    return ERROR_SUCCESS;
}

// Drops ".", ".." (never above `prefix`) and the dot ending a component, from
// `prefix` on; `path` holds no doubled separator there.
void drop_dot_components(std::u16string& path, size_t prefix) {
    std::u16string out = path.substr(0, prefix);
    size_t read = prefix;
    // Where the last component written starts (prefix when there is none).
    auto last_start = [&] {
        // With prefix 3 and out "C:\a\b\" this returns 5, the index of 'b'. It needs out to be
        // longer than the prefix and to end in a separator, which the callers below ensure.
        size_t p = out.size() - 1;  // out.back() is the separator after it
        while (p > prefix && out[p - 1] != u'\\') --p;
        return p;
    };
    while (read < path.size()) {
        size_t end = path.find(u'\\', read);
        const bool last = end == std::u16string::npos;
        if (last) end = path.size();
        const std::u16string_view component(path.data() + read, end - read);
        if (component == u".") {
            if (last) {
                // The separator before a final "." goes with it: "C:\a\." gives "C:\a", while
                // "C:\." keeps its root.
                if (out.size() > prefix && out.back() == u'\\') out.pop_back();
                break;
            }
        } else if (component == u"..") {
            if (last) {
                if (out.size() > prefix) {
                    const size_t p = last_start();
                    // A final ".." also removes the separator left at the end: "C:\a\b\.." gives
                    // "C:\a". At the prefix nothing more is cut, so "C:\a\.." gives "C:\".
                    out.resize(p > prefix && out[p - 1] == u'\\' ? p - 1 : p);
                }
                break;
            }
            if (out.size() > prefix) out.resize(last_start());
        } else {
            size_t copy = component.size();
            // Just one dot is dropped, so "a..\b" becomes "a.\b". The last component is left alone
            // here because normalize strips all its trailing dots and spaces.
            if (!last && copy > 0 && component.back() == u'.') --copy;
            out.append(component.substr(0, copy));
            if (!last) out.push_back(u'\\');
        }
        read = end + 1;
    }
    path = std::move(out);
}

// Order matters: separators are unified and doubled ones removed before drop_dot_components, which
// depends on both. Nothing before `prefix` is removed, so the index stays valid in `out` and the
// leading "\\" of a UNC name survives.
void normalize(std::u16string& path, size_t prefix) {
    std::u16string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i] == u'/' ? u'\\' : path[i];
        if (i >= prefix && c == u'\\' && !out.empty() && out.back() == u'\\') continue;
        out.push_back(c);
    }
    drop_dot_components(out, prefix);
    while (out.size() > prefix && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    path = std::move(out);
}

// Whether `directory` (a DOS name) is an existing directory.
bool is_directory(const std::u16string& directory) {
    // A name that cannot be made full, or whose full form has 260 units or more, counts as no
    // directory.
    std::u16string full;
    if (full_dos_path(directory.c_str(), full) != ERROR_SUCCESS || full.size() >= 260) return false;
    const DWORD answer = host::query_attributes(full.c_str());
    return (answer & 0x80000000u) == 0 && (answer & 0x10) != 0;
}

}  // namespace

// `out` receives the raw name before the form is checked, so its content means something only when
// the result is ERROR_SUCCESS.
DWORD full_dos_path(const char16_t* name, std::u16string& out) {
    if (name == nullptr || name[0] == 0) return ERROR_PATH_NOT_FOUND;
    const size_t length = length_of(name, MAX_FULL_PATH + 1);
    if (length > MAX_FULL_PATH) return ERROR_FILENAME_EXCED_RANGE;
    const std::u16string text(name, length);
    if (text.find_first_not_of(u' ') == std::u16string::npos) return ERROR_PATH_NOT_FOUND;
    if (length >= 4 && text.compare(0, 4, u"\\??\\") == 0) return ERROR_NOT_SUPPORTED;

    const path_type form = path::classify(name);
    size_t prefix = 0;
    out = text;
    if (form == path_type::local_device || form == path_type::root_local_device) {
        if (length >= 9 && is_separator(text[8]) && same_without_case(name + 4, 4, u"pipe")) {
            // "\\.\pipe\" is nine units, so dot components after it can never climb out of the
            // pipe namespace.
            prefix = 9;
        } else if (text[2] == u'?' && length >= 7 && is_letter(text[4]) && text[5] == u':' && is_separator(text[6])) {
            if (!verbatim_components(text, 7, false)) return ERROR_NOT_SUPPORTED;
            prefix = 7;
        } else if (text[2] == u'?' && length >= 9 && is_separator(text[7]) && same_without_case(name + 4, 3, u"UNC")) {
            if (!server_and_share(text, 8, &prefix) || !verbatim_components(text, 8, true)) return ERROR_NOT_SUPPORTED;
        } else {
            return ERROR_NOT_SUPPORTED;
        }
    } else if (form == path_type::unc_absolute) {
        if (!server_and_share(text, 2, &prefix)) return ERROR_NOT_SUPPORTED;
    } else {
        if (ends_in_device(text)) return ERROR_NOT_SUPPORTED;
        if ((form == path_type::drive_absolute || form == path_type::drive_relative) && !is_letter(text[0])) {
            return ERROR_INVALID_NAME;
        }
        // "X:\" is the prefix for all remaining forms, because start_directory builds a name that
        // begins with a drive, a colon and a separator.
        prefix = 3;
        if (form != path_type::drive_absolute) {
            if (DWORD error = start_directory(text, form, out)) return error;
        }
    }
    normalize(out, prefix);
    // Checked again after normalizing, since a start directory may have lengthened the name and
    // dot components may have shortened it.
    return out.size() > MAX_FULL_PATH ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

ULONG dos_device_name(const char16_t* path) {
    if (path == nullptr) return 0;
    return path::dos_device_name(path, length_of(path, static_cast<size_t>(-1)),
                                 [](const char16_t* a, size_t a_length, const char16_t* b, size_t b_length) {
                                     return same_without_case(a, a_length, std::u16string_view(b, b_length));
                                 });
}

// `nt` is assigned only on the ways out that return STATUS_SUCCESS; on failure the caller's string
// is untouched.
NTSTATUS nt_path_of(const char16_t* name, std::u16string& nt) {
    kept_last_error kept;
    if (name == nullptr || name[0] == 0) return STATUS_OBJECT_NAME_INVALID;
    const size_t length = length_of(name, MAX_FULL_PATH + 1);
    if (length > MAX_FULL_PATH) return STATUS_NAME_TOO_LONG;
    const std::u16string text(name, length);

    // Verbatim names are copied, their second and third units becoming "??".
    if ((length >= 4 && text.compare(0, 4, u"\\\\?\\") == 0) || (length > 4 && text.compare(0, 4, u"\\??\\") == 0) ||
        same_without_case(name, length, u"\\\\.\\CON")) {
        nt = text;
        nt[1] = nt[2] = u'?';
        return STATUS_SUCCESS;
    }
    if (const ULONG device = dos_device_name(name)) {
        // The high word is a byte offset and the low word a byte length. 0x00060006 means offset 3
        // and length 3, which picks "nul" out of "C:\nul".
        const size_t offset = (device >> 16) / 2;
        // A device name behind a directory is accepted only if that directory exists; the
        // directory is then left out of the result.
        if (offset != 0 && !is_directory(text.substr(0, offset))) return STATUS_OBJECT_NAME_INVALID;
        nt = u"\\??\\" + text.substr(offset, (device & 0xFFFF) / 2);
        return STATUS_SUCCESS;
    }
    std::u16string full;
    if (full_dos_path(name, full) != ERROR_SUCCESS) return STATUS_OBJECT_NAME_INVALID;
    if (full.size() * 2 + 18 > 0xFFFF) return STATUS_OBJECT_NAME_INVALID;
    switch (path::classify(full.c_str())) {
    case path_type::local_device: nt = u"\\??\\" + full.substr(4); break;
    case path_type::unc_absolute: nt = u"\\??\\UNC\\" + full.substr(2); break;
    default: nt = u"\\??\\" + full; break;
    }
    return STATUS_SUCCESS;
}

}  // namespace velmora::platform
