// Process queries: sessions, jobs, the image name, module names of other
// processes, the mitigation policy and the shutdown parameters.
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr DWORD SHUTDOWN_LEVEL_DEFAULT = 0x280;
constexpr DWORD DEP_ENABLED_ATL_THUNK_OFF = 3;

// Plain loads and stores: the platform gives these no lock either.
constinit DWORD shutdown_level = SHUTDOWN_LEVEL_DEFAULT;
constinit DWORD shutdown_flags = 0;

}  // namespace

DWORD process::process_id_keeping_error(HANDLE process, DWORD* error) {
    const DWORD saved = frame::last_error();
    frame::set_last_error(ERROR_SUCCESS);
    const DWORD id = GetProcessId(process);
    *error = id == 0 ? frame::last_error() : ERROR_SUCCESS;
    frame::set_last_error(saved);
    return id;
}

VELMORA_API BOOL WINAPI ProcessIdToSessionId(DWORD process_id, DWORD* session_id) {
    if (process_id == kernel32::GetCurrentProcessId()) {
        *session_id = process::session_id();
        return TRUE;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return FALSE;
    if (process != process::current_process()) {
        DWORD error = 0;
        if (process::process_id_keeping_error(process, &error) == 0) {
            kernel32::CloseHandle(process);
            return process::on_failure(process::failed_id_status(error));
        }
    }
    kernel32::CloseHandle(process);
    if (session_id == nullptr) return process::on_failure(STATUS_ACCESS_VIOLATION);
    // Every process reports the caller's own session.
    *session_id = process::session_id();
    return TRUE;
}

VELMORA_API BOOL WINAPI IsProcessInJob(HANDLE process, HANDLE job, PBOOL result) {
    if (job != nullptr) return process::on_failure(STATUS_INVALID_HANDLE);
    if (process != process::current_process()) {
        DWORD error = 0;
        if (process::process_id_keeping_error(process, &error) == 0) {
            return process::on_failure(process::failed_id_status(error));
        }
    }
    *result = FALSE;
    return TRUE;
}

VELMORA_API BOOL WINAPI QueryInformationJobObject(HANDLE job, int, LPVOID, DWORD, LPDWORD) {
    return frame::fail_with(job != nullptr ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
}

VELMORA_API BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, PDWORD size) {
    if (process != process::current_process()) {
        const DWORD id = GetProcessId(process);
        if (id == 0) return FALSE;
        if (id != kernel32::GetCurrentProcessId()) return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    if ((flags & PROCESS_NAME_NATIVE) != 0) return frame::fail_with(ERROR_NO_SUCH_DEVICE);
    if (name == nullptr || size == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const UNICODE_STRING& image = process::parameters()->ImagePathName;
    const DWORD units = image.Length / sizeof(WCHAR);
    if (units >= *size) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    for (DWORD i = 0; i < units; ++i) name[i] = image.Buffer[i];
    name[units] = 0;
    *size = units;
    return TRUE;
}

VELMORA_API DWORD WINAPI K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name, DWORD size) {
    if (size == 0) return 0;
    if (process != process::current_process()) {
        const auto value = reinterpret_cast<ULONG_PTR>(process);
        if (value == 0 || (value >> 32) != 0) return frame::fail_with(ERROR_INVALID_HANDLE);
        if (module == nullptr) {
            const auto status =
                static_cast<NTSTATUS>(host::call(host::SERVICE_PROCESS_MODULE_NAME, size, file_name, process));
            if (status < 0) return frame::fail_status(status);
            return static_cast<DWORD>(status);
        }
        const DWORD id = GetProcessId(process);
        if (id == 0) return 0;
        if (id != kernel32::GetCurrentProcessId()) return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    const DWORD saved = frame::last_error();
    const DWORD length = kernel32::GetModuleFileNameW(module, file_name, size);
    if (length != 0) frame::set_last_error(saved);
    return length;
}

VELMORA_API BOOL WINAPI GetProcessMitigationPolicy(HANDLE process, PROCESS_MITIGATION_POLICY policy, PVOID buffer,
                                                   SIZE_T length) {
    if (process != process::current_process()) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (policy != ProcessDEPPolicy) return frame::fail_with(ERROR_NOT_SUPPORTED);
    if (buffer == nullptr || length != sizeof(PROCESS_MITIGATION_DEP_POLICY)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    auto* dep = static_cast<PROCESS_MITIGATION_DEP_POLICY*>(buffer);
    __builtin_memset(dep, 0, sizeof *dep);
    dep->Flags = DEP_ENABLED_ATL_THUNK_OFF;
    dep->Permanent = TRUE;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetProcessShutdownParameters(LPDWORD level, LPDWORD flags) {
    *level = shutdown_level;
    *flags = shutdown_flags;
    return TRUE;
}

VELMORA_API BOOL WINAPI SetProcessShutdownParameters(DWORD level, DWORD flags) {
    shutdown_level = level;
    shutdown_flags = flags;
    return TRUE;
}
