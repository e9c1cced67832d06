// Machine types of a process, and the file system redirection that has no
// meaning for a 64-bit process.
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

// True with the block filled; false with the last error set.
bool machine_types(HANDLE process, host::machine_types_block* block) {
    if (!process::accepts_process(process)) return frame::fail_with(ERROR_INVALID_HANDLE);
    const auto status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_MACHINE_TYPES, host::MACHINE_TYPES_QUERY, block, process));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    return true;
}

}  // namespace

VELMORA_API BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* process_machine, USHORT* native_machine) {
    host::machine_types_block block{0, 0};
    if (!machine_types(process, &block)) return FALSE;
    if (process_machine != nullptr) *process_machine = block.process_machine;
    if (native_machine != nullptr) *native_machine = block.native_machine;
    return TRUE;
}

VELMORA_API BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64) {
    host::machine_types_block block{0, 0};
    if (!machine_types(process, &block)) return FALSE;
    *wow64 = block.process_machine != 0 ? TRUE : FALSE;
    return TRUE;
}

VELMORA_API BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID*) { return frame::fail_with(ERROR_INVALID_FUNCTION); }

VELMORA_API BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID) { return frame::fail_with(ERROR_INVALID_FUNCTION); }
