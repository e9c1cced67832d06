// Volume names and mount points: every volume is a drive letter, its volume
// name synthesized from the letter, and its only mount point its root "X:\".
#include "file/volume_names.h"

#include "base/upcase.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace velmora::file {

void volume_name(WCHAR letter, WCHAR (&name)[VOLUME_NAME_UNITS + 1]) {
    constexpr char16_t PATTERN[] = u"\\\\?\\Volume{bc657ab0-7036-4f92-9dd5-e3d2202400NN}\\";
    static_assert(sizeof PATTERN / sizeof PATTERN[0] == VOLUME_NAME_UNITS + 1);
    constexpr char16_t HEX[] = u"0123456789abcdef";
    for (DWORD i = 0; i <= VOLUME_NAME_UNITS; ++i) name[i] = PATTERN[i];
    const int ordinal = letter_ordinal(letter);
    name[45] = HEX[ordinal >> 4];
    name[46] = HEX[ordinal & 0xF];
}

DWORD device_name(WCHAR letter, WCHAR* name) {
    constexpr char16_t PREFIX[] = u"\\Device\\HarddiskVolume";
    DWORD length = 0;
    for (const char16_t* p = PREFIX; *p != 0; ++p) name[length++] = *p;
    const int ordinal = letter_ordinal(letter);
    if (ordinal >= 10) name[length++] = static_cast<WCHAR>(u'0' + ordinal / 10);
    name[length++] = static_cast<WCHAR>(u'0' + ordinal % 10);
    name[length] = 0;
    return length;
}

}  // namespace velmora::file

namespace {

bool has_long_prefix(LPCWSTR path) {
    return path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
}

DWORD length_of(LPCWSTR s) { return static_cast<DWORD>(base::wide_length(s)); }

// The value of a hexadecimal digit, or -1.
int hex_value(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

VELMORA_API BOOL WINAPI GetVolumeNameForVolumeMountPointW(LPCWSTR mount_point, LPWSTR volume, DWORD size) {
    if (mount_point == nullptr || volume == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (has_long_prefix(mount_point)) mount_point += 4;
    const DWORD length = length_of(mount_point);
    if (length == 0 || mount_point[length - 1] != u'\\') return frame::fail_with(ERROR_INVALID_NAME);
    if (size < VOLUME_NAME_UNITS + 1) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    if (length >= 4) return frame::fail_with(ERROR_NOT_A_REPARSE_POINT);
    if (length != 3 || !is_drive_letter(mount_point[0]) || mount_point[1] != u':') {
        return frame::fail_with(ERROR_PATH_NOT_FOUND);
    }
    const UINT type = drive_type_of(mount_point[0]);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_CDROM && type != DRIVE_RAMDISK) {
        return frame::fail_with(ERROR_PATH_NOT_FOUND);
    }
    WCHAR name[VOLUME_NAME_UNITS + 1];
    volume_name(mount_point[0], name);
    for (DWORD i = 0; i <= VOLUME_NAME_UNITS; ++i) volume[i] = name[i];
    return TRUE;
}

VELMORA_API BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR volume, LPWSTR paths, DWORD size, LPDWORD returned) {
    if (volume == nullptr || returned == nullptr || (paths == nullptr && size != 0)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (length_of(volume) != VOLUME_NAME_UNITS) return frame::fail_with(ERROR_INVALID_NAME);
    const int low = hex_value(volume[46]);
    const WCHAR high = volume[45];
    const int ordinal = (high == u'0' || high == u'1') && low >= 0 ? 16 * (high - u'0') + low : 0;
    if (ordinal < 1 || ordinal > DRIVE_LETTERS) return frame::fail_with(ERROR_FILE_NOT_FOUND);
    const auto letter = static_cast<WCHAR>(u'A' + ordinal - 1);
    WCHAR name[VOLUME_NAME_UNITS + 1];
    volume_name(letter, name);
    for (DWORD i = 0; i < VOLUME_NAME_UNITS; ++i) {
        if (base::upcase(name[i]) != base::upcase(volume[i])) return frame::fail_with(ERROR_FILE_NOT_FOUND);
    }
    constexpr DWORD PATHS_UNITS = 5;  // "X:\", its NUL and the list's
    *returned = PATHS_UNITS;
    if (size < PATHS_UNITS) return frame::fail_with(ERROR_MORE_DATA);
    const WCHAR list[PATHS_UNITS] = {letter, u':', u'\\', 0, 0};
    for (DWORD i = 0; i < PATHS_UNITS; ++i) paths[i] = list[i];
    return TRUE;
}

VELMORA_API BOOL WINAPI GetVolumePathNameW(LPCWSTR path, LPWSTR volume_path, DWORD size) {
    if (path == nullptr || volume_path == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (size <= 3) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    WCHAR full[PATH_UNITS];
    const DWORD length = GetFullPathNameW(path, PATH_UNITS, full, nullptr);
    if (length == 0) return FALSE;
    if (length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    if (length < 3 || !is_drive_letter(full[0]) || full[1] != u':' || full[2] != u'\\') {
        return frame::fail_with(ERROR_PATH_NOT_FOUND);
    }
    volume_path[0] = full[0];
    volume_path[1] = u':';
    volume_path[2] = u'\\';
    volume_path[3] = 0;
    return TRUE;
}
