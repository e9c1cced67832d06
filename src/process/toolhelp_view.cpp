// The enumerators' access to a snapshot: one view per call, and the checked,
// compare-and-exchange step of a shared cursor.
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "process/process_internal.h"
#include "process/toolhelp_internal.h"

namespace velmora::process {
namespace {

// A view of the snapshot for the length of one call; unmapped on every path.
struct snapshot_view {
    unsigned char* base = nullptr;
    SIZE_T bytes = 0;

    NTSTATUS map(HANDLE snapshot) {
        void* address = nullptr;
        const NTSTATUS status = NtMapViewOfSection(snapshot, current_process(), &address, 0, 0, nullptr, &bytes,
                                                   VIEW_SHARE, 0, PAGE_READWRITE);
        if (NT_SUCCESS(status)) base = static_cast<unsigned char*>(address);
        return status;
    }
    ~snapshot_view() {
        if (base != nullptr) NtUnmapViewOfSection(current_process(), base);
    }

    ULONG* field(std::size_t offset) const { return reinterpret_cast<ULONG*>(base + offset); }
};

ULONG load(const ULONG* field) { return __atomic_load_n(field, __ATOMIC_ACQUIRE); }

}  // namespace

bool entry_inside(SIZE_T view_bytes, ULONG offset, ULONG index, SIZE_T bytes) {
    // At most 2^32 + 2^32 * 1080 + 1080 + 48: no overflow in 64 bits.
    const unsigned long long end = sizeof(snapshot_header) + (unsigned long long)offset +
                                   (unsigned long long)index * bytes + bytes;
    return end <= view_bytes;
}

BOOL take_snapshot_entry(HANDLE snapshot, const snapshot_list& list, bool first, void* entry, snapshot_taken* taken) {
    snapshot_view view;
    const NTSTATUS status = view.map(snapshot);
    if (!NT_SUCCESS(status)) return frame::fail_status(status);
    if (view.bytes < sizeof(snapshot_header)) return frame::fail_with(ERROR_INVALID_DATA);
    ULONG* cursor = view.field(list.cursor);
    ULONG at = first ? 0 : load(cursor);
    for (;;) {
        if (at >= load(view.field(list.count))) {
            if (first) __atomic_store_n(cursor, 0u, __ATOMIC_RELEASE);
            return frame::fail_with(ERROR_NO_MORE_FILES);
        }
        const ULONG offset = list.offset == ~std::size_t{0} ? 0 : load(view.field(list.offset));
        if (!entry_inside(view.bytes, offset, at, list.entry_bytes)) return frame::fail_with(ERROR_INVALID_DATA);
        std::memcpy(entry, view.base + sizeof(snapshot_header) + offset + SIZE_T{at} * list.entry_bytes,
                    list.entry_bytes);
        if (first) {
            __atomic_store_n(cursor, 1u, __ATOMIC_RELEASE);
            break;
        }
        if (__atomic_compare_exchange_n(cursor, &at, at + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) break;
    }
    if (taken != nullptr) *taken = {at, load(view.field(offsetof(snapshot_header, owner_process_id)))};
    return TRUE;
}

}  // namespace velmora::process
