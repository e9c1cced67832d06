// The ACL wrappers over the native layer's ACL routines.
#include "frame/status.h"
#include "security/security.h"

using namespace velmora;

VELMORA_API BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    return frame::bool_from_status_and_record(RtlCreateAcl(acl, length, revision));
}

VELMORA_API BOOL WINAPI AddAce(PACL acl, DWORD revision, DWORD start_index, LPVOID ace_list, DWORD list_length) {
    return frame::bool_from_status_and_record(RtlAddAce(acl, revision, start_index, ace_list, list_length));
}

VELMORA_API BOOL WINAPI DeleteAce(PACL acl, DWORD index) {
    return frame::bool_from_status_and_record(RtlDeleteAce(acl, index));
}

VELMORA_API BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID* ace) {
    return frame::bool_from_status_and_record(RtlGetAce(acl, index, ace));
}

VELMORA_API BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD length,
                                          ACL_INFORMATION_CLASS information_class) {
    return frame::bool_from_status_and_record(RtlQueryInformationAcl(acl, information, length, information_class));
}

VELMORA_API BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return frame::bool_from_status_and_record(RtlAddAccessAllowedAce(acl, revision, mask, sid));
}

VELMORA_API BOOL WINAPI AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    return frame::bool_from_status_and_record(RtlAddAccessAllowedAceEx(acl, revision, flags, mask, sid));
}

VELMORA_API BOOL WINAPI AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return frame::bool_from_status_and_record(RtlAddAccessDeniedAceEx(acl, revision, 0, mask, sid));
}

VELMORA_API BOOL WINAPI AddMandatoryAce(PACL acl, DWORD revision, DWORD flags, DWORD policy, PSID label) {
    return frame::bool_from_status_and_record(
        RtlAddMandatoryAce(acl, revision, flags, label, SYSTEM_MANDATORY_LABEL_ACE_TYPE, policy));
}
