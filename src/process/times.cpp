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

}  // namespace

VELMORA_API BOOL WINAPI GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                       LPFILETIME user) {
    if (!process::accepts_thread(thread)) return process::on_failure(STATUS_INVALID_HANDLE);
    host::times_block block{};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_TIMES, host::TIMES_THREAD, &block, thread));
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    store(creation, block.creation);
    store(exit, block.exit);
    store(kernel, block.kernel);
    store(user, block.user);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                        LPFILETIME user) {
    if (!process::accepts_process(process)) return process::on_failure(STATUS_INVALID_HANDLE);
    host::times_block block{};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_TIMES, host::TIMES_PROCESS, &block, process));
    if (status != STATUS_SUCCESS) return process::on_failure(status);
    store(creation, block.creation);
    store(exit, block.exit);
    store(kernel, block.kernel);
    store(user, block.user);
    return TRUE;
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
