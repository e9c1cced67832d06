// CreateFile2, over the runtime's CreateFileW.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;

// Unpacks CreateFile2's extended parameters into the separate arguments of CreateFileW and returns
// that call's handle.
VELMORA_API HANDLE WINAPI CreateFile2(LPCWSTR name, DWORD access, DWORD share, DWORD disposition,
                                      CREATEFILE2_EXTENDED_PARAMETERS* parameters) {
    // Without a record there are no security attributes, flags or template to pass.
    if (parameters == nullptr) return kernel32::CreateFileW(name, access, share, nullptr, disposition, 0, nullptr);
    // The quality-of-service flags have no use here.
    const DWORD flags = (parameters->dwFileFlags & 0xFF300000) | (parameters->dwFileAttributes & 0xD1A7);
    // Flags and attributes share one argument: 0x40000000 and 0x80 arrive as 0x40000080.
    return kernel32::CreateFileW(name, access, share, parameters->lpSecurityAttributes, disposition, flags,
                                 parameters->hTemplateFile);
}
