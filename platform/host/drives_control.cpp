// Control functions of the host's drives.
#include "platform/control.h"
#include "platform/host/drives.h"

// Passes each exported control call straight to the drive function of the same purpose and returns
// its result unchanged.
VELMORA_CONTROL_API bool velmora_control_set_drive_root(char letter, const char* directory) {
    return velmora::platform::host::set_drive_root(letter, directory);
}

VELMORA_CONTROL_API bool velmora_control_use_user_drive_c() { return velmora::platform::host::use_user_drive_c(); }
