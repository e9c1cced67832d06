// Beep: the host plays the tone while the caller sleeps for its duration, then
// stops it.
#include <velmora/sync.h>

#include "base/errors.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"

using namespace velmora;

namespace {

constexpr DWORD LOWEST_FREQUENCY = 0x25;
constexpr DWORD HIGHEST_FREQUENCY = 0x7FFF;

DWORD tone_call(DWORD frequency, DWORD duration) {
    return host::call(host::SERVICE_TONE, duration, nullptr, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(frequency)));
}

}  // namespace

VELMORA_API BOOL WINAPI Beep(DWORD frequency, DWORD duration) {
    if (frequency < LOWEST_FREQUENCY || frequency > HIGHEST_FREQUENCY) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (duration == 0) return TRUE;
    if (tone_call(frequency, duration) != 0) return frame::fail_with(ERROR_NOT_SUPPORTED);
    Sleep(duration);
    tone_call(frequency, 0);
    return TRUE;
}
