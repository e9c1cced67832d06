// Control functions of the host's drives.
#include <cstring>
#include <string>

#include "platform/control.h"
#include "platform/host/drives.h"

VELMORA_CONTROL_API bool velmora_control_set_drive_root(char letter, const char* directory) {
    return velmora::platform::host::set_drive_root(letter, directory);
}

VELMORA_CONTROL_API void velmora_control_use_default_drive_c() { velmora::platform::host::use_default_drive_c(); }

VELMORA_CONTROL_API std::size_t velmora_control_host_path(const char16_t* dos_path, char* buffer, std::size_t size) {
    const std::string path = velmora::platform::host::host_path(dos_path);
    // The return value tells three cases apart: 0 for no path, the length without the terminator
    // after a copy, and the size needed when `buffer` is too small and left untouched (10 bytes
    // with `size` 10 give 11).
    if (path.empty() || size <= path.size()) return path.empty() ? 0 : path.size() + 1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return path.size();
}
