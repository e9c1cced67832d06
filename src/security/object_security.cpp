// The calls that would change security: SetFileSecurityW and SetKernelObjectSecurity over
// the handle setter, which checks the descriptor and the handle and then refuses, since
// security never changes here.
#include <velmora/file.h>
#include <velmora/path.h>

#include "base/errors.h"
#include "base/status.h"
#include "frame/status.h"
#include "security/security_internal.h"

namespace velmora::security {
namespace {

constexpr ULONG RELATIVE_HEADER_BYTES = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
constexpr ULONG ABSOLUTE_BYTES = sizeof(SECURITY_DESCRIPTOR);
constexpr ULONG CASE_INSENSITIVE = 0x40;
constexpr ULONG SHARE_ALL = 7;
constexpr ULONG OPEN_DISPOSITION = 1;
constexpr ULONG BACKUP_INTENT = 0x4000;
constexpr ULONG ATTRIBUTES_PASSED = 0x2000000;

// Whether the parts a descriptor points to can be read to their stated sizes, so that
// validating it touches no unreadable byte.
bool parts_readable(PSECURITY_DESCRIPTOR descriptor) {
    PSID sids[2] = {};
    BOOLEAN defaulted, present = FALSE;
    PACL acl = nullptr;
    if (!NT_SUCCESS(RtlGetOwnerSecurityDescriptor(descriptor, &sids[0], &defaulted)) ||
        !NT_SUCCESS(RtlGetGroupSecurityDescriptor(descriptor, &sids[1], &defaulted)) ||
        !NT_SUCCESS(RtlGetDaclSecurityDescriptor(descriptor, &present, &acl, &defaulted))) {
        return true;  // the validation refuses it without reading further
    }
    for (PSID sid : sids) {
        if (sid != nullptr && (!probe_readable(sid, 8) || !probe_readable(sid, RtlLengthSid(sid)))) return false;
    }
    if (present && acl != nullptr && (!probe_readable(acl, sizeof(ACL)) || !probe_readable(acl, acl->AclSize))) {
        return false;
    }
    return true;
}

NTSTATUS check_descriptor(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (!probe_readable(descriptor, RELATIVE_HEADER_BYTES)) return STATUS_ACCESS_VIOLATION;
    const auto* head = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    const bool relative = (head->Control & SE_SELF_RELATIVE) != 0;
    // Read before validating, which reads the pointers of an absolute descriptor.
    if (!relative && !probe_readable(descriptor, ABSOLUTE_BYTES)) return STATUS_ACCESS_VIOLATION;
    if (!parts_readable(descriptor)) return STATUS_ACCESS_VIOLATION;
    if (!RtlValidSecurityDescriptor(descriptor)) return STATUS_INVALID_SECURITY_DESCR;
    PSID sid = nullptr;
    BOOLEAN defaulted;
    if (information & OWNER_SECURITY_INFORMATION) {
        RtlGetOwnerSecurityDescriptor(descriptor, &sid, &defaulted);
        if (sid == nullptr) return STATUS_INVALID_SECURITY_DESCR;
    }
    if (information & GROUP_SECURITY_INFORMATION) {
        RtlGetGroupSecurityDescriptor(descriptor, &sid, &defaulted);
        if (sid == nullptr) return STATUS_INVALID_SECURITY_DESCR;
    }
    return STATUS_SUCCESS;
}

// The handle setter: checks, then refuses every change.
NTSTATUS set_handle_security(HANDLE handle, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (NTSTATUS status = check_descriptor(information, descriptor); !NT_SUCCESS(status)) return status;
    if (handle == current_process()) return STATUS_NOT_SUPPORTED;
    if (handle != current_thread() && !handle_known(handle)) return STATUS_INVALID_HANDLE;
    return STATUS_NOT_SUPPORTED;
}

ACCESS_MASK access_for(SECURITY_INFORMATION information) {
    ACCESS_MASK access = SYNCHRONIZE_RIGHT;
    if (information & DACL_SECURITY_INFORMATION) access |= WRITE_DAC_RIGHT;
    if (information & SACL_SECURITY_INFORMATION) access |= ACCESS_SYSTEM_SECURITY;
    if (information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) access |= WRITE_OWNER_RIGHT;
    return access;
}

NTSTATUS set_file_security(LPCWSTR path, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    UNICODE_STRING nt_path{};
    NTSTATUS status = RtlDosPathNameToNtPathName_U_WithStatus(path, &nt_path, nullptr, nullptr);
    if (!NT_SUCCESS(status)) return status;
    OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, &nt_path, CASE_INSENSITIVE, nullptr, nullptr};
    IO_STATUS_BLOCK io{};
    handle_guard file;
    status = NtCreateFile(&file.handle, access_for(information), &attributes, &io, nullptr, ATTRIBUTES_PASSED,
                          SHARE_ALL, OPEN_DISPOSITION, BACKUP_INTENT, nullptr, 0);
    RtlFreeUnicodeString(&nt_path);
    if (!NT_SUCCESS(status)) return status;
    return set_handle_security(file.handle, information, descriptor);
}

}  // namespace

bool handle_known(HANDLE handle) {
    if (handle == current_process() || handle == current_thread()) return true;
    const DWORD saved = frame::last_error();
    DWORD flags;
    const bool known = GetHandleInformation(handle, &flags) != FALSE;
    frame::set_last_error(saved);
    return known;
}

}  // namespace velmora::security

using namespace velmora;

VELMORA_API BOOL WINAPI SetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION information,
                                         PSECURITY_DESCRIPTOR descriptor) {
    return frame::fail_status_and_record(security::set_file_security(path, information, descriptor));
}

VELMORA_API BOOL WINAPI SetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION information,
                                                PSECURITY_DESCRIPTOR descriptor) {
    return frame::fail_status_and_record(security::set_handle_security(handle, information, descriptor));
}
