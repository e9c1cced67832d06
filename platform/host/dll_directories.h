// The host's DLL directories: the list that AddDllDirectory edits, with its
// cookies, and the one directory SetDllDirectoryW chooses. The stand-in's
// loader reads both for its searches.
#pragma once

#include <string>
#include <vector>

namespace velmora::platform::host {

// The list's directories, oldest first.
std::vector<std::u16string> dll_directory_list();
// The SetDllDirectoryW directory; false when none is set.
bool dll_directory_setting(std::u16string* directory);

}  // namespace velmora::platform::host
