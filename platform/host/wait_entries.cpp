// The gateway's direct entries over the wait engine and the native objects:
// open an event by name, wait for several objects, wait for one object or
// delay, and initialise a critical section.
#include "base/native.h"
#include "base/status.h"
#include "host/gateway.h"
#include "platform/host/host_internal.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

namespace gw = velmora::host;

NTSTATUS WINAPI open_event(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtOpenEvent(handle, access, attributes);
}

// Wait type 0 waits for all, 1 for any; a count of 0 is refused.
NTSTATUS WINAPI wait_multiple(ULONG count, const HANDLE* handles, ULONG wait_type, BOOLEAN alertable,
                              PLARGE_INTEGER timeout) {
    if (wait_type > 1) return STATUS_INVALID_PARAMETER;
    if (count != 0 && handles == nullptr) return STATUS_ACCESS_VIOLATION;
    return wait_for_handles(count, handles, wait_type == 0, alertable != 0, timeout);
}

NTSTATUS WINAPI wait_single(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout) {
    return wait_for_handles(1, &handle, false, alertable != 0, timeout);
}

// With no flags the spin count's top byte (which older callers set to ask for
// a preallocated event) is dropped, as the plain initialisers do; with flags
// the count must be clean.
NTSTATUS WINAPI init_critical_section(RTL_CRITICAL_SECTION* cs, ULONG spin_count, ULONG flags) {
    if (cs == nullptr) return STATUS_INVALID_PARAMETER_1;
    if (flags == 0) return RtlInitializeCriticalSectionAndSpinCount(cs, spin_count);
    return RtlInitializeCriticalSectionEx(cs, spin_count, flags);
}

static_assert(std::is_same_v<decltype(&open_event), gw::OpenEventFn>);
static_assert(std::is_same_v<decltype(&wait_multiple), gw::WaitMultipleFn>);
static_assert(std::is_same_v<decltype(&wait_single), gw::WaitSingleFn>);
static_assert(std::is_same_v<decltype(&init_critical_section), gw::InitCriticalSectionFn>);

VELMORA_SETUP(SETUP_SERVICES) void register_wait_entries() {
    register_entry(gw::ENTRY_OPEN_EVENT, reinterpret_cast<void*>(&open_event));
    register_entry(gw::ENTRY_WAIT_MULTIPLE, reinterpret_cast<void*>(&wait_multiple));
    register_entry(gw::ENTRY_WAIT_SINGLE, reinterpret_cast<void*>(&wait_single));
    register_entry(gw::ENTRY_INIT_CRITICAL_SECTION, reinterpret_cast<void*>(&init_critical_section));
}

}  // namespace
}  // namespace velmora::platform::host
