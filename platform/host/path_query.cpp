// The host's path queries: a drive's type (platform/host/drive_space.cpp), the
// attributes of a full DOS path and its attribute data
// (platform/host/file_store.cpp); attribute-or-error answers.
#include <cstring>

#include "base/errors.h"
#include "host/services.h"
#include "platform/host/drives.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {

DWORD query_attributes(const char16_t* path) {
    resolved_path r = resolve_to_read(path);
    if (r.error != 0) return host_error_result(r.error);
    return dos_attributes(r);
}

namespace {

DWORD serve_path_query(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation == services::PATH_QUERY_DRIVE_TYPE) return query_drive_type(static_cast<const char16_t*>(block));
    if (operation == services::PATH_QUERY_ATTRIBUTES) {
        if (block == nullptr) return host_error_result(ERROR_INVALID_PARAMETER);
        return query_attributes(static_cast<const char16_t*>(block));
    }
    if (operation == services::PATH_QUERY_ATTRIBUTE_DATA) return query_attribute_data(block);
    return host_error_result(ERROR_INVALID_FUNCTION);
}

VELMORA_SETUP(SETUP_SERVICES) void register_path_queries() {
    register_service(services::SERVICE_PATH_QUERY, serve_path_query);
}

}  // namespace
}  // namespace velmora::platform::host
