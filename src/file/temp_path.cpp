// The temporary directory: GetTempPathW, GetTempPath2W and GetTempPathA.
#include "base/shared_page.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    if (buffer == nullptr && size != 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR value[PATH_UNITS];
    DWORD length = 0;
    static constexpr const WCHAR* NAMES[] = {u"TMP", u"TEMP", u"USERPROFILE"};
    for (const WCHAR* name : NAMES) {
        length = kernel32::GetEnvironmentVariableW(name, value, PATH_UNITS);
        if (length != 0) break;
    }
    if (length == 0) {
        const WCHAR* root = base::system_root();
        length = static_cast<DWORD>(base::bounded_wide_length(root, PATH_UNITS));
        if (length == 0) return 0;
        if (length < PATH_UNITS) std::memcpy(value, root, (length + 1) * sizeof(WCHAR));
    }
    if (length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);

    WCHAR full[PATH_UNITS];
    DWORD full_length = convert_name(value, full);
    if (full_length == 0) return 0;
    // Room is kept for the backslash appended below.
    if (full_length == PATH_UNITS - 1) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    if (full[full_length - 1] != u'\\') {
        full[full_length++] = u'\\';
        full[full_length] = 0;
    }
    if (full_length >= size) {
        if (buffer != nullptr && size != 0) std::memset(buffer, 0, static_cast<SIZE_T>(size) * sizeof(WCHAR));
        return full_length + 1;
    }
    std::memcpy(buffer, full, (full_length + 1) * sizeof(WCHAR));
    const DWORD zeroed = size < 0x7FFF ? size : 0x7FFF;
    if (zeroed > full_length + 1) {
        std::memset(buffer + full_length + 1, 0, static_cast<SIZE_T>(zeroed - full_length - 1) * sizeof(WCHAR));
    }
    return full_length;
}

VELMORA_API DWORD WINAPI GetTempPath2W(DWORD size, LPWSTR buffer) { return GetTempPathW(size, buffer); }

// The wide call gets a local buffer, so the caller's size is compared with the length in ANSI
// bytes, not in UTF-16 units.
VELMORA_API DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    return frame::ansi_result_of(buffer, size, [](WCHAR* wide, DWORD units) { return GetTempPathW(units, wide); });
}
