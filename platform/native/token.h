// The stand-in's token objects: one kind in the one handle table. A token never
// changes once made (privileges, groups and owner cannot be adjusted here), so every
// query reads it without a lock; duplication makes a new token.
#pragma once

#include "base/native.h"
#include "platform/native/objects.h"

namespace velmora::platform {

inline constexpr ULONG TOKEN_MAX_GROUPS = 16;
inline constexpr ULONG TOKEN_MAX_RESTRICTED = 16;
inline constexpr ULONG TOKEN_MAX_PRIVILEGES = 36;
inline constexpr ULONG TOKEN_DACL_BYTES = 256;

struct token_sid {
    alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD attributes;
};

struct token_object {
    object_header header;
    TOKEN_TYPE type;
    SECURITY_IMPERSONATION_LEVEL level;  // impersonation tokens only
    ULONG session_id;
    bool elevated;
    token_sid user;
    token_sid primary_group;
    ULONG group_count;
    token_sid groups[TOKEN_MAX_GROUPS];
    ULONG restricted_count;
    token_sid restricted[TOKEN_MAX_RESTRICTED];
    ULONG privilege_count;
    LUID_AND_ATTRIBUTES privileges[TOKEN_MAX_PRIVILEGES];
    alignas(4) unsigned char default_dacl[TOKEN_DACL_BYTES];
};

// Whether the calling thread's effective token (its impersonation token, else the
// process token) holds privilege `value` enabled.
bool caller_privilege_enabled(ULONG value);

// Copies the user SID of the calling thread's effective token into `sid` (room for
// SECURITY_MAX_SID_SIZE bytes); false when no token can be had.
bool caller_token_user(unsigned char* sid);

// Sets or, with a null handle, ends a thread's impersonation: NtSetInformationThread's
// impersonation-token class, whose rights are THREAD_SET_THREAD_TOKEN and TOKEN_IMPERSONATE.
NTSTATUS set_thread_impersonation_token(HANDLE thread, PVOID information, ULONG length);

}  // namespace velmora::platform
