// lstrcpynA: the ANSI bounded copy, byte for byte.
#include "base/errors.h"
#include "frame/status.h"
#include "security/security.h"

using namespace velmora;

VELMORA_API LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int max_length) {
    if (max_length == 0) return destination;
    if (source == nullptr || destination == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER, LPSTR{nullptr});
    int i = 0;
    for (; i < max_length - 1 && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}
