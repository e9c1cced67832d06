// Helpers shared by the registry exports: ANSI names, native records read
// through a stack buffer with a heap retry, and the value-type predicates.
#pragma once

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/key_records.h"
#include "base/native.h"
#include "base/status.h"
#include "base/types.h"
#include "frame/ansi.h"
#include "registry/registry.h"

namespace velmora::registry {

inline constexpr DWORD REGISTRY_CODE_PAGE = 0;  // CP_ACP

inline bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

inline bool is_empty(const WCHAR* s) { return s == nullptr || s[0] == 0; }
inline bool is_empty(const char* s) { return s == nullptr || s[0] == 0; }

// A name or class argument of an ANSI export, converted by the heap form with
// the caller's last error kept. convert() answers 0 to go on (get() is null
// when the argument was null or its conversion failed without an error), else
// the error the conversion left, which the export returns.
struct ansi_name {
    frame::heap_wide_string text;

    DWORD convert(const char* s);
    WCHAR* get() const { return text.get(); }
};

// A native information record: first the 256-byte stack buffer; while the call
// answers STATUS_BUFFER_OVERFLOW with a larger length, a process-heap buffer of
// that length replaces it and the call is repeated.
struct native_record {
    alignas(8) BYTE stack[256];
    base::heap_block heap;
    BYTE* data = stack;
    ULONG length = sizeof stack;

    template <typename T>
    const T* as() const {
        return reinterpret_cast<const T*>(data);
    }
};

// query(buffer, length, &needed) is the native call. With `retry` false only
// the stack buffer is tried (STATUS_BUFFER_OVERFLOW then leaves the fixed part).
// STATUS_NO_MEMORY when a heap buffer cannot be had.
template <typename Query>
NTSTATUS read_record(native_record* record, bool retry, Query query) {
    for (;;) {
        ULONG needed = 0;
        NTSTATUS status = query(record->data, record->length, &needed);
        if (status != STATUS_BUFFER_OVERFLOW || !retry || needed <= record->length) return status;
        record->heap.reset();
        record->data = static_cast<BYTE*>(record->heap.allocate(needed));
        if (record->data == nullptr) {
            record->data = record->stack;
            record->length = sizeof record->stack;
            return STATUS_NO_MEMORY;
        }
        record->length = needed;
    }
}

inline NTSTATUS query_full_information(HANDLE key, native_record* record, bool retry) {
    return read_record(record, retry, [key](BYTE* buffer, ULONG length, ULONG* needed) {
        return NtQueryKey(key, KEY_FULL_INFORMATION_CLASS, buffer, length, needed);
    });
}

inline LONG error_of(NTSTATUS status) { return static_cast<LONG>(RtlNtStatusToDosError(status)); }

}  // namespace velmora::registry
