// DOS paths of the tool's commands: conversions and host paths.
#include "tools/velmora/dos_paths.h"

#include <vector>

#include "frame/frame.h"
#include "nls/nls.h"
#include "path/path.h"
#include "platform/control.h"

namespace velmora::tool {
namespace {

constexpr UINT CP_UTF8_PAGE = 65001;

}  // namespace

std::u16string to_wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string to_utf8(const char16_t* text, std::size_t units) {
    if (units == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8_PAGE, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "?";
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8_PAGE, 0, text, static_cast<int>(units), out.data(), n, nullptr, nullptr);
    return out;
}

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
