// Tokens and impersonation: the wrappers over the native token calls, duplication,
// impersonating oneself or a logged-on user, the restricted test, the token claims query,
// and the calls that would change a token, which are refused.
#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security_internal.h"

namespace velmora::security {

NTSTATUS duplicate_token(HANDLE token, ACCESS_MASK access, SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                         ULONG object_flags, PVOID descriptor, PHANDLE duplicate) {
    SECURITY_QUALITY_OF_SERVICE qos{sizeof qos, level, SECURITY_STATIC_TRACKING, FALSE};
    OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, nullptr, object_flags, descriptor, &qos};
    return NtDuplicateToken(token, access, &attributes, FALSE, type, duplicate);
}

NTSTATUS query_token_type(HANDLE token, TOKEN_TYPE* type) {
    ULONG returned = 0;
    return NtQueryInformationToken(token, TokenType, type, sizeof *type, &returned);
}

namespace {

NTSTATUS set_thread_token(HANDLE thread, HANDLE token) {
    return NtSetInformationThread(thread, THREAD_IMPERSONATION_TOKEN_CLASS, &token, sizeof token);
}

constexpr ACCESS_MASK QUERY_AND_IMPERSONATE = TOKEN_QUERY | TOKEN_IMPERSONATE;

}  // namespace
}  // namespace velmora::security

using namespace velmora;
using security::handle_guard;

VELMORA_API BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    return frame::bool_from_status_and_record(NtOpenProcessToken(process, access, token));
}

VELMORA_API BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, PHANDLE token) {
    return frame::bool_from_status_and_record(NtOpenThreadToken(thread, access, open_as_self != FALSE, token));
}

VELMORA_API BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                                            LPVOID information, DWORD length, PDWORD returned) {
    return frame::bool_from_status_and_record(
        NtQueryInformationToken(token, information_class, information, length, returned));
}

VELMORA_API BOOL WINAPI SetThreadToken(PHANDLE thread, HANDLE token) {
    const HANDLE target = thread != nullptr ? *thread : security::current_thread();
    return frame::bool_from_status_and_record(security::set_thread_token(target, token));
}

VELMORA_API BOOL WINAPI RevertToSelf() {
    return frame::bool_from_status_and_record(security::set_thread_token(security::current_thread(), nullptr));
}

VELMORA_API NTSTATUS NTAPI RtlImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
    handle_guard process_token, copy;
    NTSTATUS status = NtOpenProcessToken(security::current_process(), TOKEN_DUPLICATE, &process_token.handle);
    if (!NT_SUCCESS(status)) return status;
    status = security::duplicate_token(process_token.handle, TOKEN_IMPERSONATE, level, TokenImpersonation, 0,
                                       nullptr, &copy.handle);
    if (!NT_SUCCESS(status)) return status;
    return security::set_thread_token(security::current_thread(), copy.handle);
}

VELMORA_API BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
    return frame::bool_from_status_and_record(RtlImpersonateSelf(level));
}

VELMORA_API BOOL WINAPI PrivilegeCheck(HANDLE token, PPRIVILEGE_SET required, LPBOOL result) {
    BOOLEAN held = FALSE;
    const NTSTATUS status = NtPrivilegeCheck(token, required, &held);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    *result = held;
    return TRUE;
}

VELMORA_API BOOL WINAPI DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES attributes,
                                         SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, PHANDLE duplicate) {
    const ULONG flags = attributes != nullptr && attributes->bInheritHandle ? OBJ_INHERIT : 0;
    PVOID descriptor = attributes != nullptr ? attributes->lpSecurityDescriptor : nullptr;
    return frame::bool_from_status_and_record(
        security::duplicate_token(token, access, level, type, flags, descriptor, duplicate));
}

VELMORA_API BOOL WINAPI DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE duplicate) {
    return DuplicateTokenEx(token, security::QUERY_AND_IMPERSONATE, nullptr, level, TokenImpersonation, duplicate);
}

VELMORA_API BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token) {
    TOKEN_TYPE type;
    NTSTATUS status = security::query_token_type(token, &type);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    if (type == TokenPrimary) {
        handle_guard copy;
        status = security::duplicate_token(token, security::QUERY_AND_IMPERSONATE, SecurityImpersonation,
                                           TokenImpersonation, 0, nullptr, &copy.handle);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
        return frame::bool_from_status_and_record(security::set_thread_token(security::current_thread(), copy.handle));
    }
    SECURITY_IMPERSONATION_LEVEL level;
    ULONG returned = 0;
    status = NtQueryInformationToken(token, TokenImpersonationLevel, &level, sizeof level, &returned);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    if (level < SecurityImpersonation) return frame::fail_with(ERROR_BAD_IMPERSONATION_LEVEL);
    return frame::bool_from_status_and_record(security::set_thread_token(security::current_thread(), token));
}

VELMORA_API BOOL WINAPI IsTokenRestricted(HANDLE token) {
    ULONG size = 0;
    NTSTATUS status = NtQueryInformationToken(token, TokenRestrictedSids, nullptr, 0, &size);
    if (status != STATUS_BUFFER_TOO_SMALL) return frame::fail_status_and_record(status);
    const HANDLE heap = kernel32::GetProcessHeap();
    void* groups = kernel32::HeapAlloc(heap, 0, size);
    if (groups == nullptr) return frame::fail_with(ERROR_OUTOFMEMORY);
    status = NtQueryInformationToken(token, TokenRestrictedSids, groups, size, &size);
    const BOOL restricted = NT_SUCCESS(status) && static_cast<const TOKEN_GROUPS*>(groups)->GroupCount != 0;
    kernel32::HeapFree(heap, 0, groups);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    return restricted;
}

VELMORA_API BOOL WINAPI SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS, LPVOID, DWORD) {
    TOKEN_TYPE type;
    const NTSTATUS status = security::query_token_type(token, &type);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    return frame::fail_with(ERROR_ACCESS_DENIED);
}

VELMORA_API BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES,
                                              PDWORD) {
    return SetTokenInformation(token, TokenPrivileges, nullptr, 0);
}

VELMORA_API NTSTATUS NTAPI RtlAdjustPrivilege(ULONG, BOOLEAN, BOOLEAN thread, PBOOLEAN) {
    constexpr ACCESS_MASK ADJUST_AND_QUERY = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    handle_guard token;
    NTSTATUS status = thread ? NtOpenThreadToken(security::current_thread(), ADJUST_AND_QUERY, FALSE, &token.handle)
                             : NtOpenProcessToken(security::current_process(), ADJUST_AND_QUERY, &token.handle);
    if (!NT_SUCCESS(status)) return status;
    TOKEN_TYPE type;
    status = security::query_token_type(token.handle, &type);
    return NT_SUCCESS(status) ? STATUS_ACCESS_DENIED : status;
}

VELMORA_API NTSTATUS NTAPI NtQuerySecurityAttributesToken(HANDLE token, PCUNICODE_STRING attributes, ULONG count,
                                                          PVOID buffer, ULONG length, PULONG needed) {
    TOKEN_TYPE type;
    const NTSTATUS status = security::query_token_type(token, &type);
    if (!NT_SUCCESS(status)) return status;
    if (count != 0 && attributes == nullptr) return STATUS_INVALID_PARAMETER;
    if (!security::probe_writable(needed, sizeof *needed)) return STATUS_ACCESS_VIOLATION;
    *needed = sizeof(CLAIM_SECURITY_ATTRIBUTES_INFORMATION);
    if (length < sizeof(CLAIM_SECURITY_ATTRIBUTES_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;
    if (!security::probe_writable(buffer, sizeof(CLAIM_SECURITY_ATTRIBUTES_INFORMATION))) {
        return STATUS_ACCESS_VIOLATION;
    }
    const CLAIM_SECURITY_ATTRIBUTES_INFORMATION empty{1, 0, 0, nullptr};
    __builtin_memcpy(buffer, &empty, sizeof empty);
    return STATUS_SUCCESS;
}
