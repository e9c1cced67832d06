// The security descriptor wrappers over the native layer's descriptor routines; the
// native layer's BOOLEAN flags are widened into the caller's BOOLs.
#include "frame/status.h"
#include "security/security.h"

using namespace velmora;

VELMORA_API BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    return frame::bool_from_status_and_record(RtlCreateSecurityDescriptor(descriptor, revision));
}

VELMORA_API BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                                  BOOL defaulted) {
    return frame::bool_from_status_and_record(
        RtlSetDaclSecurityDescriptor(descriptor, present != FALSE, dacl, defaulted != FALSE));
}

VELMORA_API BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL sacl,
                                                  BOOL defaulted) {
    return frame::bool_from_status_and_record(
        RtlSetSaclSecurityDescriptor(descriptor, present != FALSE, sacl, defaulted != FALSE));
}

VELMORA_API BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl,
                                                  LPBOOL defaulted) {
    BOOLEAN is_present = FALSE, is_defaulted = FALSE;
    const NTSTATUS status = RtlGetDaclSecurityDescriptor(descriptor, &is_present, dacl, &is_defaulted);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    *present = is_present;
    if (defaulted != nullptr) *defaulted = is_defaulted;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted) {
    BOOLEAN is_defaulted = FALSE;
    const NTSTATUS status = RtlGetOwnerSecurityDescriptor(descriptor, owner, &is_defaulted);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    if (defaulted != nullptr) *defaulted = is_defaulted;
    return TRUE;
}
