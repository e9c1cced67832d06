// The named-object root, the create and open builders of object attributes,
// the family's status forms, and BaseFormatObjectAttributes.
#include <atomic>

#include "base/errors.h"
#include "base/native.h"
#include "base/publish_once.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

namespace velmora::sync {
namespace {

// Places named objects under one directory, \BaseNamedObjects, and builds the object attributes
// with which they are created or opened. The directory is opened on first use and its handle is
// kept in one atomic that all threads share. The builders fill caller-owned storage with pointers
// to names, so that storage must outlive the native call. The status helpers then turn the native
// result into a handle or BOOL plus the last error.
constexpr ACCESS_MASK DIRECTORY_TRAVERSE = 0x2;
constexpr ACCESS_MASK DIRECTORY_CREATE_OBJECT = 0x4;

constinit std::atomic<HANDLE> root_handle{nullptr};

// Stores the name and descriptor pointers without copying what they point to.
void fill(OBJECT_ATTRIBUTES* oa, HANDLE root, PUNICODE_STRING name, ULONG attributes, PVOID descriptor) {
    oa->Length = sizeof(OBJECT_ATTRIBUTES);
    oa->RootDirectory = root;
    oa->ObjectName = name;
    oa->Attributes = attributes;
    oa->SecurityDescriptor = descriptor;
    oa->SecurityQualityOfService = nullptr;
}

ULONG inherit_of(const SECURITY_ATTRIBUTES* security) {
    return security != nullptr && security->bInheritHandle ? OBJ_INHERIT : 0;
}

PVOID descriptor_of(const SECURITY_ATTRIBUTES* security) {
    return security != nullptr ? security->lpSecurityDescriptor : nullptr;
}

// The rule of every creation: a named object is opened if it exists and lives
// under `root`; inheritance and the descriptor come from `security`.
void fill_for_create(OBJECT_ATTRIBUTES* oa, const SECURITY_ATTRIBUTES* security, PUNICODE_STRING name, HANDLE root) {
    // OBJ_OPENIF makes creation return an existing object of that name instead of failing. A
    // named, inheritable object gets 0x2 | 0x80 = 0x82.
    const ULONG bits = inherit_of(security) | (name != nullptr ? OBJ_OPENIF : 0);
    fill(oa, name != nullptr ? root : nullptr, name, bits, descriptor_of(security));
}

}  // namespace

HANDLE named_object_root(NTSTATUS* status) {
    if (status != nullptr) *status = STATUS_SUCCESS;
    HANDLE root = root_handle.load(std::memory_order_acquire);
    if (root != nullptr) return root;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\BaseNamedObjects");
    OBJECT_ATTRIBUTES oa;
    fill(&oa, nullptr, &name, 0, nullptr);
    HANDLE opened = nullptr;
    const NTSTATUS s = NtOpenDirectoryObject(&opened, DIRECTORY_TRAVERSE | DIRECTORY_CREATE_OBJECT, &oa);
    if (!NT_SUCCESS(s)) {
        if (status != nullptr) *status = s;
        return nullptr;
    }
    return base::publish_once(root_handle, opened, [](HANDLE lost) { kernel32::CloseHandle(lost); });
}

POBJECT_ATTRIBUTES create_attributes(object_attributes* out, const SECURITY_ATTRIBUTES* security,
                                     const UNICODE_STRING* name) {
    if (name == nullptr) {
        fill_for_create(&out->attributes, security, nullptr, nullptr);
    } else {
        out->name = *name;
        fill_for_create(&out->attributes, security, &out->name, named_object_root());
    }
    return &out->attributes;
}

POBJECT_ATTRIBUTES create_attributes(object_attributes* out, const SECURITY_ATTRIBUTES* security, LPCWSTR name) {
    if (name == nullptr) return create_attributes(out, security, static_cast<const UNICODE_STRING*>(nullptr));
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, name);
    return create_attributes(out, security, &counted);
}

POBJECT_ATTRIBUTES open_attributes(object_attributes* out, BOOL inherit, LPCWSTR name) {
    if (name == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    RtlInitUnicodeString(&out->name, name);
    fill(&out->attributes, named_object_root(), &out->name, inherit ? OBJ_INHERIT : 0, nullptr);
    return &out->attributes;
}

// Used by the creation calls, where the last error matters on success as well: it is how a caller
// tells a new object from an existing one. The handle is returned unchanged in either case.
HANDLE always_set(NTSTATUS status, HANDLE handle) {
    if (status == STATUS_OBJECT_NAME_EXISTS) {
        frame::set_last_error(ERROR_ALREADY_EXISTS);
    } else {
        frame::set_error_from_status(status);
    }
    return handle;
}

// Compares with STATUS_SUCCESS exactly, so positive statuses such as STATUS_TIMEOUT also give
// FALSE and a last error.
BOOL on_failure(NTSTATUS status) {
    if (status == STATUS_SUCCESS) return TRUE;
    frame::set_error_and_status(status);
    return FALSE;
}

HANDLE opened_on_failure(NTSTATUS status, HANDLE handle) {
    if (status == STATUS_SUCCESS) return handle;
    frame::set_error_and_status(status);
    return nullptr;
}

bool convert_name(LPCSTR name, WCHAR (&buffer)[NAME_UNITS]) {
    // The length of -1 makes the terminator part of the conversion, so at most NAME_UNITS - 1
    // units of name fit. An empty name still converts to one unit and counts as success.
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, buffer, NAME_UNITS) != 0) return true;
    // Every conversion failure is reported as a name that is too long, whatever its cause.
    frame::set_last_error(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

}  // namespace velmora::sync

using namespace velmora;

VELMORA_API NTSTATUS WINAPI BaseFormatObjectAttributes(POBJECT_ATTRIBUTES object_attributes,
                                                       const SECURITY_ATTRIBUTES* security_attributes,
                                                       PCUNICODE_STRING object_name,
                                                       POBJECT_ATTRIBUTES* object_attributes_out) {
    if (object_attributes_out == nullptr) return STATUS_INVALID_PARAMETER;
    *object_attributes_out = nullptr;
    // With neither security nor a name there is nothing to describe: the caller gets success and a
    // null pointer, even if it passed no record to fill.
    if (security_attributes == nullptr && object_name == nullptr) return STATUS_SUCCESS;
    if (object_attributes == nullptr) return STATUS_INVALID_PARAMETER;
    HANDLE root = nullptr;
    if (object_name != nullptr) {
        NTSTATUS status;
        root = sync::named_object_root(&status);
        // The root's own status goes back to the caller, and the output pointer stays null.
        if (root == nullptr) return status;
    }
    // Here the caller's name record itself is pointed to, not a copy, so it must last as long as
    // the attributes are used.
    sync::fill_for_create(object_attributes, security_attributes, const_cast<PUNICODE_STRING>(object_name), root);
    *object_attributes_out = object_attributes;
    return STATUS_SUCCESS;
}
