// Key security: RegGetKeySecurity reports the synthetic descriptor files have
// (the token user as owner); RegSetKeySecurity refuses every change, so a valid
// request on a valid key answers 50.
#include "registry/registry_internal.h"
#include "security/security.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr SECURITY_INFORMATION DESCRIPTOR_PARTS = 0xF;  // owner, group, DACL, SACL

// A full-information query proves the key: only its fixed part is wanted, so a
// record that does not fit the stack buffer still counts.
LONG validate_key(HKEY key) {
    native_record record;
    const NTSTATUS status = query_full_information(key, &record, false);
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return error_of(status);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" LONG WINAPI RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PVOID descriptor, LPDWORD size) {
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    if (const LONG error = validate_key(key); error != ERROR_SUCCESS) return error;
    // The builder reads the capacity before it stores the size needed through the same pointer.
    return error_of(security::build_file_security(information, descriptor, *size, size));
}

extern "C" LONG WINAPI RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PVOID descriptor) {
    if (descriptor == nullptr || (information & DESCRIPTOR_PARTS) == 0) return ERROR_INVALID_PARAMETER;
    if (const LONG error = validate_key(key); error != ERROR_SUCCESS) return error;
    return ERROR_NOT_SUPPORTED;
}
