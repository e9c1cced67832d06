// DOS paths of the tool's commands: conversions and host paths.
#include "tools/velmora/dos_paths.h"

#include <vector>

#include "frame/frame.h"
#include "nls/nls.h"
#include "path/path.h"
#include "platform/control.h"

namespace velmora::tool {
std::string host_path_of(const std::u16string& path) {
    const DWORD saved = GetLastError();  // the error being reported stays the last error
    std::vector<char16_t> full(32768);
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    SetLastError(saved);
    if (n == 0 || n >= full.size()) return {};
    std::string out(256, '\0');
    std::size_t length = velmora_control_host_path(full.data(), out.data(), out.size());
    if (length >= out.size()) {
        out.assign(length, '\0');
        length = velmora_control_host_path(full.data(), out.data(), out.size());
    }
    out.resize(length < out.size() ? length : 0);
    return out;
}

}  // namespace velmora::tool
