// Where the system lives: the Windows directory is the system root the shared
// page names; the system directories are fixed texts under C:\windows.
#include "base/shared_page.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;

namespace {

constexpr char16_t SYSTEM_DIRECTORY[] = u"C:\\windows\\system32";
constexpr UINT SYSTEM_DIRECTORY_UNITS = sizeof SYSTEM_DIRECTORY / sizeof SYSTEM_DIRECTORY[0] - 1;

UINT windows_directory(LPWSTR buffer, UINT size) {
    const WCHAR* root = base::system_root();
    const auto length = static_cast<UINT>(base::wide_length(root));
    if (length >= size) return length + 1;
    if (buffer == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    for (UINT i = 0; i <= length; ++i) buffer[i] = root[i];
    return length;
}

// The system directory of a machine type, or null for one the system does not know.
const char16_t* system_directory_of(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_TARGET_HOST: return SYSTEM_DIRECTORY;
    case IMAGE_FILE_MACHINE_ARMNT: return u"C:\\windows\\sysarm32";
    case IMAGE_FILE_MACHINE_I386: return u"C:\\windows\\syswow64";
    default: return nullptr;
    }
}

}  // namespace

VELMORA_API UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return windows_directory(buffer, size); }

VELMORA_API UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) { return windows_directory(buffer, size); }

VELMORA_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return frame::wide_result_to_ansi(base::system_root(), buffer, size);
}

VELMORA_API UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    if (buffer == nullptr || size <= SYSTEM_DIRECTORY_UNITS) return SYSTEM_DIRECTORY_UNITS + 1;
    for (UINT i = 0; i <= SYSTEM_DIRECTORY_UNITS; ++i) buffer[i] = SYSTEM_DIRECTORY[i];
    return SYSTEM_DIRECTORY_UNITS;
}

VELMORA_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return frame::wide_result_to_ansi(SYSTEM_DIRECTORY, buffer, size);
}

VELMORA_API UINT WINAPI GetSystemWow64Directory2A(LPSTR buffer, UINT size, WORD machine) {
    const char16_t* directory = system_directory_of(machine);
    if (directory == nullptr) return frame::fail_with(ERROR_BAD_ARGUMENTS);
    return frame::wide_result_to_ansi(directory, buffer, size);
}
