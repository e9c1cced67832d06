// The stand-in's process block and process parameters.
#pragma once

#include <cstddef>
#include <string>

#include "base/teb.h"

namespace velmora::platform {

// The process block: static, so its address is valid at load; its fields are
// filled at SETUP_PROCESS. The strings of the process parameters (image path,
// command line, window title) and the environment block are std::malloc
// blocks; EnvironmentSize holds the block's size in bytes.
PEB* process_block();

// Replaces the command line of the process parameters (NUL-terminated UTF-16).
// Returns false when it cannot be stored (too long for a counted string, or no memory).
bool set_command_line(const char16_t* command_line);
// The session id the process block starts with.
inline constexpr ULONG INITIAL_SESSION_ID = 1;

// Stores a copy of `text` into `target` (for the window title of the control API).
bool store_window_title_text(UNICODE_STRING& target, const WCHAR* text);

// Puts back the command line built at load.
void reset_command_line();

// The command line for NUL-separated UTF-8 arguments (the form of
// /proc/self/cmdline), each quoted so the platform's parser gives it back unchanged.
std::u16string command_line_from_arguments(const char* arguments, size_t bytes);

}  // namespace velmora::platform
