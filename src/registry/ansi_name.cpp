// ANSI name and class arguments of the registry exports.
#include "frame/status.h"
#include "registry/registry_internal.h"

namespace velmora::registry {

DWORD ansi_name::convert(const char* s) {
    if (s == nullptr) return ERROR_SUCCESS;
    const DWORD saved = frame::last_error();
    frame::set_last_error(ERROR_SUCCESS);
    DWORD error = text.convert(s) ? ERROR_SUCCESS : frame::last_error();
    frame::set_last_error(saved);
    return error;
}

}  // namespace velmora::registry
