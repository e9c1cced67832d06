// Mutexes: CreateMutex(Ex)W/A, OpenMutexW, ReleaseMutex.
#include "base/errors.h"
#include "base/native.h"
#include "base/teb.h"
#include "frame/status.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

namespace {

// Creates, opens and releases mutexes, which the native layer calls mutants. Both creation paths
// end in this helper: the wide one builds its attributes from a terminated name, the ANSI one from
// a counted name converted in the thread's own static string. The helper reads just the
// initial-owner flag and reports through always_set, so a mutex that already existed still yields
// a handle.
HANDLE create_mutant(POBJECT_ATTRIBUTES attributes, DWORD flags, DWORD desired_access) {
    HANDLE handle = nullptr;
    const NTSTATUS status =
        NtCreateMutant(&handle, desired_access, attributes, (flags & CREATE_MUTEX_INITIAL_OWNER) ? TRUE : FALSE);
    return sync::always_set(status, handle);
}

}  // namespace

VELMORA_API HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access) {
    sync::object_attributes oa;
    return create_mutant(sync::create_attributes(&oa, attributes, name), flags, desired_access);
}

VELMORA_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name) {
    return CreateMutexExW(attributes, name, initial_owner ? CREATE_MUTEX_INITIAL_OWNER : 0, MUTEX_ALL_ACCESS);
}

// The name goes through the thread's static string, so nothing is allocated.
VELMORA_API HANDLE WINAPI CreateMutexExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access) {
    const UNICODE_STRING* wide = nullptr;
    if (name != nullptr) {
        ANSI_STRING ansi;
        RtlInitAnsiString(&ansi, name);
        UNICODE_STRING* target = &NtCurrentTeb()->StaticUnicodeString;
        if (RtlAnsiStringToUnicodeString(target, &ansi, FALSE) != STATUS_SUCCESS) {
            return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
        }
        wide = target;
    }
    sync::object_attributes oa;
    return create_mutant(sync::create_attributes(&oa, attributes, wide), flags, desired_access);
}

VELMORA_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
    return CreateMutexExA(attributes, name, initial_owner ? CREATE_MUTEX_INITIAL_OWNER : 0, MUTEX_ALL_ACCESS);
}

VELMORA_API HANDLE WINAPI OpenMutexW(DWORD desired_access, BOOL inherit, LPCWSTR name) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES built = sync::open_attributes(&oa, inherit, name);
    if (built == nullptr) return nullptr;
    HANDLE handle = nullptr;
    const NTSTATUS status = NtOpenMutant(&handle, desired_access, built);
    return sync::opened_on_failure(status, handle);
}

// The previous count is not asked for. A thread that does not own the mutex gets FALSE and a last
// error.
VELMORA_API BOOL WINAPI ReleaseMutex(HANDLE mutex) { return sync::on_failure(NtReleaseMutant(mutex, nullptr)); }
