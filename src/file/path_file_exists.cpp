// Existence of a path: PathFileExistsW.
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/frame.h"

using namespace velmora;
using namespace velmora::file;

namespace {

// Keeps the process error mode at "fail critical errors" for a scope.
struct quiet_error_mode {
    UINT saved = SetErrorMode(SEM_FAILCRITICALERRORS);
    ~quiet_error_mode() { SetErrorMode(saved); }
};

}  // namespace

VELMORA_API BOOL WINAPI PathFileExistsW(LPCWSTR path) {
    if (path == nullptr) return FALSE;
    quiet_error_mode mode;
    WCHAR full[PATH_UNITS];
    if (convert_name(path, full) == 0) return FALSE;
    DWORD attributes;
    return frame::host_attribute(host::path_attributes(full), &attributes) ? TRUE : FALSE;
}
