// DOS paths as the tool's commands take and show them: UTF-8 arguments made
// UTF-16, and the Linux path each maps to.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::tool {

// UTF-8 to UTF-16 by the library's converter; "" when the text is not UTF-8.
std::u16string to_wide(const char* text);

// UTF-16 to UTF-8 by the library's converter; "?" when it cannot be converted.
std::string to_utf8(const char16_t* text, std::size_t units);

// The Linux path `path` (full, or relative to the current directory) maps
// to, or "" when it maps to none (no drive path, or a drive not mapped).
std::string host_path_of(const std::u16string& path);

}  // namespace velmora::tool
