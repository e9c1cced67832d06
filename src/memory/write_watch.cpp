// GetWriteWatch and ResetWriteWatch: the native layer's write watch of
// MEM_WRITE_WATCH allocations, answering 0 or, on failure, 0xFFFFFFFF.
#include "base/native.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "memory/memory.h"

namespace velmora::memory {
namespace {

constexpr UINT WATCH_FAILED = 0xFFFFFFFF;

UINT watch_result(NTSTATUS status) {
    if (status == STATUS_SUCCESS) return 0;
    frame::set_error_and_status(status);
    return WATCH_FAILED;
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API UINT WINAPI GetWriteWatch(DWORD flags, PVOID base, SIZE_T size, PVOID* addresses, ULONG_PTR* count,
                                      LPDWORD granularity) {
    return memory::watch_result(
        NtGetWriteWatch(kernel32::GetCurrentProcess(), flags, base, size, addresses, count, granularity));
}

VELMORA_API UINT WINAPI ResetWriteWatch(LPVOID base, SIZE_T size) {
    return memory::watch_result(NtResetWriteWatch(kernel32::GetCurrentProcess(), base, size));
}
