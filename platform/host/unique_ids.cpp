// SERVICE_UNIQUE_ID: locally unique ids from one counter that starts above the
// well-known logon ids (0x3E3 to 0x3E7), so no id handed out names one of them.
#include <atomic>
#include <cstring>

#include "base/status.h"
#include "host/services.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constexpr std::uint64_t FIRST_ID = 0x3E8;
constinit std::atomic<std::uint64_t> next_id{FIRST_ID};

DWORD unique_id(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    if (handle != 0 || operation != services::UNIQUE_ID_QUERY) return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    if (block == nullptr) return static_cast<DWORD>(STATUS_ACCESS_VIOLATION);
    const std::uint64_t id = next_id.fetch_add(1, std::memory_order_relaxed);
    const velmora::host::unique_id_block luid{static_cast<std::uint32_t>(id), static_cast<std::int32_t>(id >> 32)};
    std::memcpy(block, &luid, sizeof luid);
    return STATUS_SUCCESS;
}

VELMORA_SETUP(SETUP_SERVICES) void register_unique_ids() {
    register_service(velmora::host::SERVICE_UNIQUE_ID, unique_id);
}

}  // namespace
}  // namespace velmora::platform::host
