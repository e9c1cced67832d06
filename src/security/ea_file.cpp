// NtQueryEaFile: extended attributes are never available, so a valid file answers
// STATUS_NO_EAS_ON_FILE.
#include "base/file_records.h"
#include "base/status.h"
#include "security/security_internal.h"

using namespace velmora;

VELMORA_API NTSTATUS NTAPI NtQueryEaFile(HANDLE file, IO_STATUS_BLOCK* io, PVOID, ULONG, BOOLEAN, PVOID, ULONG, PULONG,
                                         BOOLEAN) {
    if (!security::probe_writable(io, sizeof *io)) return STATUS_ACCESS_VIOLATION;
    FILE_STANDARD_INFORMATION standard;
    IO_STATUS_BLOCK query_io{};
    NTSTATUS status = NtQueryInformationFile(file, &query_io, &standard, sizeof standard, FileStandardInformation);
    if (NT_SUCCESS(status)) status = STATUS_NO_EAS_ON_FILE;
    io->Information = 0;
    io->Status = status;
    return status;
}
