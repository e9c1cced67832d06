// AccessCheck: an impersonation token against a descriptor's DACL, in the library.
//
// One pass over the DACL: an ACE applies when its SID is the user's or an enabled group's;
// a denied ACE also applies to a deny-only group. Denied bits are those of applying denied
// ACEs not yet granted; granted bits those of applying allowed ACEs not yet denied. The owner
// starts with read-control and write-DAC. A token with restricted SIDs is evaluated a second
// time with those SIDs in place of its user and groups, and gets only what both passes grant,
// as the platform does, so that a restriction is never granted away.
#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security_internal.h"

namespace velmora::security {
namespace {

constexpr DWORD PRIVILEGE_SET_BYTES = 20;
constexpr DWORD TOKEN_USER_BYTES = 88;
constexpr DWORD TOKEN_GROUPS_BYTES = 512;
constexpr WORD SMALLEST_ACCESS_ACE = 16;
constexpr ACCESS_MASK OWNER_RIGHTS = READ_CONTROL_RIGHT | WRITE_DAC_RIGHT;
constexpr ACCESS_MASK NEVER_GRANTED = ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED_RIGHT;
constexpr ACCESS_MASK CHECKED_BITS = 0x0DFFFFFF;

// Who a pass speaks for: an optional user SID, and SIDs with their attributes.
struct subjects {
    PSID user;
    const TOKEN_GROUPS* groups;
};

bool applies(const subjects& who, PSID sid, bool denied) {
    if (who.user != nullptr && RtlEqualSid(sid, who.user)) return true;
    const DWORD wanted = denied ? SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY : SE_GROUP_ENABLED;
    for (DWORD i = 0; i < who.groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& g = who.groups->Groups[i];
        if ((g.Attributes & wanted) != 0 && RtlEqualSid(sid, g.Sid)) return true;
    }
    return false;
}

bool owned_by(const subjects& who, PSID owner) {
    if (who.user != nullptr) return RtlEqualSid(owner, who.user);
    for (DWORD i = 0; i < who.groups->GroupCount; ++i) {
        if (RtlEqualSid(owner, who.groups->Groups[i].Sid)) return true;
    }
    return false;
}

// The rights one pass grants; 0 with *error set when the DACL is refused.
ACCESS_MASK evaluate(const subjects& who, PSID owner, PACL dacl, bool has_dacl, ACCESS_MASK desired,
                     const GENERIC_MAPPING* mapping, DWORD* error) {
    ACCESS_MASK granted = owned_by(who, owner) ? OWNER_RIGHTS : 0;
    if (!has_dacl) return granted | desired | mapping->GenericAll;
    if (!RtlValidAcl(dacl)) {
        *error = ERROR_INVALID_ACL;
        return 0;
    }
    ACCESS_MASK denied = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* p = nullptr;
        RtlGetAce(dacl, i, &p);
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(p);
        if (ace->Header.AceFlags & INHERIT_ONLY_ACE) continue;
        const BYTE type = ace->Header.AceType;
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) {
            *error = ERROR_NOT_SUPPORTED;
            return 0;
        }
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        const WORD size = ace->Header.AceSize;
        if (size < SMALLEST_ACCESS_ACE || !RtlValidSid(sid) || 8u + RtlLengthSid(sid) > size) {
            *error = ERROR_INVALID_ACL;
            return 0;
        }
        const bool is_denied = type == ACCESS_DENIED_ACE_TYPE;
        if (!applies(who, sid, is_denied)) continue;
        if (is_denied) {
            denied |= ace->Mask & ~granted;
        } else {
            granted |= ace->Mask & ~denied;
        }
    }
    return granted;
}

// Reads token information of `information_class` into `buffer` through the export.
bool read_token(HANDLE token, TOKEN_INFORMATION_CLASS information_class, void* buffer, DWORD length) {
    DWORD returned = 0;
    return GetTokenInformation(token, information_class, buffer, length, &returned) != FALSE;
}

}  // namespace
}  // namespace velmora::security

using namespace velmora;

VELMORA_API BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired,
                                    PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privileges_length,
                                    LPDWORD granted, LPBOOL status) {
    if (descriptor == nullptr || mapping == nullptr || privileges == nullptr || privileges_length == nullptr ||
        granted == nullptr || status == nullptr) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (desired & security::GENERIC_RIGHTS) return frame::fail_with(ERROR_GENERIC_NOT_MAPPED);
    TOKEN_TYPE type;
    if (const NTSTATUS s = security::query_token_type(token, &type); !NT_SUCCESS(s)) {
        return frame::fail_status_and_record(s);
    }
    if (type != TokenImpersonation) return frame::fail_with(ERROR_NO_IMPERSONATION_TOKEN);
    if (*privileges_length < security::PRIVILEGE_SET_BYTES) {
        *privileges_length = security::PRIVILEGE_SET_BYTES;
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    BOOLEAN defaulted, present = FALSE;
    if (!NT_SUCCESS(RtlGetOwnerSecurityDescriptor(descriptor, &owner, &defaulted)) || owner == nullptr ||
        !NT_SUCCESS(RtlGetGroupSecurityDescriptor(descriptor, &group, &defaulted)) || group == nullptr ||
        !NT_SUCCESS(RtlGetDaclSecurityDescriptor(descriptor, &present, &dacl, &defaulted))) {
        return frame::fail_with(ERROR_INVALID_SECURITY_DESCR);
    }
    alignas(8) unsigned char user[security::TOKEN_USER_BYTES];
    alignas(8) unsigned char groups[security::TOKEN_GROUPS_BYTES];
    alignas(8) unsigned char restricted[security::TOKEN_GROUPS_BYTES];
    if (!security::read_token(token, TokenUser, user, sizeof user) ||
        !security::read_token(token, TokenGroups, groups, sizeof groups) ||
        !security::read_token(token, TokenRestrictedSids, restricted, sizeof restricted)) {
        return FALSE;
    }
    const bool has_dacl = present && dacl != nullptr;
    DWORD error = ERROR_SUCCESS;
    const security::subjects token_subjects{reinterpret_cast<const TOKEN_USER*>(user)->User.Sid,
                                            reinterpret_cast<const TOKEN_GROUPS*>(groups)};
    ACCESS_MASK g = security::evaluate(token_subjects, owner, dacl, has_dacl, desired, mapping, &error);
    const auto* restricting = reinterpret_cast<const TOKEN_GROUPS*>(restricted);
    if (error == ERROR_SUCCESS && restricting->GroupCount != 0) {
        g &= security::evaluate({nullptr, restricting}, owner, dacl, has_dacl, desired, mapping, &error);
    }
    if (error != ERROR_SUCCESS) return frame::fail_with(error);

    __builtin_memset(privileges, 0, 8);
    *privileges_length = security::PRIVILEGE_SET_BYTES;
    if (desired != 0) {
        g &= ~security::NEVER_GRANTED;
        const ACCESS_MASK checked = desired & security::CHECKED_BITS;
        if (g != 0 && (checked & ~g) == 0) {
            *status = TRUE;
            *granted = (desired & security::MAXIMUM_ALLOWED_RIGHT) ? g : g & desired;
            return TRUE;
        }
    }
    *status = FALSE;
    *granted = 0;
    frame::set_last_error(ERROR_ACCESS_DENIED);
    return TRUE;
}
