// Thread contexts and extended contexts.
//
// NtGetContextThread serves the calling thread only: stopping another running
// Linux thread at an arbitrary point takes signal tricks that fight the
// sanitizers and the stand-in's own locks, so any other thread answers
// STATUS_NOT_SUPPORTED. The calling thread's context is a register capture
// (RtlCaptureContext), copied as its ContextFlags ask; the platform calls the
// current thread's context not meaningful, so where it is captured is free.
//
// Extended context layout, from the buffer: the CONTEXT at the first 16-byte
// boundary, its CONTEXT_EX right after the 1232 bytes, and with CONTEXT_XSTATE
// the extended state at the next 64-byte boundary: an XSAVE_AREA_HEADER and the
// enabled features (XCR0 beyond x87 and SSE, which the CONTEXT itself holds) at
// their standard offsets less the 576 bytes of the legacy area and header.
// Offsets in CONTEXT_EX count from the CONTEXT_EX itself.
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/platform_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

using namespace velmora::platform;

namespace {

constexpr ULONG AMD64 = 0x100000;
constexpr ULONG CONTROL = 0x1;
constexpr ULONG INTEGER = 0x2;
constexpr ULONG SEGMENTS = 0x4;
constexpr ULONG FLOATING = 0x8;
constexpr ULONG DEBUG = 0x10;
constexpr ULONG XSTATE = 0x40;
constexpr ULONG KNOWN_PARTS = CONTROL | INTEGER | SEGMENTS | FLOATING | DEBUG | XSTATE;

constexpr ULONG LEGACY_BYTES = sizeof(CONTEXT);
constexpr ULONG STANDARD_AREA_START = 576;  // legacy area (512) + header (64)
constexpr ULONG64 LEGACY_FEATURES = 3;

// The control switch: when false the stand-in reports no extended state.
constinit std::atomic<bool> extended_state_enabled{true};

ULONG64 machine_features() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return LEGACY_FEATURES;
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (ULONG64(high) << 32 | low);
}

ULONG64 enabled_features() {
    static const ULONG64 features = machine_features();
    return extended_state_enabled.load(std::memory_order_relaxed) ? features : (features & LEGACY_FEATURES);
}

// Bytes of the extended state for `features` (beyond the legacy ones), header included.
ULONG xstate_length(ULONG64 features) {
    ULONG end = STANDARD_AREA_START;
    for (unsigned feature = 2; feature < 63; ++feature) {
        if ((features & (ULONG64{1} << feature)) == 0) continue;
        unsigned size, offset, c, d;
        __cpuid_count(0xD, feature, size, offset, c, d);
        if (offset + size > end) end = offset + size;
    }
    return end - STANDARD_AREA_START + sizeof(XSAVE_AREA_HEADER);
}

ULONG64 extended_only(ULONG64 mask) { return mask & enabled_features() & ~LEGACY_FEATURES; }

bool has_xstate() { return extended_only(~ULONG64{0}) != 0; }

BYTE* align_up(void* p, ULONG_PTR alignment) {
    const auto value = reinterpret_cast<ULONG_PTR>(p);
    return reinterpret_cast<BYTE*>((value + alignment - 1) & ~(alignment - 1));
}

XSAVE_AREA_HEADER* xstate_header(CONTEXT_EX* ex) {
    return reinterpret_cast<XSAVE_AREA_HEADER*>(reinterpret_cast<BYTE*>(ex) + ex->XState.Offset);
}

CONTEXT_EX* extended_of(CONTEXT* context) {
    return reinterpret_cast<CONTEXT_EX*>(reinterpret_cast<BYTE*>(context) + LEGACY_BYTES);
}

// The parts of CONTEXT that each flag names.
void copy_parts(CONTEXT* to, const CONTEXT* from, ULONG parts) {
    if (parts & CONTROL) {
        to->SegCs = from->SegCs;
        to->SegSs = from->SegSs;
        to->EFlags = from->EFlags;
        to->Rsp = from->Rsp;
        to->Rip = from->Rip;
    }
    if (parts & INTEGER) {
        to->Rax = from->Rax;
        to->Rcx = from->Rcx;
        to->Rdx = from->Rdx;
        to->Rbx = from->Rbx;
        to->Rbp = from->Rbp;
        to->Rsi = from->Rsi;
        to->Rdi = from->Rdi;
        std::memcpy(&to->R8, &from->R8, 8 * sizeof(DWORD64));
    }
    if (parts & SEGMENTS) {
        to->SegDs = from->SegDs;
        to->SegEs = from->SegEs;
        to->SegFs = from->SegFs;
        to->SegGs = from->SegGs;
    }
    if (parts & FLOATING) {
        to->MxCsr = from->MxCsr;
        to->FltSave = from->FltSave;
    }
    if (parts & DEBUG) {
        to->Dr0 = from->Dr0;
        to->Dr1 = from->Dr1;
        to->Dr2 = from->Dr2;
        to->Dr3 = from->Dr3;
        to->Dr6 = from->Dr6;
        to->Dr7 = from->Dr7;
    }
}

}  // namespace

VELMORA_CONTROL_API void velmora_control_set_extended_state(bool enabled) {
    extended_state_enabled.store(enabled, std::memory_order_relaxed);
}

namespace {

void enable_extended_state() { extended_state_enabled.store(true, std::memory_order_relaxed); }

VELMORA_SETUP(SETUP_OBJECTS) void register_context_reset() { register_reset_hook(enable_extended_state); }

}  // namespace

NTDLL_API NTSTATUS NTAPI NtGetContextThread(HANDLE thread, CONTEXT* context) {
    object_header* object;
    const NTSTATUS status = reference_handle(thread, object_kind::thread, THREAD_GET_CONTEXT, &object);
    if (status != STATUS_SUCCESS) return status;
    const bool self = reinterpret_cast<thread_object_record*>(object)->tid == current_thread()->tid;
    release_object(object);
    if (!self) return STATUS_NOT_SUPPORTED;
    if (context == nullptr) return STATUS_ACCESS_VIOLATION;
    if ((context->ContextFlags & AMD64) == 0) return STATUS_INVALID_PARAMETER;
    alignas(16) CONTEXT captured;
    RtlCaptureContext(&captured);
    copy_parts(context, &captured, context->ContextFlags & (CONTROL | INTEGER | SEGMENTS | FLOATING));
    if (context->ContextFlags & DEBUG) {
        context->Dr0 = context->Dr1 = context->Dr2 = context->Dr3 = context->Dr6 = context->Dr7 = 0;
    }
    return STATUS_SUCCESS;
}

NTDLL_API ULONG64 NTAPI RtlGetEnabledExtendedFeatures(ULONG64 feature_mask) {
    return enabled_features() & feature_mask;
}

NTDLL_API NTSTATUS NTAPI RtlGetExtendedContextLength2(ULONG context_flags, PULONG length, ULONG64 compaction_mask) {
    if ((context_flags & AMD64) == 0 || (context_flags & ~(AMD64 | KNOWN_PARTS)) != 0) return STATUS_INVALID_PARAMETER;
    ULONG bytes = 15 + LEGACY_BYTES + sizeof(CONTEXT_EX);
    if (context_flags & XSTATE) {
        if (!has_xstate()) return STATUS_NOT_SUPPORTED;
        bytes += 63 + xstate_length(extended_only(compaction_mask));
    }
    *length = bytes;
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlInitializeExtendedContext2(PVOID buffer, ULONG context_flags, CONTEXT_EX** context_ex,
                                                       ULONG64 compaction_mask) {
    if ((context_flags & AMD64) == 0 || (context_flags & ~(AMD64 | KNOWN_PARTS)) != 0) return STATUS_INVALID_PARAMETER;
    if ((context_flags & XSTATE) && !has_xstate()) return STATUS_NOT_SUPPORTED;
    auto* context = reinterpret_cast<CONTEXT*>(align_up(buffer, 16));
    std::memset(context, 0, LEGACY_BYTES);
    context->ContextFlags = context_flags;
    CONTEXT_EX* ex = extended_of(context);
    ex->Legacy = {-static_cast<LONG>(LEGACY_BYTES), LEGACY_BYTES};
    BYTE* end = reinterpret_cast<BYTE*>(ex + 1);
    if (context_flags & XSTATE) {
        BYTE* area = align_up(end, 64);
        const ULONG bytes = xstate_length(extended_only(compaction_mask));
        ex->XState = {static_cast<LONG>(area - reinterpret_cast<BYTE*>(ex)), bytes};
        std::memset(area, 0, bytes);
        end = area + bytes;
    } else {
        ex->XState = {static_cast<LONG>(sizeof(CONTEXT_EX)), 0};
    }
    ex->All = {-static_cast<LONG>(LEGACY_BYTES), static_cast<DWORD>(end - reinterpret_cast<BYTE*>(context))};
    *context_ex = ex;
    return STATUS_SUCCESS;
}

NTDLL_API ULONG64 NTAPI RtlGetExtendedFeaturesMask(CONTEXT_EX* context_ex) {
    if (context_ex->XState.Length < sizeof(XSAVE_AREA_HEADER)) return 0;
    return xstate_header(context_ex)->Mask & ~LEGACY_FEATURES;
}

NTDLL_API void NTAPI RtlSetExtendedFeaturesMask(CONTEXT_EX* context_ex, ULONG64 feature_mask) {
    if (context_ex->XState.Length < sizeof(XSAVE_AREA_HEADER)) return;
    xstate_header(context_ex)->Mask = extended_only(feature_mask);
}

// Copies the parts both the flags and the source name; CONTEXT_XSTATE needs
// an extended state on both sides, the destination's large enough for the
// source's features.
NTDLL_API NTSTATUS NTAPI RtlCopyContext(CONTEXT* destination, ULONG context_flags, CONTEXT* source) {
    if ((context_flags & AMD64) == 0 || (source->ContextFlags & AMD64) == 0) return STATUS_INVALID_PARAMETER;
    const ULONG parts = context_flags & source->ContextFlags & KNOWN_PARTS;
    if ((context_flags & XSTATE) != 0) {
        if ((parts & XSTATE) == 0 || (destination->ContextFlags & XSTATE) == 0) return STATUS_INVALID_PARAMETER;
        CONTEXT_EX* from = extended_of(source);
        CONTEXT_EX* to = extended_of(destination);
        if (from->XState.Length < sizeof(XSAVE_AREA_HEADER) || to->XState.Length < sizeof(XSAVE_AREA_HEADER)) {
            return STATUS_INVALID_PARAMETER;
        }
        const ULONG needed = xstate_length(xstate_header(from)->Mask);
        if (needed > to->XState.Length) return STATUS_BUFFER_OVERFLOW;
        std::memcpy(xstate_header(to), xstate_header(from), needed);
    }
    copy_parts(destination, source, parts);
    destination->ContextFlags |= AMD64 | parts;
    return STATUS_SUCCESS;
}
