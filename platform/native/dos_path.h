// The native layer's DOS path rules: the full path of a DOS name and its NT
// path, as the platform's own conversion makes them for every routine that
// opens by name (the runtime's CreateFileW among them), so that a name reaches
// the same file whichever routine it is given to.
//
// The full path takes the process's current directory (or a drive's "=X:"
// variable), turns '/' into '\', drops doubled separators, ".", ".." (never
// above the prefix: "X:\", "\\server\share\", "\\?\X:\", "\\.\pipe\"), the dot
// that ends a component and the dots and spaces that end the name. Other
// device-namespace forms, "\??\" names and names whose last component is a DOS
// device are refused. The NT path is "\??\" followed by the full path ("UNC\"
// for "\\"), a copy of a verbatim name ("\\?\", "\??\"), or "\??\" and the
// device for a DOS device name (CON, NUL, COM1, con.txt, C:\dir\NUL...), once
// the directory before it exists.
#pragma once

#include <string>

#include "base/types.h"

namespace velmora::platform {

// The full DOS path of `name`; 0, or the Win32 error of a refused name (50
// unsupported form or device, 123 a drive that is no letter, 206 too long).
// A null or empty name, or one of spaces only, gives ERROR_PATH_NOT_FOUND.
DWORD full_dos_path(const char16_t* name, std::u16string& out);

// The DOS device that ends `path`: (byte offset of its name << 16) + the
// name's length in bytes, or 0 when there is none. "\\.\CON" is one device;
// UNC and other "\\.\" names hold none.
ULONG dos_device_name(const char16_t* path);

// The NT path of a DOS name ("\??\..."): STATUS_SUCCESS, or
// STATUS_OBJECT_NAME_INVALID for a name that does not convert,
// STATUS_NAME_TOO_LONG for one of more than 32766 units.
NTSTATUS nt_path_of(const char16_t* name, std::u16string& nt);

}  // namespace velmora::platform
