// Native-layer functions the library answers itself: none of them loads a
// driver, reads firmware variables or changes the system, which a process here
// is never allowed to do.
#include "base/native.h"
#include "base/status.h"
#include "process/process.h"

VELMORA_API NTSTATUS NTAPI NtLoadDriver(PUNICODE_STRING service_name) {
    if (service_name == nullptr || service_name->Buffer == nullptr || service_name->Length == 0 ||
        (service_name->Length & 1) != 0 || service_name->MaximumLength < service_name->Length) {
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_PRIVILEGE_NOT_HELD;
}

VELMORA_API NTSTATUS NTAPI NtQuerySystemEnvironmentValueEx(PUNICODE_STRING name, GUID* vendor, PVOID, PULONG length,
                                                           PULONG) {
    return name != nullptr && vendor != nullptr && length != nullptr ? STATUS_PRIVILEGE_NOT_HELD
                                                                     : STATUS_INVALID_PARAMETER;
}

VELMORA_API NTSTATUS NTAPI ZwFilterBootOption(ULONG, ULONG, ULONG, PVOID, ULONG) {
    return STATUS_PRIVILEGE_NOT_HELD;
}

VELMORA_API NTSTATUS NTAPI NtSetSystemInformation(ULONG, PVOID information, ULONG length) {
    return information == nullptr && length != 0 ? STATUS_ACCESS_VIOLATION : STATUS_PRIVILEGE_NOT_HELD;
}

VELMORA_API NTSTATUS NTAPI NtQuerySecurityPolicy(PCUNICODE_STRING, PCUNICODE_STRING, PCUNICODE_STRING, ULONG, PVOID,
                                                 PULONG) {
    return STATUS_NOT_SUPPORTED;
}
