// Drive letters: their types, the set that exists, and their DOS device names.
// The host knows which letters exist; a letter "exists" when its type is
// DRIVE_REMOVABLE or above.
#include "file/file.h"
#include "file/file_internal.h"
#include "file/volume_names.h"
#include "host/services.h"

using namespace velmora;
using namespace velmora::file;

namespace velmora::file {

UINT drive_type_of(WCHAR letter) {
    constexpr DWORD DRIVE_TYPE_LIMIT = 7;  // a host answer from here on is reported as unknown
    WCHAR root[4] = {upper_letter(letter), u':', u'\\', 0};
    const DWORD answer = host::call(host::SERVICE_PATH_QUERY, host::PATH_QUERY_DRIVE_TYPE, root);
    return answer < DRIVE_TYPE_LIMIT ? answer : DRIVE_UNKNOWN;
}

}  // namespace velmora::file

namespace {

bool is_separator(WCHAR c) { return c == u'\\' || c == u'/'; }

// Bit i for each existing drive letter 'A' + i.
DWORD existing_drives() {
    DWORD mask = 0;
    for (int i = 0; i < DRIVE_LETTERS; ++i) {
        if (drive_type_of(static_cast<WCHAR>(u'A' + i)) >= DRIVE_REMOVABLE) mask |= 1u << i;
    }
    return mask;
}

DWORD drive_count(DWORD mask) {
    DWORD count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

VELMORA_API UINT WINAPI GetDriveTypeW(LPCWSTR root) {
    WCHAR current_root[PATH_UNITS];
    if (root == nullptr || ((root[0] == u'\\' || root[0] == u'/') && root[1] == 0)) {
        const DWORD length = GetFullPathNameW(u"\\", PATH_UNITS, current_root, nullptr);
        if (length == 0 || length >= PATH_UNITS) return DRIVE_NO_ROOT_DIR;
        root = current_root;
    }
    if (root[0] == u'\\' && root[1] == u'\\' && root[2] == u'?' && root[3] == u'\\') root += 4;
    if (!is_drive_letter(root[0]) || root[1] != u':') return DRIVE_NO_ROOT_DIR;
    if (root[2] != 0 && !(is_separator(root[2]) && root[3] == 0)) return DRIVE_NO_ROOT_DIR;
    return drive_type_of(root[0]);
}

VELMORA_API DWORD WINAPI GetLogicalDrives() {
    const DWORD mask = existing_drives();
    if (mask == 0) frame::set_last_error(ERROR_NOT_READY);
    return mask;
}

VELMORA_API DWORD WINAPI GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) {
    const DWORD mask = existing_drives();
    if (mask == 0) frame::set_last_error(ERROR_NOT_READY);
    const DWORD length = 4 * drive_count(mask);
    if (length >= size) return length + 1;
    if (buffer == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR* out = buffer;
    for (int i = 0; i < DRIVE_LETTERS; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        *out++ = static_cast<WCHAR>(u'A' + i);
        *out++ = u':';
        *out++ = u'\\';
        *out++ = 0;
    }
    *out = 0;
    return length;
}

VELMORA_API DWORD WINAPI QueryDosDeviceW(LPCWSTR device, LPWSTR buffer, DWORD size) {
    WCHAR answer[4 * DRIVE_LETTERS + 1];
    DWORD length = 0;
    if (device == nullptr) {
        const DWORD mask = existing_drives();
        if (mask == 0) return frame::fail_with(ERROR_NOT_READY);
        for (int i = 0; i < DRIVE_LETTERS; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            answer[length++] = static_cast<WCHAR>(u'A' + i);
            answer[length++] = u':';
            answer[length++] = 0;
        }
        answer[length++] = 0;
    } else {
        if (!is_drive_letter(device[0]) || device[1] != u':' || device[2] != 0 ||
            drive_type_of(device[0]) < DRIVE_REMOVABLE) {
            return frame::fail_with(ERROR_FILE_NOT_FOUND);
        }
        length = device_name(device[0], answer);
        answer[length++] = 0;
        answer[length++] = 0;
    }
    if (length > size) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (buffer == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    for (DWORD i = 0; i < length; ++i) buffer[i] = answer[i];
    return length;
}
