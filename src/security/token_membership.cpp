// CheckTokenMembership and CheckTokenMembershipEx: whether a SID is among a token's enabled
// groups. Without a token the thread's is used, else an impersonation copy of the process
// token. Only groups are compared, never the token's user.
#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security_internal.h"

namespace velmora::security {
namespace {

// The token to read: the caller's (checked to be an impersonation token) or one opened here,
// which `opened` then closes.
BOOL token_to_read(HANDLE token, handle_guard& opened, HANDLE* out) {
    if (token != nullptr) {
        TOKEN_TYPE type;
        if (const NTSTATUS s = query_token_type(token, &type); !NT_SUCCESS(s)) return frame::fail_status_and_record(s);
        if (type != TokenImpersonation) return frame::fail_with(ERROR_NO_IMPERSONATION_TOKEN);
        *out = token;
        return TRUE;
    }
    NTSTATUS s = NtOpenThreadToken(current_thread(), TOKEN_QUERY, TRUE, &opened.handle);
    if (s == STATUS_NO_TOKEN) {
        handle_guard process_token;
        s = NtOpenProcessToken(current_process(), TOKEN_DUPLICATE, &process_token.handle);
        if (NT_SUCCESS(s)) {
            s = duplicate_token(process_token.handle, TOKEN_QUERY, SecurityImpersonation, TokenImpersonation, 0,
                                nullptr, &opened.handle);
        }
    }
    if (!NT_SUCCESS(s)) return frame::fail_status_and_record(s);
    *out = opened.handle;
    return TRUE;
}

// Frees a heap block on every exit path.
struct heap_block {
    void* p = nullptr;
    ~heap_block() {
        if (p != nullptr) kernel32::HeapFree(kernel32::GetProcessHeap(), 0, p);
    }
};

}  // namespace
}  // namespace velmora::security

using namespace velmora;

VELMORA_API BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL is_member) {
    if (is_member == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *is_member = FALSE;
    security::handle_guard opened;
    HANDLE read_from = nullptr;
    if (!security::token_to_read(token, opened, &read_from)) return FALSE;
    DWORD size = 0;
    if (GetTokenInformation(read_from, TokenGroups, nullptr, 0, &size) ||
        frame::last_error() != ERROR_INSUFFICIENT_BUFFER) {
        return FALSE;
    }
    security::heap_block groups{kernel32::HeapAlloc(kernel32::GetProcessHeap(), 0, size)};
    if (groups.p == nullptr) return frame::fail_with(ERROR_OUTOFMEMORY);
    if (!GetTokenInformation(read_from, TokenGroups, groups.p, size, &size)) return FALSE;
    const auto* list = static_cast<const TOKEN_GROUPS*>(groups.p);
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        if ((list->Groups[i].Attributes & SE_GROUP_ENABLED) == 0) continue;
        if (EqualSid(list->Groups[i].Sid, sid)) {
            *is_member = TRUE;
            break;
        }
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI CheckTokenMembershipEx(HANDLE token, PSID sid, DWORD flags, PBOOL is_member) {
    if (flags >= 2 || is_member == nullptr || !RtlValidSid(sid)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return CheckTokenMembership(token, sid, is_member);
}
