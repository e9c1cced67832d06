// How the tool shows a Win32 error: "File not found. (2)".
#pragma once

#include <string>

#include "base/types.h"

namespace velmora::tool {

// The error's text in the system message table and its number; for a code the
// table lacks, its published name and number, or "error N" for a code the
// library never sets. Every message of the tool that reports a last error
// takes its text from here. The last error is left as it was.
std::string error_text(DWORD error);

// The system message table's text of `error` on one line, or "" when it has none.
std::string message_text(DWORD error);

}  // namespace velmora::tool
