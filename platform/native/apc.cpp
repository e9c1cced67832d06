// NtQueueApcThread: user APCs, run by the target thread in its next alertable wait.
#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtQueueApcThread(HANDLE thread, PPS_APC_ROUTINE routine, PVOID argument1, PVOID argument2,
                                          PVOID argument3) {
    if (routine == nullptr) return STATUS_INVALID_PARAMETER;
    object_header* object;
    NTSTATUS status = reference_handle(thread, object_kind::thread, THREAD_SET_CONTEXT, &object);
    if (status != STATUS_SUCCESS) return status;
    status = queue_apc(reinterpret_cast<thread_object_record*>(object), routine, argument1, argument2, argument3);
    release_object(object);
    return status;
}
