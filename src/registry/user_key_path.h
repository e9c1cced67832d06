// The key path formatted from the current user's SID, behind
// ZorvindRtlFormatCurrentUserKeyPath.
#pragma once

#include "base/records.h"
#include "base/types.h"

namespace velmora::registry {

// "\Registry\User\" and the SID's text ("S-", revision, '-', authority bytes 4
// to 7 big-endian, then '-' and each sub-authority, all in decimal) in a
// process-heap buffer of 32 bytes more than the text; STATUS_NO_MEMORY.
NTSTATUS format_user_key_path(const BYTE* sid, UNICODE_STRING* out);

}  // namespace velmora::registry
