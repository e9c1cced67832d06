// Host service 0x8F: the thread pool's wait, through the one wait engine. The
// wake event comes first in the wait, so a set request or a close is never
// starved by a handle that is signalled again and again.
//
// What the engine answers besides its first two objects and the time-out is
// passed on unchanged, and the thread pool consumes the wait without a
// callback: a closed or unwaitable handle gives 0xC0000008 (invalid handle) or
// the engine's refusal, and an abandoned mutex gives 0x81 (abandoned, object
// 1) with the mutex now owned by the waiting thread, as any wait leaves it.
#include <cstring>

#include "base/status.h"
#include "host/services.h"
#include "platform/host/host_internal.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

using velmora::host::thread_pool_wait_block;

DWORD thread_pool_wait(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation == velmora::host::THREAD_POOL_WAIT_PROBE) return STATUS_SUCCESS;
    if (block == nullptr) return static_cast<DWORD>(STATUS_ACCESS_VIOLATION);
    thread_pool_wait_block request;
    std::memcpy(&request, block, sizeof request);
    const HANDLE handles[2] = {reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<std::uint32_t>(operation))),
                               reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(request.handle))};
    LARGE_INTEGER timeout{.QuadPart = request.timeout};
    const bool forever = request.timeout == velmora::host::THREAD_POOL_WAIT_FOREVER;
    const NTSTATUS status =
        wait_for_handles(request.handle != 0 ? 2 : 1, handles, false, false, forever ? nullptr : &timeout);
    switch (status) {
    case STATUS_WAIT_0:
        return velmora::host::THREAD_POOL_WAIT_WOKEN;
    case STATUS_WAIT_0 + 1:
        return velmora::host::THREAD_POOL_WAIT_SIGNALLED;
    case STATUS_TIMEOUT:
        return velmora::host::THREAD_POOL_WAIT_TIMED_OUT;
    default:
        return static_cast<DWORD>(status);
    }
}

VELMORA_SETUP(SETUP_SERVICES) void register_thread_pool_wait() {
    register_service(velmora::host::SERVICE_THREAD_POOL_WAIT, thread_pool_wait);
}

}  // namespace
}  // namespace velmora::platform::host
