// Bounded string copy: lstrcpynW.
#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

VELMORA_API LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int max_length) {
    if (max_length == 0) return destination;
    if (destination == nullptr || source == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    console::copy_bounded(destination, source, static_cast<DWORD>(max_length));
    return destination;
}
