// The current user's SID and the key path formatted from it, behind
// ZorvindRtlFormatCurrentUserKeyPath.
#pragma once

#include "base/records.h"
#include "base/types.h"

namespace velmora::registry {

inline constexpr ULONG USER_SID_BYTES = 88;  // the token user record's buffer

// The current user's SID in the platform's record layout (revision, count,
// 6-byte authority, sub-authorities).
NTSTATUS current_user_sid(BYTE* sid);

// "\Registry\User\" and the SID's text ("S-", revision, '-', authority bytes 4
// to 7 big-endian, then '-' and each sub-authority, all in decimal) in a
// process-heap buffer of 32 bytes more than the text; STATUS_NO_MEMORY.
NTSTATUS format_user_key_path(const BYTE* sid, UNICODE_STRING* out);

}  // namespace velmora::registry
