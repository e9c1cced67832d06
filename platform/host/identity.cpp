// SERVICE_PROCESS_ID and SERVICE_THREAD_ID: the process id and the thread id
// of a handle, read from the one handle table. A thread object keeps its id after the
// thread ends, so the id stays readable until its last handle closes.
#include <cstring>

#include "base/status.h"
#include "host/services.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

// Either query right serves; a handle with neither is refused.
NTSTATUS reference_for_query(HANDLE handle, object_kind kind, ACCESS_MASK rights, object_header** object) {
    ACCESS_MASK granted = 0;
    const NTSTATUS status = reference_handle(handle, kind, 0, object, &granted);
    if (status != STATUS_SUCCESS) return status;
    if ((granted & rights) == 0) {
        release_object(*object);
        return STATUS_ACCESS_DENIED;
    }
    return STATUS_SUCCESS;
}

DWORD process_id(ULONG_PTR, ULONG_PTR operation, void* block) {
    const HANDLE handle = reinterpret_cast<HANDLE>(operation & 0xFFFFFFFFu);
    object_header* object;
    const NTSTATUS status = reference_for_query(
        handle, object_kind::process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, &object);
    if (status != STATUS_SUCCESS) return static_cast<DWORD>(status);
    const velmora::host::process_id_block answer{reinterpret_cast<process_object_record*>(object)->pid};
    release_object(object);
    std::memcpy(block, &answer, sizeof answer);
    return STATUS_SUCCESS;
}

DWORD thread_id(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    if (operation != velmora::host::THREAD_ID_QUERY) return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    object_header* object;
    const NTSTATUS status =
        reference_for_query(reinterpret_cast<HANDLE>(handle), object_kind::thread,
                            THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION, &object);
    if (status != STATUS_SUCCESS) return static_cast<DWORD>(status);
    const velmora::host::thread_id_block answer{reinterpret_cast<thread_object_record*>(object)->tid};
    release_object(object);
    std::memcpy(block, &answer, sizeof answer);
    return STATUS_SUCCESS;
}

VELMORA_SETUP(SETUP_SERVICES) void register_identity() {
    register_service(velmora::host::SERVICE_PROCESS_ID, process_id);
    register_service(velmora::host::SERVICE_THREAD_ID, thread_id);
}

}  // namespace
}  // namespace velmora::platform::host
