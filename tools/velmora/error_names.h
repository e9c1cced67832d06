// How the tool shows a Win32 error: "ERROR_FILE_NOT_FOUND (2)".
#pragma once

#include <string>

#include "base/types.h"

namespace velmora::tool {

// The error's published name and its number, or "error N" for a code the
// library never sets. Every message of the tool that reports a last error
// takes its text from here.
std::string error_text(DWORD error);

}  // namespace velmora::tool
