// Line and character reads: ReadConsoleW.
#include <cstring>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "base/teb.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

constexpr DWORD MOST_INITIAL_BYTES = 0x1000000;

// The name (copied under the console lock) into `local`; its length.
DWORD input_exe_name(WCHAR* local) {
    console::console_lock_guard guard;
    return console::copy_input_exe_name_locked(local);
}

}  // namespace

VELMORA_API BOOL WINAPI ReadConsoleW(HANDLE input, LPVOID buffer, DWORD count, LPDWORD read,
                                     CONSOLE_READCONSOLE_CONTROL* control) {
    if (read != nullptr) *read = 0;
    if (count >= 0x80000000u || (buffer == nullptr && count > 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    host::console_read_block block{1, 0, 0, 0, 0, 0};
    if (control != nullptr) {
        if (control->nLength != sizeof(CONSOLE_READCONSOLE_CONTROL) || control->nInitialChars > count) {
            return frame::fail_with(ERROR_INVALID_PARAMETER);
        }
        block.initial_bytes = control->nInitialChars * 2;
        block.wakeup_mask = control->dwCtrlWakeupMask;
    }
    if (block.initial_bytes > MOST_INITIAL_BYTES) return frame::fail_with(ERROR_INVALID_PARAMETER);

    WCHAR local[console::EXE_NAME_UNITS];
    const DWORD name_length = input_exe_name(local);
    block.exe_name_length = static_cast<std::uint16_t>(name_length);
    const WCHAR* second = local;
    base::heap_block copy;
    if (block.initial_bytes != 0) {
        auto* heap_copy = static_cast<WCHAR*>(copy.allocate(name_length * 2 + block.initial_bytes));
        if (heap_copy == nullptr) return frame::fail_with(ERROR_OUTOFMEMORY);
        std::memcpy(heap_copy, local, name_length * 2);
        std::memcpy(heap_copy + name_length, buffer, block.initial_bytes);
        second = heap_copy;
    }
    DWORD produced = 0;
    const console::console_message message{&block, sizeof block, second, name_length * 2 + block.initial_bytes,
                                           buffer, count * 2};
    const bool ok = console::send(input, host::CONSOLE_READ, message, &produced);
    if (!ok) return FALSE;
    if (read != nullptr) *read = (block.bytes_read < produced ? block.bytes_read : produced) / 2;
    if (control != nullptr) control->dwControlKeyState = block.control_key_state;
    return TRUE;
}
