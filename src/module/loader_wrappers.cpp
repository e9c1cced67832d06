// Thin wrappers of the native loader and activation contexts: each records a
// failing status as both the last error and the last status.
#include "base/activation_records.h"
#include "base/native.h"
#include "frame/status.h"
#include "module/module.h"

using namespace velmora;

VELMORA_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
    return frame::bool_from_status_and_record(LdrDisableThreadCalloutsForDll(module));
}

VELMORA_API BOOL WINAPI FindActCtxSectionStringW(DWORD flags, const GUID* extension, ULONG section, LPCWSTR name,
                                                 ACTCTX_SECTION_KEYED_DATA* data) {
    if (data == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, name);
    return frame::bool_from_status_and_record(
        RtlFindActivationContextSectionString(flags, extension, section, &counted, data));
}

VELMORA_API BOOL WINAPI QueryActCtxW(DWORD flags, HANDLE context, PVOID subinstance, ULONG info_class, PVOID buffer,
                                     SIZE_T size, SIZE_T* written) {
    return frame::bool_from_status_and_record(
        RtlQueryInformationActivationContext(flags, context, subinstance, info_class, buffer, size, written));
}

// The last error is left alone: the answer is the whole result.
VELMORA_API BOOL WINAPI IsApiSetImplemented(LPCSTR contract) {
    UNICODE_STRING name{};
    if (!RtlCreateUnicodeStringFromAsciiz(&name, contract)) return FALSE;
    BOOLEAN in_schema = FALSE;
    BOOLEAN present = FALSE;
    const NTSTATUS status = ApiSetQueryApiSetPresenceEx(&name, &in_schema, &present);
    RtlFreeUnicodeString(&name);
    return status == STATUS_SUCCESS && present != FALSE;
}

// Call-target validation is not supported: every call fails, with the first
// argument error that applies.
VELMORA_API BOOL WINAPI SetProcessValidCallTargets(HANDLE process, PVOID base, SIZE_T size, ULONG count,
                                                   PCFG_CALL_TARGET_INFO targets) {
    if (process == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (base == nullptr || size == 0 || count == 0 || targets == nullptr)
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    return frame::fail_with(ERROR_NOT_SUPPORTED);
}
