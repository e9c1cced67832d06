// Exports of DOS and NT path names: full path names, the current directory,
// long and short names, and the native-named conversions between DOS and NT paths.
// They are published in <velmora/path.h>.
#pragma once

#include <velmora/path.h>

#include "base/hresult.h"
#include "base/records.h"
#include "base/types.h"

namespace velmora::path {

// Units of the fixed buffers that the operations taking a name convert into.
inline constexpr DWORD PATH_BUFFER_UNITS = 260;

// GetFullPathNameW for callers that must know why it failed: its answer, and in
// *error the last error it set, or 0 when it failed without setting one (a
// null, empty or blank name). The caller's last error is left as it was.
DWORD full_path_name(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part, DWORD* error);

// The conversion of every operation that takes a name: its full path into
// `full`. Returns the length, or 0 with the last error set: GetFullPathNameW's
// own, 3 where it set none (a failure always sets one), 206 for 260 units or more.
DWORD convert_name(LPCWSTR name, WCHAR (&full)[PATH_BUFFER_UNITS]);

}  // namespace velmora::path
