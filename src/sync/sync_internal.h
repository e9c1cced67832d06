// What the synchronization exports share: the named-object root, the create
// and open builders of object attributes, the time-out rule and the two ways
// the family reports a status.
#pragma once

#include "base/records.h"
#include "base/timeout.h"
#include "base/types.h"

namespace velmora::sync {

// The process's handle to "\BaseNamedObjects", opened on first need and kept.
// Null when it cannot be opened; `status` (may be null) receives why.
HANDLE named_object_root(NTSTATUS* status = nullptr);

// Object attributes with their counted name, filled by the builders.
struct object_attributes {
    OBJECT_ATTRIBUTES attributes;
    UNICODE_STRING name;
};

// The create builder: OBJ_OPENIF and the root when `name` is given,
// OBJ_INHERIT and the security descriptor from `security`.
POBJECT_ATTRIBUTES create_attributes(object_attributes* out, const SECURITY_ATTRIBUTES* security, LPCWSTR name);
// The same over a counted name already built (null: unnamed).
POBJECT_ATTRIBUTES create_attributes(object_attributes* out, const SECURITY_ATTRIBUTES* security,
                                     const UNICODE_STRING* name);

// The open builder: null (last error 87) when `name` is null; else the root,
// OBJ_INHERIT when `inherit`, never OBJ_OPENIF.
POBJECT_ATTRIBUTES open_attributes(object_attributes* out, BOOL inherit, LPCWSTR name);

using base::timeout_of;  // the time-out rule (base/timeout.h)

// Always-set: 183 for STATUS_OBJECT_NAME_EXISTS, else the status in form 1
// (0 on success); the handle as the native call gave it.
HANDLE always_set(NTSTATUS status, HANDLE handle);

// On-failure: TRUE for status 0; otherwise form 3 and FALSE.
BOOL on_failure(NTSTATUS status);
// On-failure for opens: the handle for status 0; otherwise form 3 and null.
HANDLE opened_on_failure(NTSTATUS status, HANDLE handle);

// The ANSI name step of the A twins: `name` through MultiByteToWideChar(CP_ACP)
// into `buffer` of 260 units. False with last error 206 when that fails.
inline constexpr int NAME_UNITS = 260;
bool convert_name(LPCSTR name, WCHAR (&buffer)[NAME_UNITS]);

}  // namespace velmora::sync
