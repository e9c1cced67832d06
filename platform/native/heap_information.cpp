// Heap information: RtlQueryHeapInformation, RtlSetHeapInformation.
#include <malloc.h>

#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/heap.h"

namespace {

// The front end every heap reports: the low-fragmentation one.
constexpr ULONG LOW_FRAGMENTATION_HEAP = 2;

struct largest_free_block_query {
    ULONG flags;
    ULONG reserved;
    ULONGLONG largest;
};
static_assert(sizeof(largest_free_block_query) == 16);

// A capped heap's room left; for a growable one, what malloc holds free for reuse.
ULONGLONG largest_free_block(const velmora::platform::heap_summary_record& summary) {
    if (summary.maximum != 0) return summary.maximum > summary.bytes ? summary.maximum - summary.bytes : 0;
    return mallinfo2().fordblks;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlQueryHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length,
                                                 SIZE_T* return_length) {
    using namespace velmora::platform;
    heap_summary_record summary;
    switch (info_class) {
    case HeapCompatibilityInformation: {
        if (!heap_summary(heap, &summary)) return STATUS_INVALID_PARAMETER;
        if (return_length != nullptr) *return_length = sizeof(ULONG);
        if (buffer == nullptr || length < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(buffer, &LOW_FRAGMENTATION_HEAP, sizeof(ULONG));
        return STATUS_SUCCESS;
    }
    case HEAP_LARGEST_FREE_BLOCK_INFORMATION: {
        if (!heap_summary(heap, &summary)) return STATUS_INVALID_PARAMETER;
        if (return_length != nullptr) *return_length = sizeof(largest_free_block_query);
        if (buffer == nullptr || length < sizeof(largest_free_block_query)) return STATUS_BUFFER_TOO_SMALL;
        largest_free_block_query query;
        std::memcpy(&query, buffer, sizeof query);
        query.largest = largest_free_block(summary);
        std::memcpy(buffer, &query, sizeof query);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

NTDLL_API NTSTATUS NTAPI RtlSetHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length) {
    using namespace velmora::platform;
    switch (info_class) {
    case HeapCompatibilityInformation: {
        if (!is_heap(heap)) return STATUS_INVALID_PARAMETER;
        if (buffer == nullptr || length < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        ULONG front_end;
        std::memcpy(&front_end, buffer, sizeof front_end);
        // Every heap already is what front end 2 asks for; no other is offered.
        return front_end == LOW_FRAGMENTATION_HEAP ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    }
    case HeapEnableTerminationOnCorruption:
        // Process-wide; a corrupt block is never handed to free here anyway.
        return STATUS_SUCCESS;
    case HeapOptimizeResources: {
        struct {
            ULONG version;
            ULONG flags;
        } request;
        if (buffer == nullptr || length != sizeof request) return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(&request, buffer, sizeof request);
        if (request.version != 1) return STATUS_INVALID_PARAMETER;
        if (heap != nullptr && !is_heap(heap)) return STATUS_INVALID_PARAMETER;
        malloc_trim(0);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}
