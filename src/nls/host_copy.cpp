// The copies the NLS readers offer the host before they copy themselves.
#include <cstring>

#include "host/gateway.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

void offered_copy(void* destination, const void* source, SIZE_T bytes) {
    if (bytes >= HOST_OFFERED_COPY_BYTES) {
        host::memory_copy_block block = {reinterpret_cast<ULONGLONG>(destination),
                                         reinterpret_cast<ULONGLONG>(source), bytes};
        if (host::call(host::SERVICE_MEMORY_COPY, host::MEMORY_COPY_OFFER, &block)) return;
    }
    std::memmove(destination, source, bytes);
}

}  // namespace velmora::nls
