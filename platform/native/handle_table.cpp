// The one handle table: three ranges of slots (native, console, host I/O),
// each a directory of lazily made pages of entries.
#include "platform/native/handle_table.h"

#include <mutex>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "base/status.h"
#include "platform/native/namespace.h"

namespace velmora::platform {
namespace {

// Maps handle values to objects by plain arithmetic: a value gives a range and an index, and the
// index gives a page and a slot. Inserting reuses a freed slot or takes the next unused one, and
// counts both a handle and a reference on the object. Lookups take the range's lock shared and
// leave with a reference of their own; inserts, closes and attribute changes take it exclusively.
// Closing empties the slot under the lock, then runs the kind's hook and drops the reference after
// the lock is released.
constexpr std::uint32_t PAGE_ENTRIES = 1024;
constexpr std::uint32_t MAX_ENTRIES = 1u << 26;  // console and host I/O values stay within 0x4/0x5xxxxxxx
// 65536 page pointers per range; the pages themselves are allocated as indexes reach them.
constexpr std::uint32_t PAGES = MAX_ENTRIES / PAGE_ENTRIES;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;

// While `object` is null the slot is on the free list and next_free links to the following free
// slot, or is NO_ENTRY at the end.
struct handle_entry {
    object_header* object;  // null when free
    ACCESS_MASK access;
    ULONG attributes;
    std::uint32_t next_free;
};

// Each range has its own lock, so work on one does not block another. `used` never shrinks: every
// index below it is either live or on the free list.
struct handle_range_pages {
    std::shared_mutex lock;
    std::array<handle_entry*, PAGES> pages{};
    std::uint32_t used = 0;  // entries handed out at least once
    std::uint32_t free_head = NO_ENTRY;
};

// Made on first use and never freed, so a lookup from a late destructor still works.
handle_range_pages* ranges() {
    static handle_range_pages* table = new handle_range_pages[3];
    return table;
}

handle_range_pages& range_table(handle_range range) { return ranges()[static_cast<size_t>(range)]; }

// The entry at `index`, or null when its page was never made. Lock held.
handle_entry* entry_at(handle_range_pages& r, std::uint32_t index) {
    // Also turns away well-formed values that were never handed out.
    if (index >= r.used) return nullptr;
    handle_entry* page = r.pages[index / PAGE_ENTRIES];
    return page != nullptr ? &page[index % PAGE_ENTRIES] : nullptr;
}

bool is_pseudo(HANDLE handle) { return handle == CURRENT_PROCESS_HANDLE || handle == CURRENT_THREAD_HANDLE; }

// Drops the handle count of `object` after its entry went; the last handle takes
// a name out of the namespace.
void handle_gone(object_header* object, HANDLE handle) {
    const bool last = object->handles.fetch_sub(1, std::memory_order_acq_rel) == 1;
    // Objects without a parent directory have no name to remove.
    if (last && object->parent != nullptr) unlink_if_unused(object);
    const kind_operations& ops = kind_ops(object->kind);
    if (ops.on_close != nullptr) ops.on_close(object, handle, last);
    // Has to come last: this may be the final reference, and the unlinking and the hook above
    // still use the object.
    release_object(object);
}

constexpr ULONG KEPT_ATTRIBUTES = OBJ_INHERIT | OBJ_PROTECT_CLOSE;

}  // namespace

// The highest native index, 2^26 - 2, gives 2^28 - 4. One more would give 2^28, outside the native
// values.
std::uint32_t handle_capacity(handle_range range) {
    // Native values are (index + 1) * 4 and stay below 2^28, so the native
    // range has one entry fewer than the others.
    return range == handle_range::native ? MAX_ENTRIES - 1 : MAX_ENTRIES;
}

// Native index 0 gives 4, so no handle is ever null. Console index 2 gives 0x4000000B.
HANDLE handle_value(handle_range range, std::uint32_t index) {
    ULONG_PTR v = 0;
    switch (range) {
    case handle_range::native: v = ULONG_PTR(index + 1) * 4; break;
    case handle_range::console: v = CONSOLE_HANDLE_BASE + ULONG_PTR(index) * 4; break;
    case handle_range::host_io: v = HOST_IO_HANDLE_BASE + ULONG_PTR(index) * 4; break;
    }
    return reinterpret_cast<HANDLE>(v);
}

// The inverse of handle_value: 8 gives native index 1, and 0x4000000B gives console index 2. The
// outputs are written only on success. Null and the pseudo handles yield false.
bool handle_index(HANDLE handle, handle_range* range, std::uint32_t* index) {
    const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(handle);
    if (v > 0xFFFFFFFFu || v == 0) return false;
    handle_range found;
    std::uint32_t at;
    if ((v & 3) == 0) {
        found = handle_range::native;
        at = std::uint32_t(v / 4 - 1);
    } else if ((v & 3) == 3 && (v >> 28) == 4) {
        found = handle_range::console;
        at = std::uint32_t((v - CONSOLE_HANDLE_BASE) / 4);
    } else if ((v & 3) == 3 && (v >> 28) == 5) {
        found = handle_range::host_io;
        at = std::uint32_t((v - HOST_IO_HANDLE_BASE) / 4);
    } else {
        return false;
    }
    // Catches multiples of 4 from 2^28 upwards, which pass the low-bit test but are no native
    // handles.
    if (at >= handle_capacity(found)) return false;
    *range = found;
    *index = at;
    return true;
}

bool handle_range_of(HANDLE handle, handle_range* range) {
    std::uint32_t index;
    return handle_index(handle, range, &index);
}

NTSTATUS insert_handle(object_header* object, ACCESS_MASK access, ULONG attributes, handle_range range,
                       HANDLE* handle) {
    handle_range_pages& r = range_table(range);
    std::uint32_t index;
    {
        std::unique_lock lock(r.lock);
        handle_entry* entry;
        // The list works last in, first out, so the value closed most recently in this range is
        // the first to be handed out again.
        if (r.free_head != NO_ENTRY) {
            index = r.free_head;
            entry = entry_at(r, index);
            r.free_head = entry->next_free;
        } else {
            if (r.used == handle_capacity(range)) return STATUS_INSUFFICIENT_RESOURCES;
            index = r.used;
            handle_entry*& page = r.pages[index / PAGE_ENTRIES];
            // Reached with no page when `used` enters a new one: index 1024 is slot 0 of page 1.
            if (page == nullptr) {
                page = static_cast<handle_entry*>(std::calloc(PAGE_ENTRIES, sizeof(handle_entry)));
                if (page == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
            }
            // Counted only after the page exists, so a failed allocation leaves the table as it
            // was and a later call can try again.
            ++r.used;
            entry = &page[index % PAGE_ENTRIES];
        }
        // The reference and the handle count are taken before the lock is released; otherwise
        // another thread could close the new value and drop counts not yet added.
        reference_object(object);
        object->handles.fetch_add(1, std::memory_order_relaxed);
        entry->object = object;
        entry->access = access;
        entry->attributes = attributes & KEPT_ATTRIBUTES;
        entry->next_free = NO_ENTRY;
    }
    *handle = handle_value(range, index);
    return STATUS_SUCCESS;
}

NTSTATUS reference_handle(HANDLE handle, object_kind kind, ACCESS_MASK desired, object_header** object,
                          ACCESS_MASK* granted) {
    object_header* found = nullptr;
    ACCESS_MASK access = 0;
    if (is_pseudo(handle)) {
        found = handle == CURRENT_THREAD_HANDLE ? current_thread_object() : current_process_object();
        if (found == nullptr) return STATUS_INVALID_HANDLE;
        // Pseudo handles have no entry to hold an access mask, so they get what MAXIMUM_ALLOWED
        // maps to for the kind.
        access = map_generic_access(found->kind, MAXIMUM_ALLOWED);
    } else {
        handle_range range;
        std::uint32_t index;
        if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
        handle_range_pages& r = range_table(range);
        std::shared_lock lock(r.lock);
        handle_entry* entry = entry_at(r, index);
        if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
        found = entry->object;
        access = entry->access;
        // Taken under the shared lock: a close needs the lock exclusively to empty the slot, so
        // the entry's own reference still holds the object here.
        reference_object(found);
    }
    if (kind != object_kind::any && found->kind != kind) {
        release_object(found);
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    // MAXIMUM_ALLOWED is masked out, so that bit by itself never causes a refusal.
    const ACCESS_MASK wanted = map_generic_access(found->kind, desired) & ~MAXIMUM_ALLOWED;
    // Every wanted bit must have been granted: wanting 0x3 with 0x1 granted leaves 0x2 and fails.
    if ((wanted & ~access) != 0) {
        release_object(found);
        return STATUS_ACCESS_DENIED;
    }
    if (granted != nullptr) *granted = access;
    *object = found;
    return STATUS_SUCCESS;
}

NTSTATUS close_handle(HANDLE handle) {
    if (is_pseudo(handle)) return STATUS_SUCCESS;
    handle_range range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    handle_range_pages& r = range_table(range);
    object_header* object;
    {
        std::unique_lock lock(r.lock);
        handle_entry* entry = entry_at(r, index);
        if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
        // Checked before anything changes, so a protected handle stays fully usable.
        if (entry->attributes & OBJ_PROTECT_CLOSE) return STATUS_HANDLE_NOT_CLOSABLE;
        object = entry->object;
        // From here lookups of this value fail, until an insert reuses the slot.
        entry->object = nullptr;
        entry->next_free = r.free_head;
        r.free_head = index;
    }
    // Runs without the range lock, which is not recursive, so a hook that comes back into the
    // table does not deadlock on it.
    handle_gone(object, handle);
    return STATUS_SUCCESS;
}

// Reads only table entries, so the pseudo handles fail here although reference_handle accepts
// them.
NTSTATUS query_handle(HANDLE handle, ACCESS_MASK* access, ULONG* attributes) {
    handle_range range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    handle_range_pages& r = range_table(range);
    std::shared_lock lock(r.lock);
    handle_entry* entry = entry_at(r, index);
    if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
    if (access != nullptr) *access = entry->access;
    if (attributes != nullptr) *attributes = entry->attributes;
    return STATUS_SUCCESS;
}

NTSTATUS set_handle_attributes(HANDLE handle, ULONG mask, ULONG value) {
    handle_range range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    handle_range_pages& r = range_table(range);
    std::unique_lock lock(r.lock);
    handle_entry* entry = entry_at(r, index);
    if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
    mask &= KEPT_ATTRIBUTES;
    // Bits outside the mask keep their value: attributes 0x2 with mask 0x1 and value 0x1 become
    // 0x3.
    entry->attributes = (entry->attributes & ~mask) | (value & mask);
    return STATUS_SUCCESS;
}

NTSTATUS duplicate_handle(HANDLE source, ACCESS_MASK access, bool same_access, ULONG attributes,
                          HANDLE* target) {
    object_header* object;
    ACCESS_MASK granted;
    // Desired access 0 makes the lookup accept any live handle; `granted` brings back its access
    // for the same_access case.
    NTSTATUS status = reference_handle(source, object_kind::any, 0, &object, &granted);
    if (status != STATUS_SUCCESS) return status;
    handle_range range = handle_range::native;
    // A pseudo source keeps the native default, so duplicating one yields a real table handle that
    // has to be closed.
    if (!is_pseudo(source)) handle_range_of(source, &range);
    ACCESS_MASK wanted = same_access ? granted : map_generic_access(object->kind, access);
    status = insert_handle(object, wanted, attributes, range, target);
    // Drops only the lookup's reference, on success and failure alike; a new handle holds its own.
    release_object(object);
    return status;
}

}  // namespace velmora::platform
