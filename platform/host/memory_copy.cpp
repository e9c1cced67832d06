// The host's memory copy: copies that the library offers the host.
#include <cstring>

#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

// The result 1 says the bytes were copied; 0 leaves the copy to the caller.
DWORD memory_copy(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::MEMORY_COPY_OFFER || block == nullptr) return 0;
    const auto copy = read_block<services::memory_copy_block>(block);
    if (copy.bytes == 0) return 1;
    if (copy.destination == 0 || copy.source == 0) return 0;
    std::memmove(reinterpret_cast<void*>(copy.destination), reinterpret_cast<const void*>(copy.source), copy.bytes);
    return 1;
}

VELMORA_SETUP(SETUP_SERVICES) void register_memory_copy() {
    register_service(services::SERVICE_MEMORY_COPY, memory_copy);
}

}  // namespace
}  // namespace velmora::platform::host
