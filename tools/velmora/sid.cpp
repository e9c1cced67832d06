// `velmora sid`: CreateWellKnownSid's SID and length for a type, or the whole table.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "security/security.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/numbers.h"
#include "tools/velmora/options.h"
#include "tools/velmora/sid_text.h"

namespace {

using namespace velmora::tool;

// Prints one well-known SID, or the whole table of them, in S-notation with the length in bytes.
// The options lead either to a walk over the table or to a single CreateWellKnownSid call; for
// that call parse_sid first turns the domain text into a binary SID, while sid_text goes the other
// way for the output. Bad arguments end with status 2, a failed CreateWellKnownSid with 1.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora sid TYPE [--domain SID]\n"
                 "       velmora sid --list\n\n"
                 "Prints the well-known SID of TYPE (a number) as CreateWellKnownSid makes it, and its\n"
                 "length in bytes. Types 38 to 50 are relative to the --domain SID (S-1-5-21-1-2-3).\n\n"
                 "  --domain SID  the domain of a domain-relative type\n"
                 "  --list        every entry of the well-known table: type, SID and length\n");
    return code;
}

// S-1-A-S1-... into `out`; false for anything else.
bool parse_sid(const char* text, std::vector<unsigned char>& out) {
    if (text[0] != 'S' || text[1] != '-') return false;
    std::vector<unsigned long long> parts;
    for (const char* p = text + 2;;) {
        char* end = nullptr;
        // strtoull would also take leading blanks or a sign, so each part has to begin with a
        // digit; this also turns down "S-1-", where nothing follows the dash.
        if (*p < '0' || *p > '9') return false;
        parts.push_back(std::strtoull(p, &end, 10));
        if (*end == '\0') break;
        if (*end != '-') return false;
        p = end + 1;
    }
    // S-1-5-21-1-2-3 gives the parts 1, 5, 21, 1, 2, 3: revision, authority and four
    // sub-authorities. The authority must fit in 48 bits. A number too large for strtoull arrives
    // as its maximum, so it fails here or at the 32-bit test below.
    if (parts.size() < 2 || parts[0] != 1 || parts[1] >> 48 || parts.size() - 2 > SID_MAX_SUB_AUTHORITIES) {
        return false;
    }
    const auto count = static_cast<BYTE>(parts.size() - 2);
    out.assign(GetSidLengthRequired(count), 0);
    SID_IDENTIFIER_AUTHORITY authority{};
    // The authority is stored highest byte first: 5 ends up in Value[5] and the other bytes stay
    // zero.
    for (int b = 0; b < 6; ++b) authority.Value[5 - b] = static_cast<BYTE>(parts[1] >> (8 * b));
    if (!InitializeSid(out.data(), &authority, count)) return false;
    for (BYTE i = 0; i < count; ++i) {
        if (parts[2 + i] > 0xFFFFFFFF) return false;
        *GetSidSubAuthority(out.data(), i) = static_cast<DWORD>(parts[2 + i]);
    }
    return true;
}

int run_sid(int argc, char** argv) {
    bool list = false;
    const char* domain_text = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--list", &list}, {nullptr, "--domain", nullptr, &domain_text}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (list) {
        if (!operands.empty()) {
            std::fprintf(stderr, "velmora sid: unexpected argument '%s' (see velmora sid --help)\n", operands[0]);
            return 2;
        }
        DWORD type;
        PSID sid;
        for (ULONG i = 0; velmora::security::well_known_sid_at(i, &type, &sid); ++i) {
            std::printf("%-4u %-16s %u\n", type, sid_text(sid).c_str(), GetLengthSid(sid));
        }
        return 0;
    }
    if (operands.size() != 1) {
        std::fprintf(stderr, "velmora sid: expected one TYPE (see velmora sid --help)\n");
        return 2;
    }
    unsigned long long type = 0;
    if (!parse_number(operands[0], 0x7FFFFFFF, &type)) {
        std::fprintf(stderr, "velmora sid: '%s' is not a SID type number\n", operands[0]);
        return 2;
    }
    std::vector<unsigned char> domain;
    if (domain_text != nullptr && !parse_sid(domain_text, domain)) {
        std::fprintf(stderr, "velmora sid: '%s' is not a SID in S-1-... notation\n", domain_text);
        return 2;
    }
    // Aligned for the DWORD sub-authorities that are read through a SID pointer.
    alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
    // Goes in as the room in the buffer and comes back as the length of the SID, which is printed.
    DWORD size = sizeof sid;
    // An empty vector means that no --domain was given, because a SID that parse_sid accepts has
    // at least its header.
    if (!CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(type), domain.empty() ? nullptr : domain.data(), sid,
                            &size)) {
        std::fprintf(stderr, "velmora sid: CreateWellKnownSid(%llu) failed: %s\n", type,
                     error_text(GetLastError()).c_str());
        return 1;
    }
    std::printf("%s %u\n", sid_text(sid).c_str(), size);
    return 0;
}

}  // namespace

VELMORA_COMMAND("sid", "a well-known SID by type (CreateWellKnownSid), or the table", run_sid);
