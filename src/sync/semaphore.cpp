// Semaphores: CreateSemaphore(Ex)W, OpenSemaphoreW, ReleaseSemaphore.
#include "base/native.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

// The counts go to the native layer unchecked: it refuses bad ones.
VELMORA_API HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count,
                                             LONG maximum_count, LPCWSTR name, DWORD flags, DWORD desired_access) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES built = sync::create_attributes(&oa, attributes, name);
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateSemaphore(&handle, desired_access, built, initial_count, maximum_count);
    return sync::always_set(status, handle);
}

VELMORA_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                                           LPCWSTR name) {
    return CreateSemaphoreExW(attributes, initial_count, maximum_count, name, 0, SEMAPHORE_ALL_ACCESS);
}

VELMORA_API HANDLE WINAPI OpenSemaphoreW(DWORD desired_access, BOOL inherit, LPCWSTR name) {
    sync::object_attributes oa;
    POBJECT_ATTRIBUTES built = sync::open_attributes(&oa, inherit, name);
    if (built == nullptr) return nullptr;
    HANDLE handle = nullptr;
    const NTSTATUS status = NtOpenSemaphore(&handle, desired_access, built);
    return sync::opened_on_failure(status, handle);
}

// A release that would take the count above its maximum fails as a whole: the count stays as it
// was and the caller gets FALSE.
VELMORA_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
    return sync::on_failure(NtReleaseSemaphore(semaphore, release_count, previous_count));
}
