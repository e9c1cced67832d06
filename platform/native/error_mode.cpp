// The thread error mode in the native encoding, kept in the thread block.
#include "base/native.h"
#include "base/status.h"

namespace {

// 0x10 fail critical errors, 0x20 no fault error box, 0x40 no open-file error box.
constexpr ULONG VALID_THREAD_ERROR_MODE = 0x10 | 0x20 | 0x40;

}  // namespace

NTDLL_API ULONG NTAPI RtlGetThreadErrorMode() { return NtCurrentTeb()->HardErrorMode; }

NTDLL_API NTSTATUS NTAPI RtlSetThreadErrorMode(ULONG mode, PULONG old_mode) {
    if (mode & ~VALID_THREAD_ERROR_MODE) return STATUS_INVALID_PARAMETER_1;
    TEB* teb = NtCurrentTeb();
    if (old_mode != nullptr) *old_mode = teb->HardErrorMode;
    teb->HardErrorMode = mode;
    return STATUS_SUCCESS;
}
