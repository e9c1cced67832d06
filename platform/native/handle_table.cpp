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

constexpr std::uint32_t PAGE_ENTRIES = 1024;
constexpr std::uint32_t MAX_ENTRIES = 1u << 26;  // console and host I/O values stay within 0x4/0x5xxxxxxx
constexpr std::uint32_t PAGES = MAX_ENTRIES / PAGE_ENTRIES;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;

struct Entry {
    ObjectHeader* object;  // null when free
    ACCESS_MASK access;
    ULONG attributes;
    std::uint32_t next_free;
};

struct Range {
    std::shared_mutex lock;
    std::array<Entry*, PAGES> pages{};
    std::uint32_t used = 0;  // entries handed out at least once
    std::uint32_t free_head = NO_ENTRY;
};

// Made on first use and never freed, so a lookup from a late destructor still works.
Range* ranges() {
    static Range* table = new Range[3];
    return table;
}

Range& range_table(HandleRange range) { return ranges()[static_cast<size_t>(range)]; }

// The entry at `index`, or null when its page was never made. Lock held.
Entry* entry_at(Range& r, std::uint32_t index) {
    if (index >= r.used) return nullptr;
    Entry* page = r.pages[index / PAGE_ENTRIES];
    return page != nullptr ? &page[index % PAGE_ENTRIES] : nullptr;
}

bool is_pseudo(HANDLE handle) { return handle == CURRENT_PROCESS_HANDLE || handle == CURRENT_THREAD_HANDLE; }

// Drops the handle count of `object` after its entry went; the last handle takes
// a name out of the namespace.
void handle_gone(ObjectHeader* object, HANDLE handle) {
    const bool last = object->handles.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (last && object->parent != nullptr) unlink_if_unused(object);
    const KindOps& ops = kind_ops(object->kind);
    if (ops.on_close != nullptr) ops.on_close(object, handle, last);
    release_object(object);
}

constexpr ULONG KEPT_ATTRIBUTES = OBJ_INHERIT | OBJ_PROTECT_CLOSE;

}  // namespace

std::uint32_t handle_capacity(HandleRange range) {
    // Native values are (index + 1) * 4 and stay below 2^28, so the native
    // range has one entry fewer than the others.
    return range == HandleRange::native ? MAX_ENTRIES - 1 : MAX_ENTRIES;
}

HANDLE handle_value(HandleRange range, std::uint32_t index) {
    ULONG_PTR v = 0;
    switch (range) {
    case HandleRange::native: v = ULONG_PTR(index + 1) * 4; break;
    case HandleRange::console: v = CONSOLE_HANDLE_BASE + ULONG_PTR(index) * 4; break;
    case HandleRange::host_io: v = HOST_IO_HANDLE_BASE + ULONG_PTR(index) * 4; break;
    }
    return reinterpret_cast<HANDLE>(v);
}

bool handle_index(HANDLE handle, HandleRange* range, std::uint32_t* index) {
    const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(handle);
    if (v > 0xFFFFFFFFu || v == 0) return false;
    HandleRange found;
    std::uint32_t at;
    if ((v & 3) == 0) {
        found = HandleRange::native;
        at = std::uint32_t(v / 4 - 1);
    } else if ((v & 3) == 3 && (v >> 28) == 4) {
        found = HandleRange::console;
        at = std::uint32_t((v - CONSOLE_HANDLE_BASE) / 4);
    } else if ((v & 3) == 3 && (v >> 28) == 5) {
        found = HandleRange::host_io;
        at = std::uint32_t((v - HOST_IO_HANDLE_BASE) / 4);
    } else {
        return false;
    }
    if (at >= handle_capacity(found)) return false;
    *range = found;
    *index = at;
    return true;
}

bool handle_range_of(HANDLE handle, HandleRange* range) {
    std::uint32_t index;
    return handle_index(handle, range, &index);
}

NTSTATUS insert_handle(ObjectHeader* object, ACCESS_MASK access, ULONG attributes, HandleRange range,
                       HANDLE* handle) {
    Range& r = range_table(range);
    std::uint32_t index;
    {
        std::unique_lock lock(r.lock);
        Entry* entry;
        if (r.free_head != NO_ENTRY) {
            index = r.free_head;
            entry = entry_at(r, index);
            r.free_head = entry->next_free;
        } else {
            if (r.used == handle_capacity(range)) return STATUS_INSUFFICIENT_RESOURCES;
            index = r.used;
            Entry*& page = r.pages[index / PAGE_ENTRIES];
            if (page == nullptr) {
                page = static_cast<Entry*>(std::calloc(PAGE_ENTRIES, sizeof(Entry)));
                if (page == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
            }
            ++r.used;
            entry = &page[index % PAGE_ENTRIES];
        }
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

NTSTATUS reference_handle(HANDLE handle, ObjectKind kind, ACCESS_MASK desired, ObjectHeader** object,
                          ACCESS_MASK* granted) {
    ObjectHeader* found = nullptr;
    ACCESS_MASK access = 0;
    if (is_pseudo(handle)) {
        found = handle == CURRENT_THREAD_HANDLE ? current_thread_object() : current_process_object();
        if (found == nullptr) return STATUS_INVALID_HANDLE;
        access = map_generic_access(found->kind, MAXIMUM_ALLOWED);
    } else {
        HandleRange range;
        std::uint32_t index;
        if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
        Range& r = range_table(range);
        std::shared_lock lock(r.lock);
        Entry* entry = entry_at(r, index);
        if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
        found = entry->object;
        access = entry->access;
        reference_object(found);
    }
    if (kind != ObjectKind::any && found->kind != kind) {
        release_object(found);
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    const ACCESS_MASK wanted = map_generic_access(found->kind, desired) & ~MAXIMUM_ALLOWED;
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
    HandleRange range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    Range& r = range_table(range);
    ObjectHeader* object;
    {
        std::unique_lock lock(r.lock);
        Entry* entry = entry_at(r, index);
        if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
        if (entry->attributes & OBJ_PROTECT_CLOSE) return STATUS_HANDLE_NOT_CLOSABLE;
        object = entry->object;
        entry->object = nullptr;
        entry->next_free = r.free_head;
        r.free_head = index;
    }
    handle_gone(object, handle);
    return STATUS_SUCCESS;
}

NTSTATUS query_handle(HANDLE handle, ACCESS_MASK* access, ULONG* attributes) {
    HandleRange range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    Range& r = range_table(range);
    std::shared_lock lock(r.lock);
    Entry* entry = entry_at(r, index);
    if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
    if (access != nullptr) *access = entry->access;
    if (attributes != nullptr) *attributes = entry->attributes;
    return STATUS_SUCCESS;
}

NTSTATUS set_handle_attributes(HANDLE handle, ULONG mask, ULONG value) {
    HandleRange range;
    std::uint32_t index;
    if (!handle_index(handle, &range, &index)) return STATUS_INVALID_HANDLE;
    Range& r = range_table(range);
    std::unique_lock lock(r.lock);
    Entry* entry = entry_at(r, index);
    if (entry == nullptr || entry->object == nullptr) return STATUS_INVALID_HANDLE;
    mask &= KEPT_ATTRIBUTES;
    entry->attributes = (entry->attributes & ~mask) | (value & mask);
    return STATUS_SUCCESS;
}

NTSTATUS duplicate_handle(HANDLE source, ACCESS_MASK access, bool same_access, ULONG attributes,
                          HANDLE* target) {
    ObjectHeader* object;
    ACCESS_MASK granted;
    NTSTATUS status = reference_handle(source, ObjectKind::any, 0, &object, &granted);
    if (status != STATUS_SUCCESS) return status;
    HandleRange range = HandleRange::native;
    if (!is_pseudo(source)) handle_range_of(source, &range);
    ACCESS_MASK wanted = same_access ? granted : map_generic_access(object->kind, access);
    status = insert_handle(object, wanted, attributes, range, target);
    release_object(object);
    return status;
}

}  // namespace velmora::platform
