// Links: CreateHardLinkW and CreateSymbolicLinkW.
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD SYMBOLIC_LINK_FLAGS = 0x3;  // directory, allow unprivileged create

}  // namespace

VELMORA_API BOOL WINAPI CreateHardLinkW(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES reserved) {
    if (link == nullptr || link[0] == 0 || existing == nullptr || existing[0] == 0 || reserved != nullptr) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    WCHAR made[PATH_UNITS];
    WCHAR target[PATH_UNITS];
    const DWORD made_length = convert_name(link, made);
    if (made_length == 0) return FALSE;
    const DWORD target_length = convert_name(existing, target);
    if (target_length == 0) return FALSE;
    host::two_path_block block = two_paths(made, made_length, target, target_length);
    return frame::host_error(host::call(host::SERVICE_HARD_LINK, host::NAME_OPERATION, &block)) ? TRUE : FALSE;
}

VELMORA_API BOOLEAN WINAPI CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
    if (link == nullptr || link[0] == 0 || target == nullptr || target[0] == 0 || flags > SYMBOLIC_LINK_FLAGS) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (flags & SYMBOLIC_LINK_FLAG_DIRECTORY) return frame::fail_with(ERROR_NOT_SUPPORTED);
    WCHAR made[PATH_UNITS];
    const DWORD made_length = convert_name(link, made);
    if (made_length == 0) return FALSE;
    // The target is kept as written, relative or not.
    const auto target_length = static_cast<DWORD>(base::bounded_wide_length(target, PATH_UNITS));
    if (target_length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    host::two_path_block block = two_paths(made, made_length, target, target_length);
    return frame::host_error(host::call(host::SERVICE_SYMBOLIC_LINK, host::NAME_OPERATION, &block)) ? TRUE : FALSE;
}
