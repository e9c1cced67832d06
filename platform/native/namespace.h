// The object namespace: "\" with the directory "\BaseNamedObjects" (where
// "Global" and "Local" name the directory itself), object directories opened
// by name, and named objects created or opened relative to a root directory.
#pragma once

#include "base/records.h"
#include "base/types.h"
#include "platform/native/objects.h"

namespace velmora::platform {

// Directory access rights.
inline constexpr ACCESS_MASK DIRECTORY_QUERY = 0x1;
inline constexpr ACCESS_MASK DIRECTORY_TRAVERSE = 0x2;
inline constexpr ACCESS_MASK DIRECTORY_CREATE_OBJECT = 0x4;
inline constexpr ACCESS_MASK DIRECTORY_CREATE_SUBDIRECTORY = 0x8;
inline constexpr ACCESS_MASK DIRECTORY_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | 0xF;


// Gives `fresh` (initialised, holding the caller's one reference, which this
// takes over) a handle with `access` (generic rights mapped here). Unnamed
// attributes (null, or no name) make a plain handle. A name is resolved from
// the attributes' root directory (which needs DIRECTORY_CREATE_OBJECT) or from
// "\"; when it is taken, OBJ_OPENIF opens the object there instead (handle
// plus STATUS_OBJECT_NAME_EXISTS, `fresh` is dropped), a different kind gives
// STATUS_OBJECT_TYPE_MISMATCH and otherwise STATUS_OBJECT_NAME_COLLISION.
// Handles get the attributes' OBJ_INHERIT.
NTSTATUS create_object(HANDLE* handle, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes,
                       object_header* fresh);

// Opens the object `attributes` name with `access`: STATUS_OBJECT_NAME_NOT_FOUND,
// STATUS_OBJECT_PATH_NOT_FOUND, STATUS_OBJECT_TYPE_MISMATCH (kind differs).
NTSTATUS open_object(HANDLE* handle, object_kind kind, ACCESS_MASK access, const OBJECT_ATTRIBUTES* attributes);

// The object a name resolves to, with a new reference (no handle is made).
NTSTATUS lookup_object(const OBJECT_ATTRIBUTES* attributes, object_kind kind, object_header** object);

// Takes `object` out of its directory when it has no handle left.
void unlink_if_unused(object_header* object);

}  // namespace velmora::platform
