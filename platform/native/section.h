// What the file code asks of sections: whether a file is mapped where a new
// end of file would cut it.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace velmora::platform {

// True when a section of the file (device, inode) larger than `size` has a
// view mapped: cutting the file there would leave the view's pages without
// backing, so the platform refuses (STATUS_USER_MAPPED_FILE).
bool user_mapped_beyond(dev_t device, ino_t inode, std::uint64_t size);

}  // namespace velmora::platform
