// User APCs, and ending the calling thread or process.
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr UINT MEMORY_EXHAUSTED_CODE = 0xC00001AD;

// Runs in the target thread's alertable wait: (routine, data, 0).
void NTAPI user_apc_dispatcher(PVOID routine, PVOID data, PVOID) {
    reinterpret_cast<PAPCFUNC>(routine)(reinterpret_cast<ULONG_PTR>(data));
}

}  // namespace

VELMORA_API DWORD WINAPI QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data) {
    const NTSTATUS status = NtQueueApcThread(thread, user_apc_dispatcher, reinterpret_cast<PVOID>(function),
                                             reinterpret_cast<PVOID>(data), nullptr);
    return process::on_failure(status);
}

// Only the calling thread can be ended: another one keeps running.
VELMORA_API BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code) {
    if (thread != process::current_thread()) {
        const DWORD id = GetThreadId(thread);
        if (id == 0) return FALSE;
        if (id != kernel32::GetCurrentThreadId()) return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    kernel32::ExitThread(exit_code);
}

VELMORA_API void WINAPI TerminateProcessOnMemoryExhaustion(SIZE_T) {
    kernel32::TerminateProcess(process::current_process(), MEMORY_EXHAUSTED_CODE);
    kernel32::ExitProcess(MEMORY_EXHAUSTED_CODE);
}
