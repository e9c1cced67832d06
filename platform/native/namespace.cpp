// The object namespace and NtOpenDirectoryObject.
#include "platform/native/namespace.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

// Guards the directory lists and the parent and next_in_directory links of the objects in them. It
// is not recursive, so nothing called with it held may come back into a function here that takes
// it.
std::mutex namespace_mutex;

// The two directories of the namespace; each keeps its entries in a list
// through the entries' next_in_directory.
struct directory_object {
    object_header header;
    object_header* first;
};

constinit directory_object root_directory{};
constinit directory_object named_objects_directory{};
object_header& root = root_directory.header;
object_header& base_named_objects = named_objects_directory.header;

object_header*& first_child(object_header* directory) { return reinterpret_cast<directory_object*>(directory)->first; }

constexpr kind_operations directory_ops{
    u"Directory",
    {STANDARD_RIGHTS_REQUIRED | 0x20000 | DIRECTORY_QUERY | DIRECTORY_TRAVERSE,
     0x20000 | DIRECTORY_CREATE_OBJECT | DIRECTORY_CREATE_SUBDIRECTORY, 0x20000 | DIRECTORY_QUERY | DIRECTORY_TRAVERSE,
     DIRECTORY_ALL_ACCESS},
    nullptr,
    nullptr};

void set_name(object_header* object, const char16_t* name, std::uint32_t units) {
    object->name = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
    std::memcpy(object->name, name, units * sizeof(char16_t));
    object->name[units] = 0;
    object->name_units = units;
}

VELMORA_SETUP(SETUP_OBJECTS) void set_up_namespace() {
    register_kind(object_kind::directory, directory_ops);
    init_object(&root, object_kind::directory, OBJECT_PERMANENT);
    init_object(&base_named_objects, object_kind::directory, OBJECT_PERMANENT);
    set_name(&base_named_objects, u"BaseNamedObjects", 16);
    base_named_objects.parent = &root;
    first_child(&root) = &base_named_objects;
}

// Lengths are in UTF-16 units, which is what RtlCompareUnicodeStrings takes, while memcmp needs
// them doubled to bytes.
bool same_name(const char16_t* a, std::uint32_t a_units, const char16_t* b, std::uint32_t b_units,
               bool case_insensitive) {
    if (a_units != b_units) return false;
    if (!case_insensitive) return std::memcmp(a, b, a_units * sizeof(char16_t)) == 0;
    return RtlCompareUnicodeStrings(a, a_units, b, b_units, TRUE) == 0;
}

// "Global" and "Local" inside \BaseNamedObjects are the directory itself.
bool is_alias(object_header* directory, const char16_t* name, std::uint32_t units) {
    if (directory != &base_named_objects) return false;
    return same_name(name, units, u"Global", 6, true) || same_name(name, units, u"Local", 5, true);
}

object_header* find_child(object_header* directory, const char16_t* name, std::uint32_t units, bool case_insensitive) {
    for (object_header* o = first_child(directory); o != nullptr; o = o->next_in_directory) {
        if (same_name(o->name, o->name_units, name, units, case_insensitive)) return o;
    }
    return nullptr;
}

// A name split at its last component: the directory it lives in and the leaf.
struct resolved_name {
    object_header* directory;  // where the last component lives
    const char16_t* leaf;     // the last component (may be empty: the directory itself)
    std::uint32_t leaf_units;
};

// Walks every component but the last. Namespace lock held; `start` is
// referenced by the caller for the duration.
NTSTATUS resolve(object_header* start, const UNICODE_STRING* name, bool case_insensitive, resolved_name* out) {
    const char16_t* p = name != nullptr ? name->Buffer : nullptr;
    std::uint32_t left = name != nullptr ? name->Length / 2 : 0;
    if (name != nullptr && (name->Length & 1)) return STATUS_OBJECT_NAME_INVALID;
    if (left > 0 && p == nullptr) return STATUS_OBJECT_NAME_INVALID;
    object_header* dir = start;
    if (dir == nullptr) {
        if (left == 0 || p[0] != u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
        dir = &root;
        ++p;
        --left;
    } else if (left > 0 && p[0] == u'\\') {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    for (;;) {
        std::uint32_t n = 0;
        while (n < left && p[n] != u'\\') ++n;
        if (n == left) {
            *out = {dir, p, n};
            return STATUS_SUCCESS;
        }
        if (n == 0) return STATUS_OBJECT_NAME_INVALID;
        if (!is_alias(dir, p, n)) {
            object_header* next = dir->kind == object_kind::directory ? find_child(dir, p, n, case_insensitive) : nullptr;
            if (next == nullptr || next->kind != object_kind::directory) return STATUS_OBJECT_PATH_NOT_FOUND;
            dir = next;
        }
        p += n + 1;
        left -= n + 1;
        if (left == 0) return STATUS_OBJECT_NAME_INVALID;
    }
}

// The attributes' root directory with a reference (null when none).
NTSTATUS root_of(const OBJECT_ATTRIBUTES* attributes, ACCESS_MASK needed, object_header** start) {
    *start = nullptr;
    if (attributes->RootDirectory == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = reference_handle(attributes->RootDirectory, object_kind::directory, needed, start);
    return status;
}

// A name of zero length counts as no name, so create_object makes an unnamed object for it.
bool has_name(const OBJECT_ATTRIBUTES* attributes) {
    return attributes != nullptr && attributes->ObjectName != nullptr && attributes->ObjectName->Length != 0;
}

NTSTATUS check_attributes(const OBJECT_ATTRIBUTES* attributes) {
    // Null attributes pass; create_object then makes an unnamed object, while the lookups refuse
    // them separately.
    if (attributes != nullptr && attributes->Length != sizeof(OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Looks the name up; the object found gets a reference. Namespace lock held.
NTSTATUS find_locked(const OBJECT_ATTRIBUTES* attributes, object_header* start, object_header** object) {
    resolved_name where;
    NTSTATUS status =
        resolve(start, attributes->ObjectName, (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0, &where);
    if (status != STATUS_SUCCESS) return status;
    object_header* found;
    if (where.leaf_units == 0 || is_alias(where.directory, where.leaf, where.leaf_units)) {
        found = where.directory;
    } else {
        found = find_child(where.directory, where.leaf, where.leaf_units,
                           (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0);
        if (found == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    reference_object(found);
    *object = found;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS create_object(HANDLE* handle, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes,
                       object_header* fresh) {
    NTSTATUS status = check_attributes(attributes);
    if (status != STATUS_SUCCESS) {
        release_object(fresh);
        return status;
    }
    const ULONG handle_attributes = attributes != nullptr ? attributes->Attributes & OBJ_INHERIT : 0;
    const ACCESS_MASK mapped = map_generic_access(fresh->kind, access);
    if (!has_name(attributes)) {
        if (attributes != nullptr && attributes->RootDirectory != nullptr) {
            // A root without a name names the root itself, which cannot be made again.
            object_header* start;
            status = root_of(attributes, 0, &start);
            if (status == STATUS_SUCCESS) {
                release_object(start);
                status = STATUS_OBJECT_NAME_INVALID;
            }
            release_object(fresh);
            return status;
        }
        status = insert_handle(fresh, mapped, handle_attributes, handle_range::native, handle);
        release_object(fresh);
        return status;
    }
    object_header* start;
    status = root_of(attributes, DIRECTORY_CREATE_OBJECT, &start);
    if (status != STATUS_SUCCESS) {
        release_object(fresh);
        return status;
    }
    object_header* existing = nullptr;
    {
        std::lock_guard lock(namespace_mutex);
        resolved_name where;
        const bool ci = (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
        status = resolve(start, attributes->ObjectName, ci, &where);
        if (status == STATUS_SUCCESS) {
            if (where.leaf_units == 0 || is_alias(where.directory, where.leaf, where.leaf_units)) {
                status = STATUS_OBJECT_NAME_COLLISION;
                if (where.directory->kind != fresh->kind) status = STATUS_OBJECT_TYPE_MISMATCH;
            } else if (object_header* found = find_child(where.directory, where.leaf, where.leaf_units, ci)) {
                if (found->kind != fresh->kind) {
                    status = STATUS_OBJECT_TYPE_MISMATCH;
                } else if (!(attributes->Attributes & OBJ_OPENIF)) {
                    status = STATUS_OBJECT_NAME_COLLISION;
                } else {
                    existing = found;
                    // The handle is made under the lock, so a closing last
                    // handle cannot take the name away in between.
                    status = insert_handle(existing, mapped, handle_attributes, handle_range::native, handle);
                    if (status == STATUS_SUCCESS) status = STATUS_OBJECT_NAME_EXISTS;
                }
            } else {
                set_name(fresh, where.leaf, where.leaf_units);
                status = insert_handle(fresh, mapped, handle_attributes, handle_range::native, handle);
                if (status == STATUS_SUCCESS) {
                    fresh->parent = where.directory;
                    fresh->next_in_directory = first_child(where.directory);
                    first_child(where.directory) = fresh;
                }
            }
        }
    }
    if (start != nullptr) release_object(start);
    release_object(fresh);
    return status;
}

NTSTATUS lookup_object(const OBJECT_ATTRIBUTES* attributes, object_kind kind, object_header** object) {
    NTSTATUS status = check_attributes(attributes);
    if (status != STATUS_SUCCESS) return status;
    if (attributes == nullptr) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    object_header* start;
    status = root_of(attributes, DIRECTORY_TRAVERSE, &start);
    if (status != STATUS_SUCCESS) return status;
    object_header* found = nullptr;
    {
        std::lock_guard lock(namespace_mutex);
        status = find_locked(attributes, start, &found);
    }
    if (start != nullptr) release_object(start);
    if (status != STATUS_SUCCESS) return status;
    if (kind != object_kind::any && found->kind != kind) {
        release_object(found);
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    *object = found;
    return STATUS_SUCCESS;
}

NTSTATUS open_object(HANDLE* handle, object_kind kind, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes) {
    NTSTATUS status = check_attributes(attributes);
    if (status != STATUS_SUCCESS) return status;
    if (attributes == nullptr) return STATUS_OBJECT_PATH_SYNTAX_BAD;
    object_header* start;
    status = root_of(attributes, DIRECTORY_TRAVERSE, &start);
    if (status != STATUS_SUCCESS) return status;
    {
        std::lock_guard lock(namespace_mutex);
        object_header* found = nullptr;
        status = find_locked(attributes, start, &found);
        if (status == STATUS_SUCCESS) {
            if (kind != object_kind::any && found->kind != kind) {
                status = STATUS_OBJECT_TYPE_MISMATCH;
            } else {
                status = insert_handle(found, map_generic_access(found->kind, access),
                                       attributes->Attributes & OBJ_INHERIT, handle_range::native, handle);
            }
            release_object(found);
        }
    }
    if (start != nullptr) release_object(start);
    return status;
}

void unlink_if_unused(object_header* object) {
    std::lock_guard lock(namespace_mutex);
    if (object->parent == nullptr || object->handles.load(std::memory_order_acquire) != 0) return;
    if (object->flags & OBJECT_PERMANENT) return;
    object_header** link = &first_child(object->parent);
    while (*link != nullptr && *link != object) link = &(*link)->next_in_directory;
    if (*link == object) *link = object->next_in_directory;
    object->parent = nullptr;
    object->next_in_directory = nullptr;
}

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtOpenDirectoryObject(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, object_kind::directory, access, attributes);
}
