// GetFullPathNameW and GetFullPathNameA: classification, prefix choice and
// normalisation of DOS path names; the conversion every operation on a name makes.
#include <cstring>

#include "base/heap_block.h"
#include "base/wide_length.h"
#include "frame/ansi.h"
#include "frame/buffer.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "path/path.h"
#include "path/path_internal.h"

namespace velmora::path {
namespace {

constexpr bool invalid_in_server_or_share(WCHAR c) {
    return c < 0x20 || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' || c == u'?' || c == u'|';
}

// Checks the server and share of a UNC form starting at `at`; on success gives
// the prefix end: after the share and the separator that follows it.
bool validate_server_and_share(const WCHAR* name, SIZE_T length, SIZE_T at, SIZE_T* prefix) {
    auto run_ok = [&](SIZE_T begin, SIZE_T end) {
        if (begin == end) return false;
        if (name[end - 1] == u' ' || name[end - 1] == u'.') return false;
        for (SIZE_T i = begin; i < end; ++i) {
            if (invalid_in_server_or_share(name[i])) return false;
        }
        return true;
    };
    SIZE_T end = at;
    while (end < length && !is_separator(name[end])) ++end;
    if (!run_ok(at, end) || end == length) return false;
    SIZE_T share = end + 1;
    end = share;
    while (end < length && !is_separator(name[end])) ++end;
    if (!run_ok(share, end)) return false;
    *prefix = end < length ? end + 1 : end;
    return true;
}

// Components of a verbatim form from `at`, separated by '\': none holds '/' or
// is ".."; with dot_refused none is "." or ends with ' ' or '.'.
bool verbatim_components_ok(const WCHAR* name, SIZE_T length, SIZE_T at, bool dot_refused) {
    SIZE_T begin = at;
    while (begin <= length) {
        SIZE_T end = begin;
        while (end < length && name[end] != u'\\') {
            if (name[end] == u'/') return false;
            ++end;
        }
        const SIZE_T n = end - begin;
        if (n == 2 && name[begin] == u'.' && name[begin + 1] == u'.') return false;
        if (dot_refused && n > 0) {
            if (n == 1 && name[begin] == u'.') return false;
            if (name[end - 1] == u' ' || name[end - 1] == u'.') return false;
        }
        begin = end + 1;
    }
    return true;
}

// Removes "." and ".." components and the dots that end a component, from
// `prefix` on, in one pass; `path` has no doubled separator after the prefix.
// Returns the new length.
SIZE_T collapse_components(WCHAR* path, SIZE_T length, SIZE_T prefix) {
    SIZE_T read = prefix;
    SIZE_T write = prefix;
    // Start of the component written last before `write`, or prefix.
    auto previous_start = [&]() {
        SIZE_T p = write - 1;  // path[write - 1] is the separator after it
        while (p > prefix && path[p - 1] != u'\\') --p;
        return p;
    };
    while (read < length) {
        SIZE_T end = read;
        while (end < length && path[end] != u'\\') ++end;
        const SIZE_T n = end - read;
        const bool last = end == length;
        if (n == 1 && path[read] == u'.') {
            if (last) {
                if (write > prefix && path[write - 1] == u'\\') --write;
                return write;
            }
            read = end + 1;
            continue;
        }
        // "..." before a separator would lose its last dot below and read as a
        // climb that no rule made: it goes, as it does at the end of the name.
        if (!last && n == 3 && path[read] == u'.' && path[read + 1] == u'.' && path[read + 2] == u'.') {
            read = end + 1;
            continue;
        }
        if (n == 2 && path[read] == u'.' && path[read + 1] == u'.') {
            if (last) {
                if (write == prefix) return prefix;
                SIZE_T p = previous_start();
                return p > prefix && path[p - 1] == u'\\' ? p - 1 : p;
            }
            if (write > prefix) write = previous_start();
            read = end + 1;
            continue;
        }
        SIZE_T copy = n;
        if (!last && path[end - 1] == u'.') --copy;
        if (write != read) std::memmove(path + write, path + read, copy * sizeof(WCHAR));
        write += copy;
        if (!last) path[write++] = u'\\';
        read = end + 1;
    }
    return write;
}

// Normalises the assembled output in place and returns its length.
SIZE_T normalize(WCHAR* out, SIZE_T length, SIZE_T prefix) {
    for (SIZE_T i = 0; i < prefix; ++i) {
        if (out[i] == u'/') out[i] = u'\\';
    }
    // '/' becomes '\'; from the prefix on, a separator after a separator goes.
    SIZE_T write = prefix;
    for (SIZE_T read = prefix; read < length; ++read) {
        const WCHAR c = out[read] == u'/' ? u'\\' : out[read];
        if (c == u'\\' && write > 0 && out[write - 1] == u'\\') continue;
        out[write++] = c;
    }
    length = collapse_components(out, write, prefix);
    while (length > prefix && (out[length - 1] == u'.' || out[length - 1] == u' ')) --length;
    return length;
}

bool is_device_base(const WCHAR* base, SIZE_T n) {
    if (n == 3) {
        return equal_ignoring_case(base, 3, u"con") || equal_ignoring_case(base, 3, u"aux") ||
               equal_ignoring_case(base, 3, u"nul") || equal_ignoring_case(base, 3, u"prn");
    }
    if (n == 4) {
        const WCHAR d = base[3];
        const bool digit = (d >= u'1' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
        return digit && (equal_ignoring_case(base, 3, u"com") || equal_ignoring_case(base, 3, u"lpt"));
    }
    if (n == 6) return equal_ignoring_case(base, 6, u"conin$");
    if (n == 7) return equal_ignoring_case(base, 7, u"conout$");
    return false;
}

// The assembled output before normalisation: its length and the length of the
// prefix that "." and ".." never climb above.
struct assembled {
    SIZE_T length;
    SIZE_T prefix;
};

// Appends `n` units of `text` to `out` at *at.
inline void put(WCHAR* out, SIZE_T* at, const WCHAR* text, SIZE_T n) {
    std::memcpy(out + *at, text, n * sizeof(WCHAR));
    *at += n;
}

// Relative, rooted and drive-relative names: the current directory (or the
// drive's "=X:" directory) under the process lock. Returns 0 or the error.
DWORD assemble_from_current_directory(const WCHAR* name, SIZE_T length, path_type type, WCHAR* out,
                                      assembled* result) {
    process_lock lock;
    if (!lock.entered) return ERROR_NOT_SUPPORTED;
    const UNICODE_STRING& cd = lock.current_directory();
    if (!current_directory_usable(cd)) return ERROR_NOT_SUPPORTED;
    const SIZE_T cd_length = cd.Length / sizeof(WCHAR);
    const WCHAR* dir = cd.Buffer;
    if (cd_length < 3 || !is_letter(dir[0]) || dir[1] != u':' || dir[2] != u'\\') return ERROR_NOT_SUPPORTED;

    SIZE_T at = 0;
    if (type == path_type::relative) {
        put(out, &at, dir, cd_length);
        if (dir[cd_length - 1] != u'\\') out[at++] = u'\\';
        put(out, &at, name, length);
    } else if (type == path_type::rooted) {
        out[at++] = dir[0];
        out[at++] = u':';
        put(out, &at, name, length);
    } else if (ascii_upper(name[0]) == ascii_upper(dir[0])) {
        put(out, &at, dir, cd_length);
        if (dir[cd_length - 1] != u'\\') out[at++] = u'\\';
        put(out, &at, name + 2, length - 2);
    } else {
        const WCHAR variable[4] = {u'=', name[0], u':', 0};
        WCHAR value[PATH_BUFFER_UNITS];
        frame::set_last_error(ERROR_SUCCESS);
        const DWORD n = kernel32::GetEnvironmentVariableW(variable, value, PATH_BUFFER_UNITS);
        if (n == 0) {
            if (frame::last_error() != ERROR_ENVVAR_NOT_FOUND) return ERROR_NOT_SUPPORTED;
            out[at++] = name[0];
            out[at++] = u':';
            out[at++] = u'\\';
        } else {
            if (n > 259 || n < 3 || ascii_upper(value[0]) != ascii_upper(name[0]) || value[1] != u':' ||
                value[2] != u'\\') {
                return ERROR_NOT_SUPPORTED;
            }
            for (DWORD i = 3; i < n; ++i) {
                if (value[i] == u'/' || value[i] == u':' || value[i] < 0x20) return ERROR_NOT_SUPPORTED;
            }
            put(out, &at, value, n);
            if (value[n - 1] != u'\\') out[at++] = u'\\';
        }
        put(out, &at, name + 2, length - 2);
    }
    result->length = at;
    result->prefix = 3;
    return ERROR_SUCCESS;
}

// Refuses the forms that are not supported and assembles the text to normalise:
// the prefix (from the name or the current directory) and what follows it.
DWORD assemble(const WCHAR* name, SIZE_T length, WCHAR* out, assembled* result) {
    if (length >= 4 && name[0] == u'\\' && name[1] == u'?' && name[2] == u'?' && name[3] == u'\\') {
        return ERROR_NOT_SUPPORTED;
    }
    const path_type type = classify(name);
    SIZE_T prefix = 0;
    if (type == path_type::local_device || type == path_type::root_local_device) {
        // The three supported device-namespace forms; '/' counts as '\' in their
        // leading units as it does in the classification.
        if (length >= 9 && is_separator(name[8]) && equal_ignoring_case(name + 4, 4, u"pipe")) {
            prefix = 9;
        } else if (name[2] == u'?' && length >= 7 && is_letter(name[4]) && name[5] == u':' &&
                   is_separator(name[6])) {
            if (!verbatim_components_ok(name, length, 7, false)) return ERROR_NOT_SUPPORTED;
            prefix = 7;
        } else if (name[2] == u'?' && length >= 9 && is_separator(name[7]) &&
                   equal_ignoring_case(name + 4, 3, u"UNC")) {
            if (!validate_server_and_share(name, length, 8, &prefix)) return ERROR_NOT_SUPPORTED;
            if (!verbatim_components_ok(name, length, 8, true)) return ERROR_NOT_SUPPORTED;
        } else {
            return ERROR_NOT_SUPPORTED;
        }
    } else {
        if (type != path_type::unc_absolute && last_component_is_device(name, length)) return ERROR_NOT_SUPPORTED;
        if (type == path_type::unc_absolute && !validate_server_and_share(name, length, 2, &prefix)) {
            return ERROR_NOT_SUPPORTED;
        }
        if ((type == path_type::drive_absolute || type == path_type::drive_relative) && !is_letter(name[0])) {
            return ERROR_INVALID_NAME;
        }
        if (type == path_type::drive_absolute) prefix = 3;
        if (type == path_type::relative || type == path_type::rooted || type == path_type::drive_relative) {
            return assemble_from_current_directory(name, length, type, out, result);
        }
    }
    std::memcpy(out, name, length * sizeof(WCHAR));
    result->length = length;
    result->prefix = prefix;
    return ERROR_SUCCESS;
}

}  // namespace

bool last_component_is_device(const WCHAR* name, SIZE_T length) {
    const SIZE_T first = length >= 2 && name[1] == u':' ? 2 : 0;
    SIZE_T start = length;
    while (start > first && !is_separator(name[start - 1])) --start;
    SIZE_T end = start;
    while (end < length && name[end] != u'.' && name[end] != u':') ++end;
    while (end > start && name[end - 1] == u' ') --end;
    return is_device_base(name + start, end - start);
}

DWORD full_path_name(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part, DWORD* error) {
    const DWORD saved = frame::last_error();
    frame::set_last_error(ERROR_SUCCESS);
    const DWORD answer = GetFullPathNameW(name, size, buffer, file_part);
    *error = answer == 0 ? frame::last_error() : ERROR_SUCCESS;
    frame::set_last_error(saved);
    return answer;
}

DWORD convert_name(LPCWSTR name, WCHAR (&full)[PATH_BUFFER_UNITS]) {
    DWORD error;
    const DWORD length = full_path_name(name, PATH_BUFFER_UNITS, full, nullptr, &error);
    if (length == 0) return frame::fail_with(error != ERROR_SUCCESS ? error : ERROR_PATH_NOT_FOUND);
    if (length >= PATH_BUFFER_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    return length;
}

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
    if (name == nullptr || name[0] == 0) return 0;
    if (file_part != nullptr) *file_part = nullptr;
    const DWORD entry_error = frame::last_error();
    const SIZE_T length = base::bounded_wide_length(name, MAX_FULL_PATH + 1);
    if (length > MAX_FULL_PATH) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    SIZE_T spaces = 0;
    while (spaces < length && name[spaces] == u' ') ++spaces;
    if (spaces == length) return 0;
    if (!frame::check_buffer(buffer, size)) return 0;

    // The name and four zero units, then room for a 260-unit prefix and the name.
    base::heap_block work(4 * length + 532);
    if (work.data == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    WCHAR* copy = work.as<WCHAR>();
    std::memcpy(copy, name, length * sizeof(WCHAR));
    std::memset(copy + length, 0, 4 * sizeof(WCHAR));
    WCHAR* out = copy + length + 4;

    assembled text{};
    const DWORD error = assemble(copy, length, out, &text);
    if (error != ERROR_SUCCESS) return frame::fail_with(error);
    const SIZE_T full = normalize(out, text.length, text.prefix);

    frame::set_last_error(entry_error);
    if (full > MAX_FULL_PATH) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    const DWORD l = static_cast<DWORD>(full);
    if (size <= l) return l + 1;
    std::memcpy(buffer, out, full * sizeof(WCHAR));
    buffer[full] = 0;
    if (file_part != nullptr && l >= 3 && !is_separator(out[l - 1])) {
        for (SIZE_T i = l; i-- > 2;) {
            if (out[i] == u'\\') {
                *file_part = buffer + i + 1;
                break;
            }
        }
    }
    return l;
}

VELMORA_API DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
    frame::heap_wide_string wide_name;
    if (!wide_name.convert(name)) return 0;
    // Room for a 260-unit answer and its terminator.
    WCHAR wide[frame::WIDE_RESULT_UNITS + 1];
    WCHAR* wide_part = nullptr;
    const DWORD n = GetFullPathNameW(wide_name.get(), frame::WIDE_RESULT_UNITS, wide, &wide_part);
    wide_name.release();
    const DWORD answer = frame::ansi_result(n, frame::WIDE_RESULT_UNITS + 1, wide, buffer, size);
    if (n == 0 || n > frame::WIDE_RESULT_UNITS || buffer == nullptr || answer == 0 || answer >= size) return answer;
    if (file_part != nullptr) {
        *file_part = nullptr;
        if (wide_part != nullptr) {
            const int bytes = wide_part == wide ? 0
                                                : WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(wide_part - wide),
                                                                      nullptr, 0, nullptr, nullptr);
            *file_part = buffer + bytes;
        }
    }
    return answer;
}
