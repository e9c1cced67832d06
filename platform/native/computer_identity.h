// The host's names as the stand-in presents them: the computer name, the DNS
// host name and domain, read from Linux once at load.
#pragma once

#include <string>

namespace velmora::platform::identity {

struct host_names {
    std::u16string computer_name;  // the host name's first label, upper case, at most 15 units
    std::u16string hostname;       // that label as Linux has it
    std::u16string domain;         // the canonical name after its first label, or empty
};

// Read on first use: gethostname, then getaddrinfo with AI_CANONNAME for the domain.
const host_names& names();

}  // namespace velmora::platform::identity
