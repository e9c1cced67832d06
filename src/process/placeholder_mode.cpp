// The calling thread's placeholder compatibility mode: one byte of its thread
// block, 0 to 3.
#include "base/teb.h"
#include "process/process.h"

namespace {

constexpr CHAR HIGHEST_MODE = 3;
constexpr CHAR REFUSED = -1;

}  // namespace

VELMORA_API CHAR NTAPI ZorvindRtlQueryThreadPlaceholderCompatibilityMode() {
    return NtCurrentTeb()->PlaceholderCompatibilityMode;
}

VELMORA_API CHAR NTAPI ZorvindRtlSetThreadPlaceholderCompatibilityMode(CHAR mode) {
    if (static_cast<unsigned char>(mode) > HIGHEST_MODE) return REFUSED;
    TEB* teb = NtCurrentTeb();
    const CHAR previous = teb->PlaceholderCompatibilityMode;
    teb->PlaceholderCompatibilityMode = mode;
    return previous;
}
