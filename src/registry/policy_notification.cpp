// Policy change notification: RegisterGPNotificationInternal and
// UnregisterGPNotificationInternal.
//
// A registration watches "Software\Policies" (of the machine or the user) with a
// thread-independent asynchronous notification that signals the registration's own
// auto-reset event. A registered wait on that event runs the callback, which re-arms
// the notification before it signals the caller's event, so a change made after the
// caller sees the signal is never missed. The registrations form one list, newest
// first, under its own lock; the callback touches only its record.
#include <velmora/memory.h>
#include <velmora/sync.h>

#include "base/runtime.h"
#include "frame/status.h"
#include "registry/registry_internal.h"
#include "threadpool/threadpool.h"

using namespace velmora;

namespace {

constexpr DWORD POLICY_FILTER = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_THREAD_AGNOSTIC;
constexpr WCHAR POLICIES[] = u"Software\\Policies";

struct policy_registration {
    policy_registration* next;
    HKEY key;               // "Software\Policies", opened for notification
    HANDLE signalled;       // the duplicate of the caller's event that each change sets
    HANDLE changed;         // auto-reset, set by the key notification
    HANDLE wait;            // the registered wait on `changed`
    HANDLE event;           // the caller's event value: what unregistration looks for
};

constinit SRWLOCK list_lock{};
constinit policy_registration* registrations = nullptr;

LONG arm(policy_registration* r) { return RegNotifyChangeKeyValue(r->key, TRUE, POLICY_FILTER, r->changed, TRUE); }

void CALLBACK policy_changed(PVOID context, BOOLEAN) {
    auto* r = static_cast<policy_registration*>(context);
    arm(r);
    const NTSTATUS status = NtSetEvent(r->signalled, nullptr);
    if (!NT_SUCCESS(status)) frame::set_error_and_status(status);
}

// Releases what the record holds, in order: the wait (after a running callback
// ends), the key, the internal event, the duplicate, then the record itself.
void release(policy_registration* r) {
    if (r->wait != nullptr) UnregisterWaitEx(r->wait, INVALID_HANDLE_VALUE);
    if (r->key != nullptr) advapi32::RegCloseKey(r->key);
    if (r->changed != nullptr) NtClose(r->changed);
    if (r->signalled != nullptr) NtClose(r->signalled);
    kernel32::HeapFree(kernel32::GetProcessHeap(), 0, r);
}

// Steps 2 to 6 of a registration; false with the failure's error as the last error.
bool make_registration(policy_registration* r, BOOL machine) {
    const HANDLE process = kernel32::GetCurrentProcess();
    NTSTATUS status = NtDuplicateObject(process, r->event, process, &r->signalled, 0, 0, DUPLICATE_SAME_ACCESS);
    if (!NT_SUCCESS(status)) {
        r->signalled = nullptr;
        frame::set_error_and_status(status);
        return false;
    }
    status = NtCreateEvent(&r->changed, EVENT_ALL_ACCESS, nullptr, SynchronizationEvent, FALSE);
    frame::set_last_error(status == STATUS_OBJECT_NAME_EXISTS ? ERROR_ALREADY_EXISTS : RtlNtStatusToDosError(status));
    if (!NT_SUCCESS(status)) {
        r->changed = nullptr;
        return false;
    }
    LONG error = advapi32::RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, POLICIES, 0, KEY_NOTIFY,
                                         &r->key);
    if (error != ERROR_SUCCESS) {
        r->key = nullptr;
        frame::set_last_error(static_cast<DWORD>(error));
        return false;
    }
    if (error = arm(r); error != ERROR_SUCCESS) {
        frame::set_last_error(static_cast<DWORD>(error));
        return false;
    }
    if (!RegisterWaitForSingleObject(&r->wait, r->changed, policy_changed, r, INFINITE, 0)) {
        r->wait = nullptr;
        return false;
    }
    return true;
}

}  // namespace

extern "C" BOOL WINAPI RegisterGPNotificationInternal(HANDLE event, BOOL machine) {
    auto* r = static_cast<policy_registration*>(
        kernel32::HeapAlloc(kernel32::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(policy_registration)));
    if (r == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    r->event = event;
    if (!make_registration(r, machine)) {
        const DWORD error = frame::last_error();
        release(r);
        return frame::fail_with(error);
    }
    RtlAcquireSRWLockExclusive(&list_lock);
    r->next = registrations;
    registrations = r;
    RtlReleaseSRWLockExclusive(&list_lock);
    return TRUE;
}

extern "C" BOOL WINAPI UnregisterGPNotificationInternal(HANDLE event) {
    policy_registration* found = nullptr;
    RtlAcquireSRWLockExclusive(&list_lock);
    for (policy_registration** link = &registrations; *link != nullptr; link = &(*link)->next) {
        if ((*link)->event == event) {
            found = *link;
            *link = found->next;
            break;
        }
    }
    RtlReleaseSRWLockExclusive(&list_lock);
    if (found == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    release(found);
    return TRUE;
}
