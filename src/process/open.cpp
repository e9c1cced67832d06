// OpenProcess and OpenThread: the host gives out the handles.
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"

using namespace velmora;

namespace {

// STATUS_INVALID_CID (no such id) is reported as a bad parameter.
HANDLE open_failed(NTSTATUS status) {
    if (status == STATUS_INVALID_CID) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return frame::fail_status_no_teb(status);
}

}  // namespace

VELMORA_API HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD process_id) {
    host::open_process_block block{access, static_cast<std::uint32_t>(inherit), 0};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_OPEN_PROCESS, process_id, &block));
    if (status < 0) return open_failed(status);
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.handle));
}

VELMORA_API HANDLE WINAPI OpenThread(DWORD access, BOOL inherit, DWORD thread_id) {
    host::thread_query_block block{inherit ? host::HANDLE_QUERY_OPEN_THREAD_INHERITABLE : host::HANDLE_QUERY_OPEN_THREAD, 0};
    const HANDLE id = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(thread_id));
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_HANDLE_QUERY, access, &block, id));
    if (status != STATUS_SUCCESS) return open_failed(status);
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.value));
}
