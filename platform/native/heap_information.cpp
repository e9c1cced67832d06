// Heap information: RtlQueryHeapInformation, RtlSetHeapInformation.
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/heap.h"
#include "platform/native/heap_slabs.h"

namespace {

using namespace velmora::platform;

// The front end every heap reports: the low-fragmentation one.
constexpr ULONG LOW_FRAGMENTATION_HEAP = 2;

// Overlays the caller's buffer in both directions: the whole struct is copied in, only `largest`
// is replaced, and the whole is copied back, so `flags` and `reserved` return as the caller set
// them.
struct largest_free_block_query {
    ULONG flags;
    ULONG reserved;
    ULONGLONG largest;
};
static_assert(sizeof(largest_free_block_query) == 16);

// Only the flags kept from the heap's creation count here, as the information calls take no
// per-call flags.
bool serialized(const heap_parts& parts) { return (parts.flags & HEAP_NO_SERIALIZE) == 0; }

// The usable size of the largest committed free block, segments' and slabs'.
ULONGLONG largest_free_block(const heap_parts& parts) {
    SIZE_T largest;
    {
        // The inner scope drops the space's lock before the slabs are asked; `largest` gets its
        // first value here, so this step must stay ahead of the comparison below.
        segments::space_guard guard(*parts.space, serialized(parts));
        // Block headers are not counted: a free block of 4 granules takes 64 bytes and reports 48.
        largest = segments::largest_free(*parts.space);
    }
    if (parts.uses_slabs) {
        SIZE_T slot = slabs::largest_free(parts.index);
        if (slot > largest) largest = slot;
    }
    return largest;
}

// Slabs are left alone; only whole pages inside free segment blocks are given back, past each
// block's header and bin links, so the lists stay walkable.
void give_back_free_pages(HANDLE heap) {
    heap_parts parts;
    // Looks the handle up afresh, so a heap already destroyed when its turn comes in the all-heaps
    // loop is passed over.
    if (!heap_parts_of(heap, &parts)) return;
    segments::space_guard guard(*parts.space, serialized(parts));
    segments::give_back_free_pages(*parts.space);
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlQueryHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length,
                                                 SIZE_T* return_length) {
    heap_parts parts;
    switch (info_class) {
    case HeapCompatibilityInformation: {
        if (!heap_parts_of(heap, &parts)) return STATUS_INVALID_PARAMETER;
        // Set before the buffer is checked, so a caller can pass a null buffer, learn the size
        // from the failed call and retry.
        if (return_length != nullptr) *return_length = sizeof(ULONG);
        if (buffer == nullptr || length < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(buffer, &LOW_FRAGMENTATION_HEAP, sizeof(ULONG));
        return STATUS_SUCCESS;
    }
    case HEAP_LARGEST_FREE_BLOCK_INFORMATION: {
        if (!heap_parts_of(heap, &parts)) return STATUS_INVALID_PARAMETER;
        if (return_length != nullptr) *return_length = sizeof(largest_free_block_query);
        if (buffer == nullptr || length < sizeof(largest_free_block_query)) return STATUS_BUFFER_TOO_SMALL;
        largest_free_block_query query;
        // Copying, rather than casting the pointer, asks no alignment of the caller's buffer.
        std::memcpy(&query, buffer, sizeof query);
        query.largest = largest_free_block(parts);
        std::memcpy(buffer, &query, sizeof query);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

NTDLL_API NTSTATUS NTAPI RtlSetHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length) {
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
        // Process-wide; a block whose header fails its signature is refused, never followed.
        return STATUS_SUCCESS;
    case HeapOptimizeResources: {
        struct {
            ULONG version;
            ULONG flags;
        } request;
        // The length must match exactly, so a longer buffer is refused too, unlike in the other
        // classes.
        if (buffer == nullptr || length != sizeof request) return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(&request, buffer, sizeof request);
        if (request.version != 1) return STATUS_INVALID_PARAMETER;
        if (heap != nullptr) {
            if (!is_heap(heap)) return STATUS_INVALID_PARAMETER;
            give_back_free_pages(heap);
            return STATUS_SUCCESS;
        }
        // Every heap of the process.
        PVOID heaps[slabs::MAX_HEAPS];
        // The table lock is released on return, so the list is a snapshot that may go stale during
        // the loop.
        ULONG count = RtlGetProcessHeaps(slabs::MAX_HEAPS, heaps);
        for (ULONG i = 0; i < count && i < slabs::MAX_HEAPS; ++i) give_back_free_pages(heaps[i]);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}
