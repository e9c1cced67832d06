// What the message exports share: the system message table, the message-table
// resource walk and the seam that reaches a module's resources, and the
// formatting engine.
#pragma once

#include <cstdarg>

#include "base/status.h"
#include "base/types.h"
#include "message/message.h"

namespace velmora::message {

// A record of the system message table: the code (only its low 32 bits are
// compared) and a NUL-terminated text that ends with a line feed.
struct system_message {
    ULONGLONG code;
    const WCHAR* text;
};
static_assert(sizeof(system_message) == 16);

inline constexpr SIZE_T SYSTEM_MESSAGE_COUNT = 787;
extern const system_message SYSTEM_MESSAGES[SYSTEM_MESSAGE_COUNT];

// The error a result of nothing but the terminator sets.
inline constexpr DWORD EMPTY_MESSAGE_ERROR = 235;

// The system table's text of `id` in *text: 0, or the error the lookup fails
// with (1815 for a language the table does not hold, 317 for a missing code).
// An HRESULT wrapping a Win32 error (0x8007xxxx) is looked up by its low word.
DWORD find_system_message(DWORD id, DWORD language, const WCHAR** text);

// A message of a message-table resource: its text, UTF-16 or ANSI, terminated
// inside its entry.
struct table_text {
    const void* text;
    bool wide;
};

// Walks the message-table resource of `size` bytes at `data` to `id`. Statuses:
// 0xC000007B for a malformed resource, 0xC0000109 when no block holds `id`.
NTSTATUS find_table_text(const BYTE* data, SIZE_T size, DWORD id, table_text* found);

// The four resource calls the module source makes (FindResourceExW,
// LoadResource, LockResource, SizeofResource), behind one seam.
struct resource_calls {
    HRSRC (*find)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
    HGLOBAL (*load)(HMODULE module, HRSRC resource);
    LPVOID (*lock)(HGLOBAL data);
    DWORD (*size)(HMODULE module, HRSRC resource);
};

// Makes `calls` the seam's calls (null: the built-in ones) and returns the
// previous ones; for tests that serve an image of their own.
const resource_calls* use_resource_calls(const resource_calls* calls);

// The message `id` of the message table (type 11, name 1) of `module` (null:
// the main module). Statuses: 0xC0000204 or 0xC000008A when there is no table
// in that language or at all, and those of find_table_text.
NTSTATUS find_module_message(HMODULE module, DWORD id, DWORD language, table_text* found);

// One run of the formatting engine.
struct format_request {
    const WCHAR* message;
    DWORD width;           // 0: keep line breaks; 0xFF: reflow without a limit
    bool ignore_inserts;
    bool ansi_inserts;     // the caller is ANSI: c/s/C/S exchange case, "S" is the default
    const ULONG_PTR* array;  // argument-array mode when `list` is null
    va_list* list;           // variable-argument mode
};

// Formats into `bytes` bytes at `out` (rounded down to whole units); on success
// *units is the units written with the terminator. 0x80000005 when it does not
// fit, 0xC000000D for a bad format.
NTSTATUS format_message(const format_request& request, WCHAR* out, SIZE_T bytes, SIZE_T* units);

}  // namespace velmora::message
