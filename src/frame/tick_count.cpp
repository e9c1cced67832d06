// Tick counts: the host's 64-bit millisecond count and what is derived from it.
#include "base/status.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "host/gateway.h"

using namespace velmora;

VELMORA_API ULONGLONG WINAPI GetTickCount64() { return host::tick_count(); }

VELMORA_API DWORD WINAPI GetTickCount() { return static_cast<DWORD>(host::tick_count()); }

VELMORA_API BOOL WINAPI QueryUnbiasedInterruptTime(ULONGLONG* time) {
    if (time == nullptr) return frame::fail_status_and_record(STATUS_INVALID_PARAMETER);
    // Milliseconds to 100-nanosecond units.
    *time = host::tick_count() * 10000;
    return TRUE;
}
