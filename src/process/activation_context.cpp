// Activation contexts: wrappers of the native layer's, which record a failing
// status as both the last error and the last status.
#include <velmora/activation.h>

#include "base/native.h"
#include "base/types.h"
#include "frame/status.h"

using namespace velmora;

VELMORA_API HANDLE WINAPI CreateActCtxW(PCACTCTXW request) {
    HANDLE context = nullptr;
    const NTSTATUS status = RtlCreateActivationContext(&context, request);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status, INVALID_HANDLE_VALUE);
    return context;
}

VELMORA_API BOOL WINAPI ActivateActCtx(HANDLE context, ULONG_PTR* cookie) {
    return frame::bool_from_status_and_record(RtlActivateActivationContext(0, context, cookie));
}

VELMORA_API BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
    RtlDeactivateActivationContext(flags, cookie);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetCurrentActCtx(HANDLE* context) {
    return frame::bool_from_status_and_record(RtlGetActiveActivationContext(context));
}

VELMORA_API void WINAPI AddRefActCtx(HANDLE context) { RtlAddRefActivationContext(context); }

VELMORA_API void WINAPI ReleaseActCtx(HANDLE context) { RtlReleaseActivationContext(context); }
