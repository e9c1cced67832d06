// What the stand-in's token objects share with its SID, ACL and descriptor routines:
// bounded readers of the published records. Each reader looks only inside the
// record's own stated size, so a malformed record is refused rather than overrun.
#pragma once

#include <cstdint>

#include "base/native.h"

namespace velmora::platform {

inline constexpr ULONG SID_HEADER_BYTES = 8;
inline constexpr ULONG ACE_HEADER_BYTES = 4;
inline constexpr ULONG ACCESS_ACE_HEAD_BYTES = 8;  // header and mask; the SID follows

constexpr ULONG sid_length(const SID* sid) { return SID_HEADER_BYTES + 4u * sid->SubAuthorityCount; }

// Whether the SID at `p` fits in `room` bytes and is well formed.
bool sid_fits(const void* p, ULONG room);

// The first byte after the last ACE, or null when the ACL is malformed.
unsigned char* first_free_ace(const ACL* acl);

}  // namespace velmora::platform
