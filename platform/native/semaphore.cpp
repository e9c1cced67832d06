// Semaphores: NtCreateSemaphore, NtOpenSemaphore, NtReleaseSemaphore.
#include <cstdlib>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

constexpr kind_operations semaphore_ops{u"Semaphore", {0x20001, 0x20002, 0x120000, SEMAPHORE_ALL_ACCESS}, nullptr, nullptr};

VELMORA_SETUP(SETUP_OBJECTS) void register_semaphores() { register_kind(object_kind::semaphore, semaphore_ops); }

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                           LONG initial, LONG maximum) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    if (maximum <= 0 || initial < 0 || initial > maximum) return STATUS_INVALID_PARAMETER;
    auto* semaphore = static_cast<semaphore_object*>(std::calloc(1, sizeof(semaphore_object)));
    if (semaphore == nullptr) return STATUS_NO_MEMORY;
    init_object(&semaphore->header, object_kind::semaphore, OBJECT_WAITABLE);
    semaphore->header.signal_state = initial;
    semaphore->maximum = maximum;
    return create_object(handle, access, attributes, &semaphore->header);
}

NTDLL_API NTSTATUS NTAPI NtOpenSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, object_kind::semaphore, access, attributes);
}

NTDLL_API NTSTATUS NTAPI NtReleaseSemaphore(HANDLE handle, LONG count, PLONG previous) {
    if (count <= 0) return STATUS_INVALID_PARAMETER;
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::semaphore, SEMAPHORE_MODIFY_STATE, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* semaphore = reinterpret_cast<semaphore_object*>(object);
    LONG before;
    {
        wait_lock_guard guard;
        before = object->signal_state;
        if (count > semaphore->maximum - before) {
            status = STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        } else {
            object->signal_state = before + count;
            wake_waiters_locked(object);
        }
    }
    release_object(object);
    if (status == STATUS_SUCCESS && previous != nullptr) *previous = before;
    return status;
}
