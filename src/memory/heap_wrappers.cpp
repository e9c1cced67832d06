// The heap functions with code here: HeapCompact, HeapWalk,
// HeapQueryInformation, HeapSetInformation, HeapDestroy. The rest of the heap
// family are forwarders to the native layer and the runtime.
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "memory/memory_internal.h"

namespace velmora::memory {
namespace {

struct largest_free_block_query {
    ULONG flags;
    ULONG reserved;
    ULONGLONG largest;
};
static_assert(sizeof(largest_free_block_query) == 16 && offsetof(largest_free_block_query, largest) == 8);

}  // namespace

// Every flag the caller set maps to its native one.
USHORT to_native_flags(WORD flags) {
    USHORT native = 0;
    if (flags & PROCESS_HEAP_ENTRY_BUSY) native |= RTL_HEAP_BUSY;
    if (flags & PROCESS_HEAP_REGION) native |= RTL_HEAP_SEGMENT;
    if (flags & PROCESS_HEAP_UNCOMMITTED_RANGE) native |= RTL_HEAP_UNCOMMITTED_RANGE;
    return native;
}

// Back, the first match wins: busy, then region, then uncommitted.
WORD from_native_flags(USHORT native) {
    if (native & RTL_HEAP_BUSY) return PROCESS_HEAP_ENTRY_BUSY;
    if (native & RTL_HEAP_SEGMENT) return PROCESS_HEAP_REGION;
    if (native & RTL_HEAP_UNCOMMITTED_RANGE) return PROCESS_HEAP_UNCOMMITTED_RANGE;
    return 0;
}

namespace {

// The 16-byte block/region union and the last pointer-sized field sit at
// 16 and 32 in the caller's entry, at 24 and 40 in the native one.
constexpr std::size_t UNION_BYTES = 16;
constexpr std::size_t ENTRY_UNION = 16, ENTRY_LAST = 32;
constexpr std::size_t NATIVE_UNION = 24, NATIVE_LAST = 40;

void to_native(const PROCESS_HEAP_ENTRY& entry, RTL_HEAP_WALK_ENTRY* native) {
    *native = RTL_HEAP_WALK_ENTRY{};
    native->DataAddress = entry.lpData;
    native->DataSize = entry.cbData;
    native->OverheadBytes = entry.cbOverhead;
    native->SegmentIndex = entry.iRegionIndex;
    native->Flags = to_native_flags(entry.wFlags);
    auto* to = reinterpret_cast<unsigned char*>(native);
    const auto* from = reinterpret_cast<const unsigned char*>(&entry);
    std::memcpy(to + NATIVE_UNION, from + ENTRY_UNION, UNION_BYTES);
    std::memcpy(to + NATIVE_LAST, from + ENTRY_LAST, sizeof(void*));
}

void from_native(const RTL_HEAP_WALK_ENTRY& native, PROCESS_HEAP_ENTRY* entry) {
    entry->lpData = native.DataAddress;
    entry->cbData = static_cast<DWORD>(native.DataSize);
    entry->cbOverhead = native.OverheadBytes;
    entry->iRegionIndex = native.SegmentIndex;
    entry->wFlags = from_native_flags(native.Flags);
    auto* to = reinterpret_cast<unsigned char*>(entry);
    const auto* from = reinterpret_cast<const unsigned char*>(&native);
    std::memcpy(to + ENTRY_UNION, from + NATIVE_UNION, UNION_BYTES);
    std::memcpy(to + ENTRY_LAST, from + NATIVE_LAST, sizeof(void*));
}

// Any nonzero status fails, informational ones too.
BOOL exactly_success(NTSTATUS status) {
    if (status == STATUS_SUCCESS) return TRUE;
    return frame::fail_status_and_record(status);
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;
using namespace velmora::memory;

VELMORA_API SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags) {
    largest_free_block_query query{flags, 0, 0};
    const NTSTATUS status =
        RtlQueryHeapInformation(heap, HEAP_LARGEST_FREE_BLOCK_INFORMATION, &query, sizeof query, nullptr);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    if (query.largest == 0) frame::set_last_error(ERROR_SUCCESS);
    return query.largest;
}

VELMORA_API BOOL WINAPI HeapWalk(HANDLE heap, LPPROCESS_HEAP_ENTRY entry) {
    if (entry == nullptr) return frame::fail_status_and_record(STATUS_INVALID_PARAMETER);
    RTL_HEAP_WALK_ENTRY native;
    to_native(*entry, &native);
    const NTSTATUS status = RtlWalkHeap(heap, &native);
    if (status != STATUS_SUCCESS) return frame::fail_status_and_record(status);
    from_native(native, entry);
    return TRUE;
}

VELMORA_API BOOL WINAPI HeapQueryInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                             PVOID information, SIZE_T length, SIZE_T* return_length) {
    return exactly_success(
        RtlQueryHeapInformation(heap, ULONG(information_class), information, length, return_length));
}

VELMORA_API BOOL WINAPI HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                           PVOID information, SIZE_T length) {
    return exactly_success(RtlSetHeapInformation(heap, ULONG(information_class), information, length));
}

VELMORA_API BOOL WINAPI HeapDestroy(HANDLE heap) {
    if (RtlDestroyHeap(heap) == nullptr) return TRUE;
    return frame::fail_with(ERROR_INVALID_HANDLE);
}
