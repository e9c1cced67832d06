// Text output: WriteConsoleW, to the console or, for a redirected handle, as
// UTF-8 through WriteFile.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

// 512 units convert to at most 1536 bytes, so one chunk fills one buffer.
constexpr DWORD CHUNK_UNITS = 512;
constexpr DWORD CHUNK_BYTES = CHUNK_UNITS * 3;

bool is_high_surrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The chunk that starts at `text` with `remaining` units: 512 at most, one
// less when a longer text would be cut between a pair's two halves.
DWORD chunk_length(const WCHAR* text, DWORD remaining) {
    if (remaining <= CHUNK_UNITS) return remaining;
    return is_high_surrogate(text[CHUNK_UNITS - 1]) ? CHUNK_UNITS - 1 : CHUNK_UNITS;
}

bool write_utf8(HANDLE output, const WCHAR* text, DWORD count) {
    DWORD written = 0;
    if (count == 0) return kernel32::WriteFile(output, "", 0, &written, nullptr) != FALSE;
    char bytes[CHUNK_BYTES];
    while (count > 0) {
        const DWORD units = chunk_length(text, count);
        ULONG produced = 0;
        const NTSTATUS status = RtlUnicodeToUTF8N(bytes, CHUNK_BYTES, &produced, text, units * 2);
        if (status < 0) {
            frame::set_error_from_status(status);
            return false;
        }
        if (!kernel32::WriteFile(output, bytes, produced, &written, nullptr) || written != produced) return false;
        text += units;
        count -= units;
    }
    return true;
}

}  // namespace

VELMORA_API BOOL WINAPI WriteConsoleW(HANDLE output, const void* buffer, DWORD count, LPDWORD written,
                                      LPVOID reserved) {
    if (written != nullptr) *written = 0;
    if (!is_console_handle(output)) return frame::fail_with(ERROR_INVALID_HANDLE);
    bool backed = false;
    if (!console::access_check(output, true, &backed)) return FALSE;
    if (count >= 0x80000000u || (buffer == nullptr && count > 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    bool ok;
    if (backed) {
        host::console_unicode_block block{0, 1};
        ok = console::send(output, host::CONSOLE_WRITE,
                           console::console_message{&block, sizeof block, buffer, count * 2, nullptr, 0});
    } else {
        ok = write_utf8(output, static_cast<const WCHAR*>(buffer), count);
    }
    if (!ok) return FALSE;
    if (written != nullptr) *written = count;
    return TRUE;
}
