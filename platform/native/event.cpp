// Events: NtCreateEvent, NtOpenEvent, NtSetEvent, NtResetEvent, NtPulseEvent, NtClearEvent.
#include <cstdlib>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

// Keeps an event's state in the signal_state of its object header: 1 when signalled, 0 when not.
// Creation builds the object and passes its header on to receive a handle, while opening looks an
// existing one up by its attributes. Set, reset and pulse share one routine that resolves the
// handle, holds the wait lock and applies a small change to the state. The setup hook registers
// the kind's operations with the object layer.
constexpr kind_operations event_ops{u"Event", {0x20001, 0x20002, 0x120000, EVENT_ALL_ACCESS}, nullptr, nullptr};

VELMORA_SETUP(SETUP_OBJECTS) void register_events() { register_kind(object_kind::event, event_ops); }

// Runs `change` on the event under the wait lock; `previous` gets the state before.
template <typename Change>
NTSTATUS change_event(HANDLE handle, ACCESS_MASK needed, PLONG previous, Change change) {
    object_header* object;
    // The reference keeps the object alive until the change is done, even if another thread closes
    // the handle meanwhile.
    NTSTATUS status = reference_handle(handle, object_kind::event, needed, &object);
    if (status != STATUS_SUCCESS) return status;
    LONG before;
    {
        // Reading the old state and changing it under one hold of the lock makes `previous`
        // exactly the state this call replaced.
        wait_lock_guard guard;
        before = object->signal_state;
        change(object);
    }
    release_object(object);
    // Written only on success and after the lock is dropped, so the caller's memory is not touched
    // while waiters are locked out.
    if (previous != nullptr) *previous = before;
    return STATUS_SUCCESS;
}

event_object* new_event(bool manual, bool signalled) {
    // Zeroed memory gives a defined value to whatever the lines below do not set.
    auto* event = static_cast<event_object*>(std::calloc(1, sizeof(event_object)));
    if (event == nullptr) return nullptr;
    init_object(&event->header, object_kind::event, OBJECT_WAITABLE);
    event->manual = manual;
    event->header.signal_state = signalled ? 1 : 0;
    return event;
}

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                       EVENT_TYPE type, BOOLEAN initial) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    if (type != NotificationEvent && type != SynchronizationEvent) return STATUS_INVALID_PARAMETER;
    event_object* event = new_event(type == NotificationEvent, initial != 0);
    if (event == nullptr) return STATUS_NO_MEMORY;
    return create_object(handle, access, attributes, &event->header);
}

NTDLL_API NTSTATUS NTAPI NtOpenEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, object_kind::event, access, attributes);
}

NTDLL_API NTSTATUS NTAPI NtSetEvent(HANDLE handle, PLONG previous) {
    return change_event(handle, EVENT_MODIFY_STATE, previous, [](object_header* object) {
        // Setting an event that is already set is no error: `previous` reads 1 and the wake runs
        // again.
        object->signal_state = 1;
        wake_waiters_locked(object);
    });
}

NTDLL_API NTSTATUS NTAPI NtResetEvent(HANDLE handle, PLONG previous) {
    // Needs no wake, since clearing the state cannot satisfy a waiter.
    return change_event(handle, EVENT_MODIFY_STATE, previous,
                        [](object_header* object) { object->signal_state = 0; });
}

NTDLL_API NTSTATUS NTAPI NtClearEvent(HANDLE handle) { return NtResetEvent(handle, nullptr); }

// Releases the waiters the event satisfies right now (all of a notification
// event's, one of a synchronization event's) and leaves it reset.
NTDLL_API NTSTATUS NTAPI NtPulseEvent(HANDLE handle, PLONG previous) {
    return change_event(handle, EVENT_MODIFY_STATE, previous, [](object_header* object) {
        object->signal_state = 1;
        wake_waiters_locked(object);
        // Still under the same hold of the wait lock, so a thread that takes this lock later finds
        // 0, not the brief 1.
        object->signal_state = 0;
    });
}
