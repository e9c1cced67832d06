// Key security: RegSetKeySecurity. Security changes are refused, so a valid
// request on a valid key answers 50.
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr SECURITY_INFORMATION DESCRIPTOR_PARTS = 0xF;  // owner, group, DACL, SACL

}  // namespace

extern "C" LONG WINAPI RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PVOID descriptor) {
    if (descriptor == nullptr || (information & DESCRIPTOR_PARTS) == 0) return ERROR_INVALID_PARAMETER;
    native_record record;
    NTSTATUS status = query_full_information(key, &record, false);
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return error_of(status);
    return ERROR_NOT_SUPPORTED;
}
