// NtClose and NtDuplicateObject over the one handle table.
#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"

using namespace velmora::platform;

namespace {

// Only the calling process exists here, by its pseudo handle or a handle to it.
bool is_this_process(HANDLE process) {
    if (process == CURRENT_PROCESS_HANDLE) return true;
    object_header* object;
    if (reference_handle(process, object_kind::process, 0, &object) != STATUS_SUCCESS) return false;
    release_object(object);
    return true;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI NtClose(HANDLE handle) { return close_handle(handle); }

NTDLL_API NTSTATUS NTAPI NtDuplicateObject(HANDLE source_process, HANDLE source, HANDLE target_process,
                                           PHANDLE target, ACCESS_MASK access, ULONG attributes, ULONG options) {
    if (!is_this_process(source_process)) return STATUS_INVALID_HANDLE;
    if (target_process != nullptr && !is_this_process(target_process)) return STATUS_INVALID_HANDLE;
    NTSTATUS status = STATUS_SUCCESS;
    if (target != nullptr && target_process != nullptr) {
        ULONG kept = attributes;
        if (options & DUPLICATE_SAME_ATTRIBUTES) {
            ULONG source_attributes = 0;
            query_handle(source, nullptr, &source_attributes);
            kept = source_attributes;
        }
        // Only the inherit bit carries over to the copy.
        kept &= OBJ_INHERIT;
        status = duplicate_handle(source, access, (options & DUPLICATE_SAME_ACCESS) != 0, kept, target);
    }
    if (options & DUPLICATE_CLOSE_SOURCE) {
        const NTSTATUS closed = close_handle(source);
        if (status == STATUS_SUCCESS && target == nullptr) status = closed;
    }
    return status;
}
