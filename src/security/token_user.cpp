// The token user query that the registry and account lookup share: the calling thread's
// token opened as self, else the process token, asked for its user.
#include "base/status.h"
#include "security/security_internal.h"

namespace velmora::security {

NTSTATUS query_token_user(token_user_buffer& out) {
    handle_guard token;
    NTSTATUS status = NtOpenThreadToken(current_thread(), TOKEN_QUERY, TRUE, &token.handle);
    if (status == STATUS_NO_TOKEN) status = NtOpenProcessToken(current_process(), TOKEN_QUERY, &token.handle);
    if (!NT_SUCCESS(status)) return status;
    ULONG returned = 0;
    return NtQueryInformationToken(token.handle, TokenUser, out.bytes, sizeof out.bytes, &returned);
}

}  // namespace velmora::security
