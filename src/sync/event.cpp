// Events: CreateEvent(Ex)W/A, OpenEventW/A, SetEvent, ResetEvent, PulseEvent.
#include "base/errors.h"
#include "base/native.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

namespace {

// Creates, opens and signals events over the native calls. The creation forms funnel into
// CreateEventExW: the BOOL forms pack their two switches into flags here, and the ANSI forms first
// widen the name into a stack buffer. Creation reports through always_set, which writes the last
// error on success too, while opening and signalling write it only on failure.
DWORD event_flags(BOOL manual_reset, BOOL initial_state) {
    // A manual-reset event that starts signalled gives 0x1 | 0x2 = 0x3; an auto-reset one that
    // starts unsignalled gives 0.
    return (manual_reset ? CREATE_EVENT_MANUAL_RESET : 0) | (initial_state ? CREATE_EVENT_INITIAL_SET : 0);
}

}  // namespace

VELMORA_API HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES built = sync::create_attributes(&oa, attributes, name);
    const EVENT_TYPE type = (flags & CREATE_EVENT_MANUAL_RESET) ? NotificationEvent : SynchronizationEvent;
    HANDLE handle = nullptr;
    const NTSTATUS status =
        NtCreateEvent(&handle, desired_access, built, type, (flags & CREATE_EVENT_INITIAL_SET) ? TRUE : FALSE);
    return sync::always_set(status, handle);
}

VELMORA_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCWSTR name) {
    return CreateEventExW(attributes, name, event_flags(manual_reset, initial_state), EVENT_ALL_ACCESS);
}

VELMORA_API HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access) {
    WCHAR wide[sync::NAME_UNITS];
    // A null name is allowed and makes an unnamed event. When the conversion fails, convert_name
    // has already set the last error.
    if (name != nullptr && !sync::convert_name(name, wide)) return nullptr;
    return CreateEventExW(attributes, name != nullptr ? wide : nullptr, flags, desired_access);
}

VELMORA_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCSTR name) {
    return CreateEventExA(attributes, name, event_flags(manual_reset, initial_state), EVENT_ALL_ACCESS);
}

VELMORA_API HANDLE WINAPI OpenEventW(DWORD desired_access, BOOL inherit, LPCWSTR name) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES built = sync::open_attributes(&oa, inherit, name);
    if (built == nullptr) return nullptr;
    HANDLE handle = nullptr;
    const NTSTATUS status = host::entry<host::OpenEventFn>(host::ENTRY_OPEN_EVENT)(&handle, desired_access, built);
    return sync::opened_on_failure(status, handle);
}

VELMORA_API HANDLE WINAPI OpenEventA(DWORD desired_access, BOOL inherit, LPCSTR name) {
    // Checked before the conversion because an open needs a name, unlike CreateEventExA, where
    // null is a valid choice.
    if (name == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR wide[sync::NAME_UNITS];
    if (!sync::convert_name(name, wide)) return nullptr;
    return OpenEventW(desired_access, inherit, wide);
}

// The null argument means that the event's previous state is not asked for; ResetEvent and
// PulseEvent do the same.
VELMORA_API BOOL WINAPI SetEvent(HANDLE event) { return sync::on_failure(NtSetEvent(event, nullptr)); }

VELMORA_API BOOL WINAPI ResetEvent(HANDLE event) { return sync::on_failure(NtResetEvent(event, nullptr)); }

VELMORA_API BOOL WINAPI PulseEvent(HANDLE event) { return sync::on_failure(NtPulseEvent(event, nullptr)); }
