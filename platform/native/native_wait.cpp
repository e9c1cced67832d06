// The native layer's waits: NtWaitForMultipleObjects, NtSignalAndWaitForSingleObject,
// and NtFlushProcessWriteBuffers.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

using namespace velmora::platform;

namespace {

struct signal_target {
    object_header* object;
    thread_record* self;
};

// Signals the object of a signal-and-wait. Wait lock held.
NTSTATUS signal_locked(void* context) {
    auto* target = static_cast<signal_target*>(context);
    object_header* object = target->object;
    switch (object->kind) {
    case object_kind::event:
        object->signal_state = 1;
        wake_waiters_locked(object);
        return STATUS_SUCCESS;
    case object_kind::semaphore:
        if (object->signal_state >= reinterpret_cast<semaphore_object*>(object)->maximum) {
            return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        }
        ++object->signal_state;
        wake_waiters_locked(object);
        return STATUS_SUCCESS;
    case object_kind::mutant:
        return release_mutant_locked(reinterpret_cast<mutant_object*>(object), target->self, nullptr);
    default:
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
}

// The right a signal needs on each kind that can be signalled.
ACCESS_MASK signal_access(object_kind kind) {
    switch (kind) {
    case object_kind::event: return EVENT_MODIFY_STATE;
    case object_kind::semaphore: return SEMAPHORE_MODIFY_STATE;
    default: return 0;
    }
}

}  // namespace

NTDLL_API NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG count, const HANDLE* handles, WAIT_TYPE type,
                                                  BOOLEAN alertable, PLARGE_INTEGER timeout) {
    if (type != WaitAll && type != WaitAny) return STATUS_INVALID_PARAMETER;
    // A null array passes with a count of zero; that case is left to wait_for_handles.
    if (count != 0 && handles == nullptr) return STATUS_ACCESS_VIOLATION;
    return wait_for_handles(count, handles, type == WaitAll, alertable != 0, timeout);
}

NTDLL_API NTSTATUS NTAPI NtSignalAndWaitForSingleObject(HANDLE signal, HANDLE wait, BOOLEAN alertable,
                                                        PLARGE_INTEGER timeout) {
    object_header* to_signal;
    NTSTATUS status = reference_handle(signal, object_kind::any, 0, &to_signal);
    if (status != STATUS_SUCCESS) return status;
    object_header* to_wait = nullptr;
    const ACCESS_MASK needed = signal_access(to_signal->kind);
    if (needed != 0) {
        ACCESS_MASK granted = 0;
        query_handle(signal, &granted, nullptr);
        if ((granted & needed) != needed) status = STATUS_ACCESS_DENIED;
    } else if (to_signal->kind != object_kind::mutant) {
        status = STATUS_OBJECT_TYPE_MISMATCH;
    }
    if (status == STATUS_SUCCESS) status = reference_handle(wait, object_kind::any, SYNCHRONIZE, &to_wait);
    if (status == STATUS_SUCCESS && !(to_wait->flags & OBJECT_WAITABLE)) status = STATUS_OBJECT_TYPE_MISMATCH;
    if (status == STATUS_SUCCESS) {
        signal_target target{to_signal, current_thread()};
        status = wait_for_objects_after(signal_locked, &target, 1, &to_wait, false, alertable != 0, timeout);
    }
    if (to_wait != nullptr) release_object(to_wait);
    release_object(to_signal);
    return status;
}

NTDLL_API void NTAPI NtFlushProcessWriteBuffers() {
    // An expedited private membarrier makes every running thread of the process
    // pass a full barrier; it needs one registration. Without it, a fence here
    // is what remains.
    static const bool expedited = [] {
        // The static's initialiser runs once, even with concurrent first callers, and its result
        // is kept for later calls.
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    if (expedited && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
