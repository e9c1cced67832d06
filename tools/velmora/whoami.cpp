// `velmora whoami`: the calling thread's token (its impersonation token, else the process
// token) as GetTokenInformation gives it: user, type and level, groups, privileges.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "file/file.h"
#include "frame/frame.h"
#include "security/security.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"
#include "tools/velmora/sid_text.h"

namespace {

using namespace velmora::tool;

const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE CURRENT_THREAD = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora whoami [--groups] [--privileges]\n\n"
                 "Prints the token of this thread (its impersonation token, else the process token):\n"
                 "the user SID, the token type and impersonation level, and with the options the groups\n"
                 "with their attributes and the privileges with their state.\n\n"
                 "  --groups      also the groups (SID, attribute bits and their names)\n"
                 "  --privileges  also the privileges (value and state)\n");
    return code;
}

int fail(const char* what) {
    std::fprintf(stderr, "velmora whoami: %s failed: %s\n", what, error_text(GetLastError()).c_str());
    return 1;
}

// One class of the token into `out`, sized by a first query.
bool query(HANDLE token, TOKEN_INFORMATION_CLASS information_class, std::vector<unsigned char>& out) {
    DWORD size = 0;
    GetTokenInformation(token, information_class, nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    out.assign(size, 0);
    return GetTokenInformation(token, information_class, out.data(), size, &size) != FALSE;
}

std::string group_attribute_names(DWORD a) {
    struct bit {
        DWORD value;
        const char* name;
    };
    constexpr bit BITS[] = {{SE_GROUP_MANDATORY, "mandatory"},
                            {SE_GROUP_ENABLED_BY_DEFAULT, "enabled by default"},
                            {SE_GROUP_ENABLED, "enabled"},
                            {SE_GROUP_OWNER, "owner"},
                            {SE_GROUP_USE_FOR_DENY_ONLY, "deny only"},
                            {SE_GROUP_INTEGRITY, "integrity"},
                            {SE_GROUP_INTEGRITY_ENABLED, "integrity enabled"},
                            {SE_GROUP_RESOURCE, "resource"},
                            {SE_GROUP_LOGON_ID, "logon id"}};
    std::string out;
    for (const bit& b : BITS) {
        if ((a & b.value) != b.value) continue;
        if (!out.empty()) out += ", ";
        out += b.name;
    }
    return out;
}

const char* level_name(DWORD level) {
    constexpr const char* NAMES[] = {"anonymous", "identification", "impersonation", "delegation"};
    return level < 4 ? NAMES[level] : "?";
}

int run_whoami(int argc, char** argv) {
    bool groups = false, privileges = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--groups", &groups}, {nullptr, "--privileges", &privileges}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora whoami: unexpected argument '%s' (see velmora whoami --help)\n", operands[0]);
        return 2;
    }
    HANDLE token = nullptr;
    if (!OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN) return fail("OpenThreadToken");
        if (!OpenProcessToken(CURRENT_PROCESS, TOKEN_QUERY, &token)) return fail("OpenProcessToken");
    }
    std::vector<unsigned char> data;
    if (!query(token, TokenUser, data)) return fail("GetTokenInformation (user)");
    std::printf("user        %s\n", sid_text(reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid).c_str());
    DWORD type = 0, level = 0, size = 0;
    if (!GetTokenInformation(token, TokenType, &type, sizeof type, &size)) return fail("GetTokenInformation (type)");
    if (type == TokenImpersonation) {
        if (!GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size)) {
            return fail("GetTokenInformation (level)");
        }
        std::printf("type        impersonation (%s)\n", level_name(level));
    } else {
        std::printf("type        primary\n");
    }
    if (groups) {
        if (!query(token, TokenGroups, data)) return fail("GetTokenInformation (groups)");
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(data.data());
        for (DWORD i = 0; i < list->GroupCount; ++i) {
            const DWORD a = list->Groups[i].Attributes;
            std::printf("group       %-44s 0x%08X %s\n", sid_text(list->Groups[i].Sid).c_str(), a,
                        group_attribute_names(a).c_str());
        }
    }
    if (privileges) {
        if (!query(token, TokenPrivileges, data)) return fail("GetTokenInformation (privileges)");
        const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(data.data());
        for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = list->Privileges[i];
            const char* state = (p.Attributes & SE_PRIVILEGE_ENABLED) ? "enabled" : "disabled";
            std::printf("privilege   %-3u %s%s\n", p.Luid.LowPart, state,
                        (p.Attributes & SE_PRIVILEGE_ENABLED_BY_DEFAULT) ? " (by default)" : "");
        }
    }
    CloseHandle(token);
    return 0;
}

}  // namespace

VELMORA_COMMAND("whoami", "this thread's token: user, type, groups and privileges", run_whoami);
