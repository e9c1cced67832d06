// The NT status that the library's native-style functions report for a Win32
// error of a function they call.
#pragma once

#include "base/types.h"

namespace velmora::file {

NTSTATUS status_of_error(DWORD error);

}  // namespace velmora::file
