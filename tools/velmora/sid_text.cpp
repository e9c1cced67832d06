// The S-notation of a SID.
#include "tools/velmora/sid_text.h"

#include <cstdio>

namespace velmora::tool {

// Folds the six authority bytes, highest first, into one number (0,0,0,0,0,5 gives 5), prints it
// in hexadecimal once it needs more than 32 bits, and appends each sub-authority in decimal.
std::string sid_text(PSID sid) {
    const auto* s = static_cast<const SID*>(sid);
    unsigned long long authority = 0;
    for (BYTE b : s->IdentifierAuthority.Value) authority = authority << 8 | b;
    char part[32];
    std::snprintf(part, sizeof part, authority >> 32 ? "S-%u-0x%llX" : "S-%u-%llu", s->Revision, authority);
    std::string out = part;
    for (BYTE i = 0; i < s->SubAuthorityCount; ++i) {
        std::snprintf(part, sizeof part, "-%u", s->SubAuthority[i]);
        out += part;
    }
    return out;
}

}  // namespace velmora::tool
