// Identity questions with fixed answers, and the debugger flag of the process block.
#include "base/errors.h"
#include "base/hresult.h"
#include "base/teb.h"
#include "frame/status.h"
#include "system/system.h"

using namespace velmora;

namespace {

constexpr HRESULT NOT_FOUND = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

VELMORA_API BOOL WINAPI GetOsManufacturingMode(PBOOL enabled) {
    if (enabled == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *enabled = FALSE;
    return TRUE;
}

VELMORA_API BOOL WINAPI IsDebuggerPresent() { return NtCurrentPeb()->BeingDebugged; }

VELMORA_API HRESULT WINAPI GetIntegratedDisplaySize(double* inches) {
    if (inches == nullptr) return E_INVALIDARG;
    *inches = 0;
    return NOT_FOUND;
}

// Error reports carry no extra memory here: nothing is recorded.
VELMORA_API HRESULT WINAPI WerRegisterMemoryBlock(PVOID, DWORD) { return E_NOTIMPL; }

VELMORA_API HRESULT WINAPI WerUnregisterMemoryBlock(PVOID) { return E_NOTIMPL; }
