// File sizes: GetFileSize and GetFileSizeEx.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

// Both functions read the end of file from the standard information and differ in how they hand it
// over. GetFileSizeEx stores the whole 64-bit value, while GetFileSize returns the low half and
// gives the high half through an optional pointer.
VELMORA_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    if (size == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    FILE_STANDARD_INFORMATION standard{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryInformationFile(file, &io, &standard, sizeof standard, FileStandardInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_no_teb(status);
    *size = standard.EndOfFile;
    return TRUE;
}

VELMORA_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high) {
    FILE_STANDARD_INFORMATION standard{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryInformationFile(file, &io, &standard, sizeof standard, FileStandardInformation);
    if (!NT_SUCCESS(status)) return frame::fail_status_no_teb(status, INVALID_FILE_SIZE);
    const auto size = static_cast<ULONGLONG>(standard.EndOfFile.QuadPart);
    // A size of 0x100000005 gives high 1 and low 5. With a null pointer the high half is dropped
    // and the caller sees just 5.
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    const auto low = static_cast<DWORD>(size);
    // A low word of all ones is also the failure value: a cleared last error tells them apart.
    if (low == 0xFFFFFFFF) frame::set_last_error(ERROR_SUCCESS);
    return low;
}
