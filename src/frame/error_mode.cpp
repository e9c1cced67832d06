// The process error mode (one word of the library's own) and the thread error
// mode (kept by the native layer in its own encoding).
#include <atomic>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "frame/frame.h"
#include "frame/status.h"

namespace velmora::frame {
namespace {

static_assert(std::atomic<UINT>::is_always_lock_free);

// Stored whole: no bit is checked, masked or combined.
constinit std::atomic<UINT> process_error_mode{0};

// API flags 0x0001, 0x0002 and 0x8000 sit at 0x10, 0x20 and 0x40 natively.
constexpr DWORD THREAD_ERROR_MODE_FLAGS = 0x8003;
constexpr ULONG to_native_mode(DWORD mode) { return ((mode << 4) & 0x30) | (mode >> 9); }
constexpr DWORD from_native_mode(ULONG mode) { return ((mode & 0x40) << 9) | ((mode >> 4) & 3); }

static_assert(to_native_mode(0x8003) == 0x70 && from_native_mode(0x70) == 0x8003);
static_assert(to_native_mode(0x0001) == 0x10 && to_native_mode(0x0002) == 0x20 && to_native_mode(0x8000) == 0x40);

}  // namespace
}  // namespace velmora::frame

using namespace velmora::frame;

VELMORA_API UINT WINAPI GetErrorMode() { return process_error_mode.load(std::memory_order_relaxed); }

VELMORA_API UINT WINAPI SetErrorMode(UINT mode) { return process_error_mode.exchange(mode, std::memory_order_acq_rel); }

VELMORA_API DWORD WINAPI GetThreadErrorMode() { return from_native_mode(RtlGetThreadErrorMode()); }

VELMORA_API BOOL WINAPI SetThreadErrorMode(DWORD new_mode, LPDWORD old_mode) {
    if ((new_mode & ~THREAD_ERROR_MODE_FLAGS) != 0) return fail_with(ERROR_INVALID_PARAMETER);
    NTSTATUS status = RtlSetThreadErrorMode(to_native_mode(new_mode), old_mode);
    if (status != STATUS_SUCCESS) return fail_status_and_record(status);
    if (old_mode != nullptr) *old_mode = from_native_mode(*old_mode);
    return TRUE;
}
