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

// Counting semaphores on the shared object layer. The header's signal_state holds the current
// count, set at creation and raised by a release; maximum is its ceiling. Handles, names and
// waiting are left to the shared helpers, to which register_semaphores introduces this kind at
// set-up.
constexpr KindOps semaphore_ops{u"Semaphore", {0x20001, 0x20002, 0x120000, SEMAPHORE_ALL_ACCESS}, nullptr, nullptr};

VELMORA_SETUP(SETUP_OBJECTS) void register_semaphores() { register_kind(ObjectKind::semaphore, semaphore_ops); }

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                           LONG initial, LONG maximum) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    // A count may start at 0 or at the maximum itself, but the maximum must be at least 1.
    if (maximum <= 0 || initial < 0 || initial > maximum) return STATUS_INVALID_PARAMETER;
    auto* semaphore = static_cast<Semaphore*>(std::calloc(1, sizeof(Semaphore)));
    if (semaphore == nullptr) return STATUS_NO_MEMORY;
    init_object(&semaphore->header, ObjectKind::semaphore, OBJECT_WAITABLE);
    semaphore->header.signal_state = initial;
    semaphore->maximum = maximum;
    return create_object(handle, access, attributes, &semaphore->header);
}

NTDLL_API NTSTATUS NTAPI NtOpenSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, ObjectKind::semaphore, access, attributes);
}

NTDLL_API NTSTATUS NTAPI NtReleaseSemaphore(HANDLE handle, LONG count, PLONG previous) {
    if (count <= 0) return STATUS_INVALID_PARAMETER;
    ObjectHeader* object;
    NTSTATUS status = reference_handle(handle, ObjectKind::semaphore, SEMAPHORE_MODIFY_STATE, &object);
    if (status != STATUS_SUCCESS) return status;
    // Valid only while header is the first member of Semaphore.
    auto* semaphore = reinterpret_cast<Semaphore*>(object);
    LONG before;
    {
        WaitLockGuard guard;
        before = object->signal_state;
        // Subtracting cannot overflow, as before + count could near the top of LONG. With maximum
        // 5 and before 3, a count of 3 exceeds the 2 left and the state stays at 3: a release adds
        // its whole count or nothing.
        if (count > semaphore->maximum - before) {
            status = STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        } else {
            object->signal_state = before + count;
            wake_waiters_locked(object);
        }
    }
    release_object(object);
    // Written from the local copy, outside the wait lock, and left untouched when the release
    // fails.
    if (status == STATUS_SUCCESS && previous != nullptr) *previous = before;
    return status;
}
