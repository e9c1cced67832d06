// Attaching to and detaching from a console: AllocConsole, FreeConsole.
#include "base/errors.h"
#include "base/native.h"
#include "base/teb.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"
#include "host/gateway.h"

using namespace velmora;

namespace {

// Both run under the process lock, which guards the standard handles; `alloc`
// takes all three of the new console's handles, a detach only replaces those
// that were console handles.
BOOL attach(bool alloc) {
    PEB* peb = RtlGetCurrentPeb();
    RTL_USER_PROCESS_PARAMETERS* parameters = peb->ProcessParameters;
    RTL_CRITICAL_SECTION* lock = peb->FastPebLock;
    if (parameters == nullptr || lock == nullptr || RtlEnterCriticalSection(lock) != 0) {
        return frame::fail_with(ERROR_INVALID_HANDLE);
    }
    host::console_attach_block block{};
    const ULONG_PTR operation = alloc ? host::CONSOLE_ATTACH_ALLOC : host::CONSOLE_ATTACH_FREE;
    if (!console::reply_ok(host::call(host::SERVICE_CONSOLE_ATTACH, operation, &block))) {
        RtlLeaveCriticalSection(lock);
        return FALSE;
    }
    parameters->ConsoleHandle = reinterpret_cast<HANDLE>(block.console);
    HANDLE* standard[3] = {&parameters->StandardInput, &parameters->StandardOutput, &parameters->StandardError};
    const std::uint64_t given[3] = {block.input, block.output, block.error};
    for (int i = 0; i < 3; ++i) {
        if (alloc || is_console_handle(*standard[i])) *standard[i] = reinterpret_cast<HANDLE>(given[i]);
    }
    RtlLeaveCriticalSection(lock);
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI AllocConsole() { return attach(true); }

VELMORA_API BOOL WINAPI FreeConsole() { return attach(false); }
