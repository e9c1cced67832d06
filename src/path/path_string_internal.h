// Helpers of the path string families: the one root-end scanner for the six
// root forms, the UNC server-and-share walk, and the bounds of the bounded family.
#pragma once

#include "base/heap_block.h"
#include "base/hresult.h"
#include "base/types.h"
#include "base/wide_length.h"
#include "path/path_internal.h"

namespace velmora::path {

// Sizes the bounded family accepts, terminator included.
inline constexpr SIZE_T CCH_MAX = 0x8000;
// Units of the older family's buffers.
inline constexpr SIZE_T OLD_MAX_PATH = 260;

inline constexpr HRESULT E_INSUFFICIENT_BUFFER = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
inline constexpr HRESULT E_FILENAME_TOO_LONG = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

enum class root_form {
    none,
    volume,          // \\?\Volume{GUID}
    verbatim_unc,    // \\?\UNC\ .
    verbatim_drive,  // \\?\X:
    backslash,       // \ or \\ .
    drive,           // X:
};

struct path_root {
    root_form form = root_form::none;
    SIZE_T end = 0;  // index of the root's last unit
};

// Reads only p[0..length): a form that needs units past the end is not matched.
path_root scan_root(const WCHAR* p, SIZE_T length);

// The UNC forms: "\\?\UNC\" and "\\" not followed by "?".
bool is_unc_root(const WCHAR* p, SIZE_T length, const path_root& root);

// From `at`, past a server name, the "\" after it, a share name and a "\"
// after that, each when present.
SIZE_T skip_server_and_share(const WCHAR* p, SIZE_T length, SIZE_T at);

// PathCchSkipRoot's answer as an offset; false where it answers an invalid argument.
bool skip_root_offset(const WCHAR* p, SIZE_T length, SIZE_T* offset);

// The offset at which PathCchStripToRoot cuts; false where the root cannot be skipped.
bool strip_to_root_offset(const WCHAR* p, SIZE_T length, SIZE_T* cut);

// Removes a verbatim prefix in place ("\\?\UNC\x" becomes "\\x", "\\?\X:" loses
// its first four units); returns the units removed.
SIZE_T strip_verbatim_prefix(WCHAR* p, SIZE_T length);

// The extension's start: the last "." with no later space or "\", else `length`.
SIZE_T extension_offset(const WCHAR* p, SIZE_T length);
// The same in one pass to the terminator, looking at no more than `limit` units;
// *length is the units before the terminator (`limit` when there is none).
SIZE_T scan_extension(const WCHAR* p, SIZE_T limit, SIZE_T* length);

// The bounded family's scan: the length when a terminator lies within `size`
// units (1 to CCH_MAX), false otherwise.
inline bool bounded_terminated(const WCHAR* p, SIZE_T size, SIZE_T* length) {
    if (p == nullptr || size == 0 || size > CCH_MAX) return false;
    *length = base::bounded_wide_length(p, size);
    return *length < size;
}

// Length of a string of the older family, at most `limit`.
inline SIZE_T old_length(const WCHAR* p, SIZE_T limit = CCH_MAX) { return base::bounded_wide_length(p, limit); }

constexpr bool is_drive(const WCHAR* p, SIZE_T length) { return length >= 2 && is_letter(p[0]) && p[1] == u':'; }

// The canonicalizer's argument checks: flags, then length. On success *length is
// the path's length.
HRESULT check_canonical_input(const WCHAR* path, ULONG flags, SIZE_T* length);

// Units the canonical form of a `length`-unit path may need, terminator included:
// the drive's "\", the "\\?\" prefix and the trailing "\" at worst.
constexpr SIZE_T canonical_units(SIZE_T length) { return length + 7; }

// Writes the canonical form of path[0..length) into out (canonical_units(length)
// units) and terminates it; returns its length.
SIZE_T canonicalize_into(const WCHAR* path, SIZE_T length, ULONG flags, WCHAR* out);

// The combiner's text before canonicalization: the units its work buffer needs,
// and the text written into such a buffer (terminated). Null strings are empty.
SIZE_T combined_units(SIZE_T first_length, SIZE_T second_length);
SIZE_T build_combined(const WCHAR* first, SIZE_T first_length, const WCHAR* second, SIZE_T second_length,
                      WCHAR* out);

// Lengths of both parts (a null part is empty), each bounded by the largest path.
HRESULT part_lengths(PCWSTR first, PCWSTR second, SIZE_T* first_length, SIZE_T* second_length);
// The text to canonicalize: the one part when the other is null, else both joined.
SIZE_T join_parts(PCWSTR first, SIZE_T first_length, PCWSTR second, SIZE_T second_length, WCHAR* out);

// Joins the parts in a process-heap work buffer, checks the joined text as the
// canonicalizer does, and hands it with its length to `finish`.
template <typename Finish>
HRESULT with_joined(PCWSTR first, PCWSTR second, ULONG flags, Finish finish) {
    SIZE_T first_length = 0;
    SIZE_T second_length = 0;
    const HRESULT lengths = part_lengths(first, second, &first_length, &second_length);
    if (lengths != S_OK) return lengths;
    base::heap_block work(combined_units(first_length, second_length) * sizeof(WCHAR));
    if (work.data == nullptr) return E_OUTOFMEMORY;
    join_parts(first, first_length, second, second_length, work.as<WCHAR>());
    SIZE_T length = 0;
    const HRESULT checked = check_canonical_input(work.as<WCHAR>(), flags, &length);
    if (checked != S_OK) return checked;
    return finish(work.as<WCHAR>(), length);
}

}  // namespace velmora::path
