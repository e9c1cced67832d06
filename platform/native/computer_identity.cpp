// The host's names: the first label of the Linux host name, and the domain as
// the resolver's canonical name for it has it. A name the resolver does not
// know has no domain.
#include "platform/native/computer_identity.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <unicode/ustring.h>

namespace velmora::platform::identity {
namespace {

constexpr std::size_t NETBIOS_UNITS = 15;

std::u16string from_utf8(const std::string& text) {
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string canonical_name(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return {};
    std::string name = found != nullptr && found->ai_canonname != nullptr ? found->ai_canonname : "";
    freeaddrinfo(found);
    return name;
}

host_names read_names() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    const std::string full(host);
    const std::string label = full.substr(0, full.find('.'));
    host_names out;
    out.hostname = from_utf8(label);
    out.computer_name = out.hostname.substr(0, NETBIOS_UNITS);
    for (char16_t& c : out.computer_name) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    const std::string canonical = full.empty() ? std::string() : canonical_name(host);
    const std::size_t dot = canonical.find('.');
    if (dot != std::string::npos) out.domain = from_utf8(canonical.substr(dot + 1));
    return out;
}

}  // namespace

const host_names& names() {
    static const host_names* once = new host_names(read_names());
    return *once;
}

}  // namespace velmora::platform::identity
