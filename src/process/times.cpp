// Thread and process times and the thread cycle count, answered by the host.
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

void store(LPFILETIME target, std::uint64_t value) {
    if (target == nullptr) return;
    target->dwLowDateTime = static_cast<DWORD>(value);
    target->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Both times queries: the handle rule, the host's four values into the pointers given.
BOOL times_of(HANDLE handle, bool accepted, ULONG_PTR operation, LPFILETIME creation, LPFILETIME exit,
              LPFILETIME kernel, LPFILETIME user) {
    if (!accepted) return process::on_failure(STATUS_INVALID_HANDLE);
    host::times_block block{};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_TIMES, operation, &block, handle));
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    store(creation, block.creation);
    store(exit, block.exit);
    store(kernel, block.kernel);
    store(user, block.user);
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                       LPFILETIME user) {
    return times_of(thread, process::accepts_thread(thread), host::TIMES_THREAD, creation, exit, kernel, user);
}

VELMORA_API BOOL WINAPI GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                        LPFILETIME user) {
    return times_of(process, process::accepts_process(process), host::TIMES_PROCESS, creation, exit, kernel, user);
}

VELMORA_API BOOL WINAPI QueryThreadCycleTime(HANDLE thread, PULONG64 cycle_time) {
    if (cycle_time == nullptr) return process::on_failure(STATUS_INVALID_PARAMETER);
    if (!process::accepts_thread(thread)) return process::on_failure(STATUS_INVALID_HANDLE);
    host::cycle_time_block block{0};
    const auto status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_TIMES, host::TIMES_THREAD_CYCLES, &block, thread));
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    *cycle_time = block.cycles;
    return TRUE;
}
