// DOS paths as the tool's commands take and show them: UTF-8 arguments made
// UTF-16 and back (tools/common/utf8_text.h), and the Linux path each maps to.
#pragma once

#include <cstddef>
#include <string>

#include "tools/common/utf8_text.h"

namespace velmora::tool {

using text::to_utf8;
inline std::u16string to_wide(const char* arg) { return text::to_utf16(arg); }

// The Linux path `path` (full, or relative to the current directory) maps
// to, or "" when it maps to none (no drive path, or a drive not mapped).
std::string host_path_of(const std::u16string& path);

}  // namespace velmora::tool
