// Helpers of the console family: the one sender of console requests, the
// reply convention, the access check and the console lock.
#pragma once

#include <velmora/console.h>
#include "base/handle_kind.h"
#include "base/records.h"
#include "base/types.h"
#include "host/services.h"

namespace velmora::console {

// Reads a reply of the console services (request, access check, attach):
// true for 0; a negative value is an NT status translated with form 2; a
// positive one is the error itself.
bool reply_ok(DWORD reply);

// One console request (SERVICE_CONSOLE): builds the descriptor and reads the
// reply. A nonzero length with a null pointer fails with 12 before the host
// is asked. `output_length` (may be null) gets what the host produced.
struct console_message {
    void* input;
    DWORD input_length;
    const void* second_input;
    DWORD second_input_length;
    void* output;
    DWORD output_capacity;
};
bool send(HANDLE handle, ULONG_PTR operation, const console_message& message, DWORD* output_length = nullptr);

// A request with only a first input, the common shape.
inline bool send(HANDLE handle, ULONG_PTR operation, void* input, DWORD input_length) {
    return send(handle, operation, console_message{input, input_length, nullptr, 0, nullptr, 0});
}

// The access check (SERVICE_CONSOLE_ACCESS_CHECK): true with *backed telling whether a screen
// buffer or input queue stands behind the handle; false with the last error.
bool access_check(HANDLE handle, bool write, bool* backed);

// The console handle check and the access check of the screen-buffer
// operations: 6 for another kind of handle, 50 when nothing backs it.
bool check_screen_buffer(HANDLE handle, bool write);

// Guards the control handler list and the input executable name.
extern RTL_CRITICAL_SECTION console_lock;

struct console_lock_guard {
    console_lock_guard();
    ~console_lock_guard();
    console_lock_guard(const console_lock_guard&) = delete;
    console_lock_guard& operator=(const console_lock_guard&) = delete;
};

// Units of the input executable name's buffer, its NUL included.
inline constexpr DWORD EXE_NAME_UNITS = 261;

// Copies the input executable name (filled on first use) into `name`, which
// holds EXE_NAME_UNITS units; returns its length. Console lock held.
DWORD copy_input_exe_name_locked(WCHAR* name);

// Copies at most max_length - 1 units of `source` and a NUL.
void copy_bounded(WCHAR* destination, const WCHAR* source, DWORD max_length);

}  // namespace velmora::console
