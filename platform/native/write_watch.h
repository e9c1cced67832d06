// Write watch over the kernel's asynchronous userfaultfd write protection:
// a watched page is write-protected without a fault handler, the kernel lifts
// the protection itself on the first write, and PAGEMAP_SCAN reports (and can
// protect again) the pages written since.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace velmora::platform::write_watch {

// Starts (or restarts) watching [start, start + length), every page clean.
// False when the kernel offers no asynchronous write protection.
bool watch(ULONG_PTR start, ULONG_PTR length);

// Marks the pages of the range clean again.
bool reset(ULONG_PTR start, ULONG_PTR length);

// The pages of [start, end) written since their last reset, in address order,
// at most *count of them into `addresses`; *count gets how many. With `reset`
// the reported pages are clean afterwards. False when the kernel refuses.
bool written(ULONG_PTR start, ULONG_PTR end, bool reset, PVOID* addresses, ULONG_PTR* count);

}  // namespace velmora::platform::write_watch
