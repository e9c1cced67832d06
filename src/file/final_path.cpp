// The path of an open file: GetFinalPathNameByHandleW.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD LAST_FLAGS = 0xF;

}  // namespace

VELMORA_API DWORD WINAPI GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) {
    const DWORD volume = flags & (VOLUME_NAME_GUID | VOLUME_NAME_NT | VOLUME_NAME_NONE);
    if (flags > LAST_FLAGS || (volume & (volume - 1)) != 0 || (buffer == nullptr && size != 0)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (volume == VOLUME_NAME_GUID || volume == VOLUME_NAME_NT) return frame::fail_with(ERROR_NOT_SUPPORTED);
    if (file == nullptr || !fits_host(file)) return frame::fail_with(ERROR_INVALID_HANDLE);
    host::final_path_block block{reinterpret_cast<std::uint64_t>(buffer), size, flags, 0, 0};
    if (!frame::host_error(host::call(host::SERVICE_FINAL_PATH, reinterpret_cast<ULONG_PTR>(file), &block))) return 0;
    const DWORD answer = block.answer;
    if (answer > size) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY, answer);
    return answer == 0 ? 0 : answer - 1;
}
