// Object headers: kinds and their operations, reference counts, generic access.
#include "platform/native/objects.h"

#include <array>
#include <cstdlib>

#include "platform/native/namespace.h"

namespace velmora::platform {
namespace {

// Keeps the table of operations per kind and the reference counts that decide when an object is
// freed. Destruction and generic access mapping both look up their kind through kind_ops, so a
// kind with nothing registered maps generic rights to nothing and is freed with std::free.
constexpr KindOps default_ops{u"Object", {0, 0, 0, 0}, nullptr, nullptr};

// Constant initialisation leaves the table null before any constructor runs, so no later
// initialiser can wipe a kind registered during set-up.
constinit std::array<std::atomic<const KindOps*>, static_cast<size_t>(ObjectKind::count)> kinds{};

}  // namespace

void register_kind(ObjectKind kind, const KindOps& ops) {
    // Pairs with the acquire load in kind_ops: a thread that sees the pointer also sees the
    // operations behind it.
    kinds[static_cast<size_t>(kind)].store(&ops, std::memory_order_release);
}

const KindOps& kind_ops(ObjectKind kind) {
    // ObjectKind::any is 0xFF, far past the end of the table, and gets the defaults here.
    if (kind >= ObjectKind::count) return default_ops;
    const KindOps* ops = kinds[static_cast<size_t>(kind)].load(std::memory_order_acquire);
    return ops != nullptr ? *ops : default_ops;
}

void init_object(ObjectHeader* object, ObjectKind kind, std::uint8_t flags) {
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

void reference_object(ObjectHeader* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

void release_object(ObjectHeader* object) {
    // fetch_sub returns the value before the drop, so 1 marks the last reference.
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (object->flags & OBJECT_PERMANENT) return;
    // A named object leaves the namespace with its last handle, which always
    // goes before its last reference; this only frees the name.
    std::free(object->name);
    const KindOps& ops = kind_ops(object->kind);
    if (ops.destroy != nullptr) {
        ops.destroy(object);
    } else {
        std::free(object);
    }
}

ACCESS_MASK map_generic_access(ObjectKind kind, ACCESS_MASK access) {
    const GenericMapping& m = kind_ops(kind).mapping;
    if (access & MAXIMUM_ALLOWED) access = (access & ~MAXIMUM_ALLOWED) | m.all;
    if (access & GENERIC_READ) access |= m.read;
    if (access & GENERIC_WRITE) access |= m.write;
    if (access & GENERIC_EXECUTE) access |= m.execute;
    if (access & GENERIC_ALL) access |= m.all;
    // Generic bits never reach the result, even where the mapping is zero: with the defaults,
    // 0x80100000 (GENERIC_READ and SYNCHRONIZE) becomes 0x00100000.
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

}  // namespace velmora::platform
