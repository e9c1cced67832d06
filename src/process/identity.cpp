// Process and thread handle identity: GetProcessId, GetThreadId.
#include "base/errors.h"
#include "base/handle_rule.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"

using namespace velmora;

VELMORA_API DWORD WINAPI GetProcessId(HANDLE process) {
    const HANDLE current = kernel32::GetCurrentProcess();
    if (process == current) return kernel32::GetCurrentProcessId();
    if (!base::accepts_handle(process, current)) return frame::fail_with(ERROR_INVALID_HANDLE);
    host::process_id_block block{0};
    const auto operation = reinterpret_cast<ULONG_PTR>(process) & 0xFFFFFFFFu;
    if (!frame::host_status(host::call(host::SERVICE_PROCESS_ID, operation, &block))) return 0;
    return block.process_id;
}

VELMORA_API DWORD WINAPI GetThreadId(HANDLE thread) {
    const HANDLE current = kernel32::GetCurrentThread();
    if (thread == current) return kernel32::GetCurrentThreadId();
    if (!base::accepts_handle(thread, current)) return frame::fail_with(ERROR_INVALID_HANDLE);
    host::thread_id_block block{0};
    frame::host_status(host::call(host::SERVICE_THREAD_ID, host::THREAD_ID_QUERY, &block, thread));
    return block.thread_id;
}
