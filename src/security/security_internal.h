// Helpers shared by the security family's files: the buffer probe and the small token steps
// that several exports take in the same way.
#pragma once

#include "base/native.h"
#include "base/types.h"
#include "security/security.h"

namespace velmora::security {

inline constexpr ACCESS_MASK READ_CONTROL_RIGHT = 0x00020000;
inline constexpr ACCESS_MASK WRITE_DAC_RIGHT = 0x00040000;
inline constexpr ACCESS_MASK WRITE_OWNER_RIGHT = 0x00080000;
inline constexpr ACCESS_MASK SYNCHRONIZE_RIGHT = 0x00100000;
inline constexpr ACCESS_MASK MAXIMUM_ALLOWED_RIGHT = 0x02000000;
inline constexpr ACCESS_MASK GENERIC_RIGHTS = 0xF0000000;

inline HANDLE current_process() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
inline HANDLE current_thread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

// Whether n bytes at p lie in committed, unguarded pages that are readable (inputs) or
// writable (outputs), as VirtualQuery reports them; a range that wraps never is.
bool probe_readable(const void* p, SIZE_T n);
bool probe_writable(const void* p, SIZE_T n);

// Whether `handle` is the current process or thread pseudo-handle or a handle that
// GetHandleInformation knows; the caller's last error is kept.
bool handle_known(HANDLE handle);

// NtDuplicateToken with the quality of service {12, level, static tracking, not effective-only}.
NTSTATUS duplicate_token(HANDLE token, ACCESS_MASK access, SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                         ULONG object_flags, PVOID descriptor, PHANDLE duplicate);

// The token's type (class 8).
NTSTATUS query_token_type(HANDLE token, TOKEN_TYPE* type);

// Closes a handle on every exit path.
struct handle_guard {
    HANDLE handle = nullptr;
    ~handle_guard() {
        if (handle != nullptr) NtClose(handle);
    }
};

}  // namespace velmora::security
