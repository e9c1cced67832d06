// The SID wrappers over the native layer's SID routines, and RtlInitializeSidEx.
#include <cstdarg>

#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security.h"

using namespace velmora;

VELMORA_API BOOL WINAPI InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
    return frame::bool_from_status_and_record(RtlInitializeSid(sid, authority, count));
}

VELMORA_API BOOL WINAPI CopySid(DWORD length, PSID destination, PSID source) {
    return frame::bool_from_status_and_record(RtlCopySid(length, destination, source));
}

VELMORA_API BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0,
                                                 DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                                                 DWORD sub6, DWORD sub7, PSID* sid) {
    return frame::bool_from_status_and_record(
        RtlAllocateAndInitializeSid(authority, count, sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7, sid));
}

VELMORA_API PVOID WINAPI FreeSid(PSID sid) {
    RtlFreeSid(sid);
    return nullptr;
}

VELMORA_API BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
    const BOOL equal = RtlEqualSid(sid1, sid2);
    frame::set_last_error(ERROR_SUCCESS);
    return equal;
}

VELMORA_API BOOL WINAPI IsValidSid(PSID sid) { return RtlValidSid(sid); }

VELMORA_API DWORD WINAPI GetLengthSid(PSID sid) { return RtlLengthSid(sid); }

VELMORA_API DWORD WINAPI GetSidLengthRequired(UCHAR count) { return RtlLengthRequiredSid(count); }

VELMORA_API PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID sid) {
    frame::set_last_error(ERROR_SUCCESS);
    return RtlIdentifierAuthoritySid(sid);
}

VELMORA_API PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index) {
    frame::set_last_error(ERROR_SUCCESS);
    return RtlSubAuthoritySid(sid, index);
}

VELMORA_API PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid) {
    frame::set_last_error(ERROR_SUCCESS);
    return RtlSubAuthorityCountSid(sid);
}

VELMORA_API NTSTATUS WINAPI RtlInitializeSidEx(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, UCHAR count, ...) {
    if (count > SID_MAX_SUB_AUTHORITIES || authority == nullptr || sid == nullptr) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = RtlInitializeSid(sid, authority, count);
    if (status != STATUS_SUCCESS) return status;
    VELMORA_VA_LIST arguments;
    VELMORA_VA_START(arguments, count);
    for (UCHAR i = 0; i < count; ++i) *RtlSubAuthoritySid(sid, i) = va_arg(arguments, DWORD);
    VELMORA_VA_END(arguments);
    return STATUS_SUCCESS;
}
