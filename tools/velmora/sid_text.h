// SIDs as the tool shows them: S-R-A-S1-S2..., the authority in decimal below 2^32 and in
// hexadecimal above, as the platform writes it.
#pragma once

#include <string>

#include "security/security.h"

namespace velmora::tool {

std::string sid_text(PSID sid);

}  // namespace velmora::tool
