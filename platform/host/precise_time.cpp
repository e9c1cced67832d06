// The host's precise system time.
#include <time.h>

#include "platform/host/host_internal.h"
#include "platform/native/futex.h"

namespace velmora::platform::host {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG UNIX_EPOCH_AS_FILE_TIME = 116444736000000000ull;

// The result 1 says the time was written.
DWORD precise_time(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::PRECISE_TIME_QUERY || block == nullptr) return 0;
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    const ULONGLONG time = UNIX_EPOCH_AS_FILE_TIME + static_cast<ULONGLONG>(now.tv_sec) * 10000000ull +
                           static_cast<ULONGLONG>(now.tv_nsec) / 100 +
                           static_cast<ULONGLONG>(system_time_offset());
    write_block(block, services::precise_time_block{time});
    return 1;
}

VELMORA_SETUP(SETUP_SERVICES) void register_precise_time() {
    register_service(services::SERVICE_PRECISE_TIME, precise_time);
}

}  // namespace
}  // namespace velmora::platform::host
