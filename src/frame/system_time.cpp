// The current time: as a file time (plain and precise), and split in UTC or local time.
#include "base/native.h"
#include "base/shared_page.h"
#include "frame/file_time.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"
#include "host/gateway.h"
#include "host/services.h"

namespace velmora::frame {
namespace {

bool query_system_time(ULONGLONG* time) {
    LARGE_INTEGER now;
    if (!NT_SUCCESS(NtQuerySystemTime(&now))) return false;
    *time = static_cast<ULONGLONG>(now.QuadPart);
    return true;
}

}  // namespace
}  // namespace velmora::frame

using namespace velmora;

// The native query refuses a null target and writes nothing; so do these.
VELMORA_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    ULONGLONG now;
    if (time != nullptr && frame::query_system_time(&now)) frame::store_file_time(time, now);
}

VELMORA_API void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time) {
    host::precise_time_block block{};
    if (host::call(host::SERVICE_PRECISE_TIME, host::PRECISE_TIME_QUERY, &block) != 0) {
        if (time != nullptr) frame::store_file_time(time, block.time);
        return;
    }
    GetSystemTimeAsFileTime(time);
}

VELMORA_API void WINAPI GetSystemTime(LPSYSTEMTIME time) {
    ULONGLONG now;
    if (!frame::query_system_time(&now)) return;
    frame::split_time(now, time);
}

VELMORA_API void WINAPI GetLocalTime(LPSYSTEMTIME time) {
    ULONGLONG now;
    if (!frame::query_system_time(&now)) return;
    FILETIME local = frame::make_file_time(now - static_cast<ULONGLONG>(base::time_zone_bias()));
    FileTimeToSystemTime(&local, time);
}
