// The writer's side of the shared user data page. The page is one memory file
// mapped twice: read-only at 0x7FFE0000, where the library reads it, and
// writable elsewhere, where the stand-in writes it.
#pragma once

#include "base/types.h"

namespace velmora::platform::host {

// The writable view of the page (4 KiB), valid from SETUP_GATEWAY on.
BYTE* shared_data();

// Stores the time zone bias (100-ns units, local = UTC - bias) in the order a
// reader's retry loop relies on: high word 2, low word, high word 1.
void set_time_zone_bias(LONGLONG bias);

}  // namespace velmora::platform::host
