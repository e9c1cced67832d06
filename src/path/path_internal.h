// Helpers shared by the path families: classification of DOS paths, the process
// lock around the current directory, case-blind comparison, host path queries.
#pragma once

#include "base/errors.h"
#include "base/file_records.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "base/types.h"
#include "host/gateway.h"
#include "nls/nls.h"
#include "path/dos_path_rules.h"
#include "path/path.h"

namespace velmora::path {

// Ordinal comparison with case ignored, as every comparison "without case" of
// the path rules is made: through CompareStringOrdinal.
inline bool equal_ignoring_case(const WCHAR* a, SIZE_T a_length, const WCHAR* b, SIZE_T b_length) {
    return CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL;
}
template <SIZE_T N>
inline bool equal_ignoring_case(const WCHAR* a, SIZE_T a_length, const char16_t (&literal)[N]) {
    return equal_ignoring_case(a, a_length, literal, N - 1);
}

// The current directory record passes when its buffer is present, its length is
// even and length < maximum length < 521 bytes.
inline bool current_directory_usable(const UNICODE_STRING& s) {
    return s.Buffer != nullptr && (s.Length & 1) == 0 && s.Length < s.MaximumLength && s.MaximumLength < 521;
}

// Holds the process lock (the process block's fast lock) for a scope. entered
// is false when the process block, its parameters or its lock are missing, or
// the lock could not be entered.
struct process_lock {
    PEB* peb = nullptr;
    bool entered = false;

    process_lock() {
        peb = NtCurrentPeb();
        if (peb == nullptr || peb->ProcessParameters == nullptr || peb->FastPebLock == nullptr) return;
        entered = NT_SUCCESS(RtlEnterCriticalSection(peb->FastPebLock));
    }
    ~process_lock() { release(); }
    process_lock(const process_lock&) = delete;
    process_lock& operator=(const process_lock&) = delete;

    void release() {
        if (entered) RtlLeaveCriticalSection(peb->FastPebLock);
        entered = false;
    }
    UNICODE_STRING& current_directory() const { return peb->ProcessParameters->CurrentDirectory.DosPath; }
};

// The device test of the full-path function: true when the last component of
// `name` (a drive, rooted or relative path) names a DOS device.
bool last_component_is_device(const WCHAR* name, SIZE_T length);

}  // namespace velmora::path
