// The memory counters of the current process, from the host's SERVICE_MEMORY_COUNTERS.
#include "memory/memory_counters.h"

#include "base/errors.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"

namespace velmora::memory {
namespace {

NTSTATUS check_current_process(HANDLE process) {
    if (process == kernel32::GetCurrentProcess()) return STATUS_SUCCESS;
    const DWORD id = GetProcessId(process);
    if (id == 0) return frame::last_error() == ERROR_ACCESS_DENIED ? STATUS_ACCESS_DENIED : STATUS_INVALID_HANDLE;
    return id == kernel32::GetCurrentProcessId() ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

}  // namespace

NTSTATUS process_memory_counters(HANDLE process, VM_COUNTERS* counters) {
    const NTSTATUS checked = check_current_process(process);
    if (!NT_SUCCESS(checked)) return checked;
    host::memory_counters_block block{};
    const auto status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_MEMORY_COUNTERS, host::MEMORY_COUNTERS_QUERY, &block));
    if (!NT_SUCCESS(status)) return status;
    *counters = VM_COUNTERS{};
    counters->PeakWorkingSetSize = block.peak_working_set;
    counters->WorkingSetSize = block.working_set;
    counters->PagefileUsage = block.pagefile_usage;
    counters->PeakPagefileUsage = block.peak_pagefile_usage;
    return STATUS_SUCCESS;
}

}  // namespace velmora::memory
