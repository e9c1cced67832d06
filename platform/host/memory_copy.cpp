// Host service 0xFFFF0103: copies that the library offers the host (operation 1).
#include <cstring>

#include "host/gateway.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constexpr ULONG_PTR COPY = 1;

// The block holds three 64-bit fields: destination, source, byte count. The ranges may
// overlap. The result 1 says the bytes were copied; 0 leaves the copy to the caller.
DWORD memory_copy(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != COPY || block == nullptr) return 0;
    std::uint64_t fields[3];
    std::memcpy(fields, block, sizeof fields);
    if (fields[2] == 0) return 1;
    if (fields[0] == 0 || fields[1] == 0) return 0;
    std::memmove(reinterpret_cast<void*>(fields[0]), reinterpret_cast<const void*>(fields[1]), fields[2]);
    return 1;
}

VELMORA_SETUP(SETUP_SERVICES) void register_memory_copy() {
    register_service(velmora::host::SERVICE_MEMORY_COPY, memory_copy);
}

}  // namespace
}  // namespace velmora::platform::host
