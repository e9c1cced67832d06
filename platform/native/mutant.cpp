// Mutants: NtCreateMutant, NtOpenMutant, NtReleaseMutant. Ownership,
// recursion and abandonment live in the wait engine.
#include <cstdlib>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

void destroy_mutant(object_header* object) {
    auto* mutant = reinterpret_cast<mutant_object*>(object);
    forget_mutant(mutant);
    std::free(mutant);
}

constexpr kind_operations mutant_ops{u"Mutant", {0x20001, 0x20000, 0x120000, MUTANT_ALL_ACCESS}, nullptr, destroy_mutant};

VELMORA_SETUP(SETUP_OBJECTS) void register_mutants() { register_kind(object_kind::mutant, mutant_ops); }

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateMutant(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                        BOOLEAN initial_owner) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* mutant = static_cast<mutant_object*>(std::calloc(1, sizeof(mutant_object)));
    if (mutant == nullptr) return STATUS_NO_MEMORY;
    init_object(&mutant->header, object_kind::mutant, OBJECT_WAITABLE);
    mutant->header.signal_state = 1;
    // Owned before it is visible by name, so no other thread can take it first;
    // if an existing mutant is opened instead, this one goes and its
    // ownership with it.
    if (initial_owner) own_new_mutant(mutant);
    return create_object(handle, access, attributes, &mutant->header);
}

NTDLL_API NTSTATUS NTAPI NtOpenMutant(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, object_kind::mutant, access, attributes);
}

NTDLL_API NTSTATUS NTAPI NtReleaseMutant(HANDLE handle, PLONG previous) {
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::mutant, 0, &object);
    if (status != STATUS_SUCCESS) return status;
    LONG before = 0;
    status = release_mutant(reinterpret_cast<mutant_object*>(object), &before);
    release_object(object);
    if (status == STATUS_SUCCESS && previous != nullptr) *previous = before;
    return status;
}
