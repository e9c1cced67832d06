// CreateMemoryResourceNotification: an event whose state says, once and for
// good, whether memory was low (load above 94) or high (load below 90) when
// it was made.
#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "sync/sync_internal.h"

namespace velmora::memory {
namespace {

constexpr DWORD LOW_LOAD_ABOVE = 94;
constexpr DWORD HIGH_LOAD_BELOW = 90;
constexpr ACCESS_MASK NOTIFICATION_ACCESS = 0x1F0003;

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API HANDLE WINAPI CreateMemoryResourceNotification(MEMORY_RESOURCE_NOTIFICATION_TYPE type) {
    if (type > HighMemoryResourceNotification) return frame::fail_with(ERROR_INVALID_PARAMETER);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return nullptr;
    const BOOLEAN signalled = type == LowMemoryResourceNotification ? status.dwMemoryLoad > memory::LOW_LOAD_ABOVE
                                                                   : status.dwMemoryLoad < memory::HIGH_LOAD_BELOW;
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES plain = sync::create_attributes(&oa, nullptr, static_cast<LPCWSTR>(nullptr));
    HANDLE handle = nullptr;
    const NTSTATUS created = NtCreateEvent(&handle, memory::NOTIFICATION_ACCESS, plain, NotificationEvent, signalled);
    return sync::always_set(created, handle);
}
