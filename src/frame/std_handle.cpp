// The process's standard handles, kept in its process parameters. They are
// read and written without a lock, as single pointer-sized accesses.
#include "base/errors.h"
#include "base/native.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "frame/status.h"

namespace velmora::frame {
namespace {

// The process-parameters field of a standard device, or null for any other number.
HANDLE* std_handle_field(DWORD device) {
    RTL_USER_PROCESS_PARAMETERS* parameters = RtlGetCurrentPeb()->ProcessParameters;
    switch (device) {
    case STD_INPUT_HANDLE: return &parameters->StandardInput;
    case STD_OUTPUT_HANDLE: return &parameters->StandardOutput;
    case STD_ERROR_HANDLE: return &parameters->StandardError;
    default: return nullptr;
    }
}

}  // namespace
}  // namespace velmora::frame

using namespace velmora;

VELMORA_API HANDLE WINAPI GetStdHandle(DWORD device) {
    HANDLE* field = frame::std_handle_field(device);
    if (field == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

VELMORA_API BOOL WINAPI SetStdHandle(DWORD device, HANDLE handle) {
    HANDLE* field = frame::std_handle_field(device);
    if (field == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    __atomic_store_n(field, handle, __ATOMIC_RELAXED);
    return TRUE;
}
