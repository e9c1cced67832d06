// The rule by which process and thread exports accept a handle: one the host
// gave out (its upper 32 bits zero) or the pseudo handle named for the
// operation. Anything else is refused before any host call.
#pragma once

#include "base/types.h"

namespace velmora::base {

inline bool accepts_handle(HANDLE handle, HANDLE pseudo) {
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    return (value >> 32) == 0 || handle == pseudo;
}

}  // namespace velmora::base
