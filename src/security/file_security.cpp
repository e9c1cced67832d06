// The synthetic descriptor of files (shared with the registry's key security) and the
// queries that hand it out: GetFileSecurityW, GetNamedSecurityInfoW, NtQuerySecurityObject.
//
// Layout: the 20-byte self-relative header (revision 1, control 0x8000 alone, so no DACL),
// then the owner SID when owner information (bit 1) is asked for, at offset 20. Group, SACL
// and DACL offsets are always 0.
#include <velmora/file.h>
#include <velmora/memory.h>

#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security_internal.h"

namespace velmora::security {
namespace {

constexpr ULONG HEADER_BYTES = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
constexpr ULONG NAMED_BLOCK_BYTES = 88;

void write_descriptor(void* buffer, PSID owner, ULONG owner_bytes) {
    const SECURITY_DESCRIPTOR_RELATIVE head{SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE,
                                            owner_bytes != 0 ? HEADER_BYTES : 0, 0, 0, 0};
    __builtin_memcpy(buffer, &head, sizeof head);
    if (owner_bytes != 0) __builtin_memcpy(static_cast<unsigned char*>(buffer) + HEADER_BYTES, owner, owner_bytes);
}

}  // namespace

NTSTATUS build_file_security(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR buffer, ULONG length,
                             ULONG* needed) {
    if (information > OWNER_SECURITY_INFORMATION) return STATUS_NOT_SUPPORTED;
    token_user_buffer user;
    ULONG owner_bytes = 0;
    if (information & OWNER_SECURITY_INFORMATION) {
        const NTSTATUS status = query_token_user(user);
        if (!NT_SUCCESS(status)) return status;
        owner_bytes = RtlLengthSid(user.sid());
    }
    *needed = HEADER_BYTES + owner_bytes;
    if (length < *needed) return STATUS_BUFFER_TOO_SMALL;
    if (buffer == nullptr) return STATUS_INVALID_PARAMETER;
    write_descriptor(buffer, owner_bytes != 0 ? user.sid() : nullptr, owner_bytes);
    return STATUS_SUCCESS;
}

}  // namespace velmora::security

using namespace velmora;

VELMORA_API BOOL WINAPI GetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION information,
                                         PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD needed) {
    if (path == nullptr || needed == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
    return frame::bool_from_status_and_record(security::build_file_security(information, descriptor, length, needed));
}

VELMORA_API DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE object_type,
                                               SECURITY_INFORMATION information, PSID* owner, PSID* group,
                                               PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    if (descriptor == nullptr) {
        if (owner == nullptr && group == nullptr && dacl == nullptr && sacl == nullptr) return ERROR_INVALID_PARAMETER;
        if (((information & OWNER_SECURITY_INFORMATION) && owner == nullptr) ||
            ((information & GROUP_SECURITY_INFORMATION) && group == nullptr) ||
            ((information & DACL_SECURITY_INFORMATION) && dacl == nullptr) ||
            ((information & SACL_SECURITY_INFORMATION) && sacl == nullptr)) {
            return ERROR_INVALID_PARAMETER;
        }
    }
    if (object_type != SE_FILE_OBJECT) return ERROR_NOT_SUPPORTED;
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, security::NAMED_BLOCK_BYTES));
    if (block == nullptr) return ERROR_OUTOFMEMORY;
    DWORD error = ERROR_SUCCESS;
    ULONG needed = 0;
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) {
        error = frame::last_error();
    } else if (information > OWNER_SECURITY_INFORMATION) {
        error = frame::set_error_and_status(STATUS_NOT_SUPPORTED);
    } else if (const NTSTATUS status =
                   security::build_file_security(information, block, security::NAMED_BLOCK_BYTES, &needed);
               !NT_SUCCESS(status)) {
        error = frame::set_error_and_status(status);
    }
    if (error != ERROR_SUCCESS) {
        LocalFree(block);
        return error;
    }
    const auto* head = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(block);
    if (descriptor != nullptr) *descriptor = block;
    if (owner != nullptr) *owner = head->Owner != 0 ? block + head->Owner : nullptr;
    if (group != nullptr) *group = nullptr;
    if (dacl != nullptr) *dacl = nullptr;
    if (sacl != nullptr) *sacl = nullptr;
    return ERROR_SUCCESS;
}

VELMORA_API NTSTATUS NTAPI NtQuerySecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                                 PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed) {
    if (!security::probe_writable(needed, sizeof *needed)) return STATUS_ACCESS_VIOLATION;
    if (!security::handle_known(handle)) return STATUS_INVALID_HANDLE;
    if (length != 0 && !security::probe_writable(descriptor, length)) return STATUS_ACCESS_VIOLATION;
    return security::build_file_security(information, descriptor, length, needed);
}
