// Exports of the security family (published in <velmora/security.h>), and the two routines
// other subsystems share: the token user query and the file-security descriptor builder.
#pragma once

#include <velmora/security.h>

#include "base/native.h"
#include "base/types.h"

namespace velmora::security {

// What the token user query fills: the 16-byte user record followed by the SID.
struct token_user_buffer {
    alignas(8) unsigned char bytes[88];
    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(bytes)->User.Sid; }
};

// The calling thread's token user (its impersonation token, else the process token's),
// or the failing status.
NTSTATUS query_token_user(token_user_buffer& out);

// The synthetic self-relative descriptor of files and keys: owner information (bit 1) only,
// the owner being the token user. Stores the size needed in *needed in every case it gets to.
NTSTATUS build_file_security(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR buffer, ULONG length,
                             ULONG* needed);

// The well-known SID table in its order: the type and SID of entry `index`, false past the end.
bool well_known_sid_at(ULONG index, DWORD* type, PSID* sid);

}  // namespace velmora::security
