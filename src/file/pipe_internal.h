// What the pipe families share: the pipe control codes of NtFsControlFile and
// the impersonation of a pipe's client.
#pragma once

#include "base/types.h"

namespace velmora::file {

inline constexpr ULONG FSCTL_PIPE_DISCONNECT = 0x110004;
inline constexpr ULONG FSCTL_PIPE_LISTEN = 0x110008;
inline constexpr ULONG FSCTL_PIPE_IMPERSONATE = 0x11001C;
inline constexpr ULONG FSCTL_PIPE_PEEK = 0x11400C;
inline constexpr ULONG FSCTL_PIPE_TRANSCEIVE = 0x11C017;

// Impersonation of a pipe's client (operation 13, then a copy of the process token).
NTSTATUS impersonate_client(HANDLE pipe);

}  // namespace velmora::file
