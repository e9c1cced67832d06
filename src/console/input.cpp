// Input records: ReadConsoleInputW/A, PeekConsoleInputW/A, ReadConsoleInputExW/A,
// GetNumberOfConsoleInputEvents, FlushConsoleInputBuffer.
#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

constexpr DWORD RECORD_BYTES = sizeof(INPUT_RECORD);
constexpr DWORD MOST_RECORDS = 0x0CCCCCCD;  // 20 x this no longer fits 32 bits
constexpr USHORT PEEK_FLAGS = CONSOLE_READ_NOREMOVE | CONSOLE_READ_NOWAIT;

BOOL read_input(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read, USHORT flags, bool unicode) {
    if (read == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *read = 0;
    if ((buffer == nullptr && length > 0) || length >= MOST_RECORDS || flags >= 4) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    host::console_read_input_block block{0, flags, static_cast<std::uint8_t>(unicode ? 1 : 0), 0};
    DWORD produced = 0;
    const console::console_message message{&block, sizeof block, nullptr, 0, buffer, RECORD_BYTES * length};
    if (!console::send(input, host::CONSOLE_READ_INPUT, message, &produced)) return FALSE;
    if (block.records_read > length || produced != RECORD_BYTES * block.records_read) {
        return frame::fail_with(ERROR_INVALID_DATA);
    }
    *read = block.records_read;
    return TRUE;
}

}  // namespace

VELMORA_API BOOL WINAPI ReadConsoleInputW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read) {
    return read_input(input, buffer, length, read, 0, true);
}
VELMORA_API BOOL WINAPI ReadConsoleInputA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read) {
    return read_input(input, buffer, length, read, 0, false);
}
VELMORA_API BOOL WINAPI PeekConsoleInputW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read) {
    return read_input(input, buffer, length, read, PEEK_FLAGS, true);
}
VELMORA_API BOOL WINAPI PeekConsoleInputA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read) {
    return read_input(input, buffer, length, read, PEEK_FLAGS, false);
}
VELMORA_API BOOL WINAPI ReadConsoleInputExW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read,
                                            USHORT flags) {
    return read_input(input, buffer, length, read, flags, true);
}
VELMORA_API BOOL WINAPI ReadConsoleInputExA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read,
                                            USHORT flags) {
    return read_input(input, buffer, length, read, flags, false);
}

VELMORA_API BOOL WINAPI GetNumberOfConsoleInputEvents(HANDLE input, LPDWORD count) {
    if (count == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *count = 0;
    return console::send(input, host::CONSOLE_GET_NUMBER_OF_INPUT_EVENTS, count, sizeof *count) ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI FlushConsoleInputBuffer(HANDLE input) {
    return console::send(input, host::CONSOLE_FLUSH_INPUT, nullptr, 0) ? TRUE : FALSE;
}
