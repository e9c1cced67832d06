// Flushing a file: FlushFileBuffers.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI FlushFileBuffers(HANDLE file) {
    if (!fits_host(file)) return frame::fail_with(ERROR_INVALID_HANDLE);
    const DWORD error = host::call(host::SERVICE_FLUSH, reinterpret_cast<ULONG_PTR>(file), nullptr);
    return frame::host_error(error) ? TRUE : FALSE;
}
