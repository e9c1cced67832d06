// Thread contexts and extended state: the native layer captures and lays out
// contexts; these exports add the length negotiation and the feature masks.
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr DWORD XSTATE_BIT = 0x40;
constexpr ULONG64 ALL_FEATURES = ~ULONG64{0};

bool has_all(DWORD flags, DWORD wanted) { return (flags & wanted) == wanted; }

// The extended context a CONTEXT_XSTATE context carries right after its legacy part.
CONTEXT_EX* extended_part(PCONTEXT context) {
    return reinterpret_cast<CONTEXT_EX*>(reinterpret_cast<BYTE*>(context) + process::LEGACY_CONTEXT_BYTES);
}

}  // namespace

VELMORA_API BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context) {
    const NTSTATUS status = NtGetContextThread(thread, context);
    if (status < 0) return frame::fail_status_no_teb(status);
    return TRUE;
}

// Never changes a context: a thread that can be named gets "not supported".
VELMORA_API BOOL WINAPI SetThreadContext(HANDLE thread, const CONTEXT* context) {
    // GetThreadId refuses a handle above 32 bits (6) and reports a failed query.
    if (thread != process::current_thread() && GetThreadId(thread) == 0) return FALSE;
    return frame::fail_with(context == nullptr ? ERROR_NOACCESS : ERROR_NOT_SUPPORTED);
}

VELMORA_API BOOL WINAPI InitializeContext2(PVOID buffer, DWORD context_flags, PCONTEXT* context, PDWORD context_length,
                                           ULONG64 xstate_compaction_mask) {
    const DWORD given = *context_length;
    DWORD flags = context_flags;
    NTSTATUS status = RtlGetExtendedContextLength2(flags, context_length, xstate_compaction_mask);
    if (status == STATUS_NOT_SUPPORTED && (flags & XSTATE_BIT) != 0) {
        flags &= ~XSTATE_BIT;
        status = RtlGetExtendedContextLength2(flags, context_length, xstate_compaction_mask);
    }
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    if (buffer == nullptr || given < *context_length) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    CONTEXT_EX* header = nullptr;
    status = RtlInitializeExtendedContext2(buffer, flags, &header, xstate_compaction_mask);
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    *context = reinterpret_cast<PCONTEXT>(reinterpret_cast<BYTE*>(header) + header->Legacy.Offset);
    return TRUE;
}

VELMORA_API BOOL WINAPI InitializeContext(PVOID buffer, DWORD context_flags, PCONTEXT* context, PDWORD context_length) {
    return InitializeContext2(buffer, context_flags, context, context_length, ALL_FEATURES);
}

VELMORA_API BOOL WINAPI CopyContext(PCONTEXT destination, DWORD context_flags, PCONTEXT source) {
    return process::on_failure(RtlCopyContext(destination, context_flags, source));
}

VELMORA_API DWORD64 WINAPI GetEnabledXStateFeatures() { return RtlGetEnabledExtendedFeatures(ALL_FEATURES); }

VELMORA_API BOOL WINAPI GetXStateFeaturesMask(PCONTEXT context, PDWORD64 feature_mask) {
    const DWORD flags = context->ContextFlags;
    if (!has_all(flags, CONTEXT_AMD64)) return FALSE;
    *feature_mask = has_all(flags, CONTEXT_FLOATING_POINT) ? XSTATE_MASK_LEGACY : 0;
    if (!has_all(flags, CONTEXT_XSTATE)) return TRUE;
    *feature_mask |= RtlGetExtendedFeaturesMask(extended_part(context));
    return TRUE;
}

VELMORA_API BOOL WINAPI SetXStateFeaturesMask(PCONTEXT context, DWORD64 feature_mask) {
    if (!has_all(context->ContextFlags, CONTEXT_AMD64)) return FALSE;
    if ((feature_mask & XSTATE_MASK_LEGACY) != 0) context->ContextFlags |= CONTEXT_FLOATING_POINT;
    if (!has_all(context->ContextFlags, CONTEXT_XSTATE)) return feature_mask < 4 ? TRUE : FALSE;
    RtlSetExtendedFeaturesMask(extended_part(context), feature_mask);
    return TRUE;
}
