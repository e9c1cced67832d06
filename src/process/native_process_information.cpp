// NtQueryInformationProcess and NtSetInformationProcess, answered locally for
// a few classes from the process block and the error mode.
#include <velmora/frame.h>

#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

constexpr ULONG COUNTED_HEADER_BYTES = sizeof(UNICODE_STRING);

void copy_bytes(void* destination, const void* source, SIZE_T bytes) { __builtin_memcpy(destination, source, bytes); }

// Classes 43 and 60: a counted string whose text follows it, NUL-terminated.
NTSTATUS counted_text(const UNICODE_STRING& source, PVOID information, ULONG length, PULONG return_length) {
    const ULONG required = COUNTED_HEADER_BYTES + source.Length + sizeof(WCHAR);
    if (return_length != nullptr) *return_length = required;
    if (length < required) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* out = static_cast<UNICODE_STRING*>(information);
    auto* text = reinterpret_cast<WCHAR*>(out + 1);
    copy_bytes(text, source.Buffer, source.Length);
    text[source.Length / sizeof(WCHAR)] = 0;
    out->Length = source.Length;
    out->MaximumLength = static_cast<USHORT>(source.Length + sizeof(WCHAR));
    out->Buffer = text;
    return STATUS_SUCCESS;
}

// Class 50: {u32 window flags, u16 title bytes, the title without NUL}.
NTSTATUS window_information(PVOID information, ULONG length, PULONG return_length) {
    const RTL_USER_PROCESS_PARAMETERS* parameters = process::parameters();
    const UNICODE_STRING& title = parameters->WindowTitle;
    const ULONG required = 6 + title.Length;
    if (return_length != nullptr) *return_length = required;
    if (length < required) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* out = static_cast<BYTE*>(information);
    const DWORD flags = parameters->WindowFlags;
    const USHORT bytes = title.Length;
    copy_bytes(out, &flags, 4);
    copy_bytes(out + 4, &bytes, 2);
    copy_bytes(out + 6, title.Buffer, bytes);
    return STATUS_SUCCESS;
}

NTSTATUS session_information(PVOID information, ULONG length, PULONG return_length) {
    if (return_length != nullptr) *return_length = sizeof(ULONG);
    if (length != sizeof(ULONG)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    const ULONG session = process::session_id();
    copy_bytes(information, &session, sizeof session);
    return STATUS_SUCCESS;
}

NTSTATUS hard_error_mode(PVOID information, ULONG length, PULONG return_length) {
    if (length != sizeof(ULONG)) return STATUS_INFO_LENGTH_MISMATCH;
    if (!process::range_writable(information, sizeof(ULONG))) return STATUS_ACCESS_VIOLATION;
    if (return_length != nullptr && !process::range_writable(return_length, sizeof(ULONG))) {
        return STATUS_ACCESS_VIOLATION;
    }
    const ULONG mode = GetErrorMode();
    copy_bytes(information, &mode, sizeof mode);
    if (return_length != nullptr) *return_length = sizeof(ULONG);
    return STATUS_SUCCESS;
}

NTSTATUS process_times(HANDLE process, PVOID information, ULONG length, PULONG return_length) {
    if (!process::accepts_process(process)) return STATUS_INVALID_HANDLE;
    if (return_length != nullptr) *return_length = sizeof(host::times_block);
    if (length != sizeof(host::times_block)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    return static_cast<NTSTATUS>(host::call(host::SERVICE_TIMES, host::TIMES_PROCESS, information, process));
}

// Whether `process` names the calling process: STATUS_SUCCESS, or the status that refuses it.
NTSTATUS own_process(HANDLE process, bool other_allowed) {
    if (process == process::current_process()) return STATUS_SUCCESS;
    DWORD error = 0;
    const DWORD id = process::process_id_keeping_error(process, &error);
    if (id == 0) return process::failed_id_status(error);
    if (id != kernel32::GetCurrentProcessId() && !other_allowed) return STATUS_NOT_SUPPORTED;
    return STATUS_SUCCESS;
}

}  // namespace

VELMORA_API NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, ULONG information_class, PVOID information,
                                                     ULONG length, PULONG return_length) {
    if (information_class == ProcessTimes) return process_times(process, information, length, return_length);
    const NTSTATUS own = own_process(process, information_class == ProcessSessionInformation);
    if (own != STATUS_SUCCESS) return own;
    const RTL_USER_PROCESS_PARAMETERS* parameters = process::parameters();
    switch (information_class) {
    case ProcessSessionInformation:
        return session_information(information, length, return_length);
    case ProcessImageFileNameWin32:
        return counted_text(parameters->ImagePathName, information, length, return_length);
    case ProcessCommandLineInformation:
        return counted_text(parameters->CommandLine, information, length, return_length);
    case ProcessWindowInformation:
        return window_information(information, length, return_length);
    case ProcessDefaultHardErrorMode:
        return hard_error_mode(information, length, return_length);
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

VELMORA_API NTSTATUS NTAPI NtSetInformationProcess(HANDLE process, ULONG information_class, PVOID information,
                                                   ULONG length) {
    if (information_class != ProcessDefaultHardErrorMode) return STATUS_NOT_IMPLEMENTED;
    if (process != process::current_process()) {
        DWORD error = 0;
        if (process::process_id_keeping_error(process, &error) == 0) return process::failed_id_status(error);
        return STATUS_NOT_SUPPORTED;
    }
    if (length != sizeof(ULONG)) return STATUS_INVALID_PARAMETER;
    if (!process::range_readable(information, sizeof(ULONG))) return STATUS_ACCESS_VIOLATION;
    ULONG mode;
    copy_bytes(&mode, information, sizeof mode);
    SetErrorMode(mode);
    return STATUS_SUCCESS;
}
