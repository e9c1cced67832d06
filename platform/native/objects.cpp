// Object headers: kinds and their operations, reference counts, generic access.
#include "platform/native/objects.h"

#include <array>
#include <cstdlib>

#include "platform/native/namespace.h"

namespace velmora::platform {
namespace {

constexpr kind_operations default_ops{u"Object", {0, 0, 0, 0}, nullptr, nullptr};

constinit std::array<std::atomic<const kind_operations*>, static_cast<size_t>(object_kind::count)> kinds{};

}  // namespace

void register_kind(object_kind kind, const kind_operations& ops) {
    kinds[static_cast<size_t>(kind)].store(&ops, std::memory_order_release);
}

const kind_operations& kind_ops(object_kind kind) {
    if (kind >= object_kind::count) return default_ops;
    const kind_operations* ops = kinds[static_cast<size_t>(kind)].load(std::memory_order_acquire);
    return ops != nullptr ? *ops : default_ops;
}

void init_object(object_header* object, object_kind kind, std::uint8_t flags) {
    object->references.store(1, std::memory_order_relaxed);
    object->handles.store(0, std::memory_order_relaxed);
    object->kind = kind;
    object->flags = flags;
    object->name = nullptr;
    object->name_units = 0;
    object->parent = nullptr;
    object->next_in_directory = nullptr;
    object->signal_state = 0;
    object->wait_head = nullptr;
    object->wait_tail = nullptr;
}

void reference_object(object_header* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

void release_object(object_header* object) {
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (object->flags & OBJECT_PERMANENT) return;
    // A named object leaves the namespace with its last handle, which always
    // goes before its last reference; this only frees the name.
    std::free(object->name);
    const kind_operations& ops = kind_ops(object->kind);
    if (ops.destroy != nullptr) {
        ops.destroy(object);
    } else {
        std::free(object);
    }
}

ACCESS_MASK map_generic_access(object_kind kind, ACCESS_MASK access) {
    const generic_mapping& m = kind_ops(kind).mapping;
    if (access & MAXIMUM_ALLOWED) access = (access & ~MAXIMUM_ALLOWED) | m.all;
    if (access & GENERIC_READ) access |= m.read;
    if (access & GENERIC_WRITE) access |= m.write;
    if (access & GENERIC_EXECUTE) access |= m.execute;
    if (access & GENERIC_ALL) access |= m.all;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

}  // namespace velmora::platform
