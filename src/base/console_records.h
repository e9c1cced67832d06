// The console's published records, shared by the console exports and the
// host's console, which keeps input records and cells in these layouts.
#pragma once

#include <cstddef>

#include "base/types.h"

// Fixes the byte layout of the data that console exports and the host's console exchange: input
// records, screen cells, buffer and font descriptions, and the bit values that go with them. Both
// sides read the same memory, so the static_asserts pin sizes and offsets and stop the build if a
// field is moved, resized or repacked. Input travels as an INPUT_RECORD whose tag selects one
// event record, while cells and buffer information share one attribute encoding. Nothing here
// holds state or runs code.
struct COORD {
    SHORT X;
    SHORT Y;
};
static_assert(sizeof(COORD) == 4);

// On this platform window rectangles include their Right and Bottom edges, so a width is Right -
// Left + 1: 0 to 79 is 80 columns.
struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};
static_assert(sizeof(SMALL_RECT) == 8);

struct CHAR_INFO {
    // Both members share the same two bytes. Storing only AsciiChar leaves the upper byte as it
    // was, so clear UnicodeChar first if the cell may later be read as UTF-16.
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } Char;
    WORD Attributes;
};
static_assert(sizeof(CHAR_INFO) == 4 && offsetof(CHAR_INFO, Attributes) == 2);

struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } uChar;
    DWORD dwControlKeyState;
};
// The fields before uChar take 4 + 2 + 2 + 2 = 10 bytes, and the two-byte union brings
// dwControlKeyState to 12 without padding.
static_assert(sizeof(KEY_EVENT_RECORD) == 16 && offsetof(KEY_EVENT_RECORD, uChar) == 10 &&
              offsetof(KEY_EVENT_RECORD, dwControlKeyState) == 12);

struct MOUSE_EVENT_RECORD {
    COORD dwMousePosition;
    DWORD dwButtonState;
    DWORD dwControlKeyState;
    DWORD dwEventFlags;
};
static_assert(sizeof(MOUSE_EVENT_RECORD) == 16);

struct WINDOW_BUFFER_SIZE_RECORD {
    COORD dwSize;
};
struct MENU_EVENT_RECORD {
    UINT dwCommandId;
};
struct FOCUS_EVENT_RECORD {
    BOOL bSetFocus;
};

// EventType must be checked before Event is read, since the members overlap. The union is
// four-byte aligned, so two padding bytes follow the tag, and its largest members take 16: 4 + 16
// = 20.
struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
        MOUSE_EVENT_RECORD MouseEvent;
        WINDOW_BUFFER_SIZE_RECORD WindowBufferSizeEvent;
        MENU_EVENT_RECORD MenuEvent;
        FOCUS_EVENT_RECORD FocusEvent;
    } Event;
};
static_assert(sizeof(INPUT_RECORD) == 20 && offsetof(INPUT_RECORD, Event) == 4);
using PINPUT_RECORD = INPUT_RECORD*;

inline constexpr WORD KEY_EVENT = 0x1;
inline constexpr WORD MOUSE_EVENT = 0x2;
inline constexpr WORD WINDOW_BUFFER_SIZE_EVENT = 0x4;
inline constexpr WORD MENU_EVENT = 0x8;
inline constexpr WORD FOCUS_EVENT = 0x10;

// Control key state bits of key and mouse records.
inline constexpr DWORD RIGHT_ALT_PRESSED = 0x1;
// Left and right keys have separate bits, so a test for either Alt key needs the mask 0x3, and
// either Ctrl key 0xC.
inline constexpr DWORD LEFT_ALT_PRESSED = 0x2;
inline constexpr DWORD RIGHT_CTRL_PRESSED = 0x4;
inline constexpr DWORD LEFT_CTRL_PRESSED = 0x8;
inline constexpr DWORD SHIFT_PRESSED = 0x10;
inline constexpr DWORD ENHANCED_KEY = 0x100;

struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
// No member needs more than two-byte alignment, so the size stays 22 with no tail padding.
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22 && offsetof(CONSOLE_SCREEN_BUFFER_INFO, srWindow) == 10 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFO, dwMaximumWindowSize) == 18);
using PCONSOLE_SCREEN_BUFFER_INFO = CONSOLE_SCREEN_BUFFER_INFO*;

using COLORREF = DWORD;

struct CONSOLE_SCREEN_BUFFER_INFOEX {
    // The platform's callers set this to the structure's size, 96, before the call. It also shifts
    // the later fields, so this record can't be cast to the shorter one.
    ULONG cbSize;
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
    WORD wPopupAttributes;
    BOOL bFullscreenSupported;
    // Indexed by a four-bit colour from an attribute word: 0x1F means entry 15 for text and entry
    // 1 for background.
    COLORREF ColorTable[16];
};
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFOEX) == 96 && offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, srWindow) == 14 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, wPopupAttributes) == 26 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, bFullscreenSupported) == 28 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, ColorTable) == 32);
using PCONSOLE_SCREEN_BUFFER_INFOEX = CONSOLE_SCREEN_BUFFER_INFOEX*;

struct CONSOLE_CURSOR_INFO {
    DWORD dwSize;
    BOOL bVisible;
};
static_assert(sizeof(CONSOLE_CURSOR_INFO) == 8);

struct CONSOLE_FONT_INFO {
    DWORD nFont;
    COORD dwFontSize;
};
static_assert(sizeof(CONSOLE_FONT_INFO) == 8);

struct CONSOLE_FONT_INFOEX {
    ULONG cbSize;
    DWORD nFont;
    COORD dwFontSize;
    UINT FontFamily;
    UINT FontWeight;
    WCHAR FaceName[32];
};
static_assert(sizeof(CONSOLE_FONT_INFOEX) == 84 && offsetof(CONSOLE_FONT_INFOEX, FaceName) == 20);

struct CONSOLE_READCONSOLE_CONTROL {
    ULONG nLength;
    ULONG nInitialChars;
    ULONG dwCtrlWakeupMask;
    ULONG dwControlKeyState;
};
static_assert(sizeof(CONSOLE_READCONSOLE_CONTROL) == 16);

using PHANDLER_ROUTINE = BOOL(WINAPI*)(DWORD ctrl_type);

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
// The values skip 3 and 4, so they don't form a dense index.
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// Input modes.
inline constexpr DWORD ENABLE_PROCESSED_INPUT = 0x1;
inline constexpr DWORD ENABLE_LINE_INPUT = 0x2;
inline constexpr DWORD ENABLE_ECHO_INPUT = 0x4;
inline constexpr DWORD ENABLE_WINDOW_INPUT = 0x8;
inline constexpr DWORD ENABLE_MOUSE_INPUT = 0x10;
inline constexpr DWORD ENABLE_INSERT_MODE = 0x20;
inline constexpr DWORD ENABLE_QUICK_EDIT_MODE = 0x40;
inline constexpr DWORD ENABLE_EXTENDED_FLAGS = 0x80;
inline constexpr DWORD ENABLE_AUTO_POSITION = 0x100;
inline constexpr DWORD ENABLE_VIRTUAL_TERMINAL_INPUT = 0x200;
// Output modes.
inline constexpr DWORD ENABLE_PROCESSED_OUTPUT = 0x1;
// Output modes reuse the input modes' bit values: 0x4 is echo on an input handle but terminal
// processing on an output handle. A mode word means nothing without knowing its handle's
// direction.
inline constexpr DWORD ENABLE_WRAP_AT_EOL_OUTPUT = 0x2;
inline constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x4;
inline constexpr DWORD DISABLE_NEWLINE_AUTO_RETURN = 0x8;
inline constexpr DWORD ENABLE_LVB_GRID_WORLDWIDE = 0x10;

// Flags of ReadConsoleInputEx.
inline constexpr USHORT CONSOLE_READ_NOREMOVE = 0x1;
inline constexpr USHORT CONSOLE_READ_NOWAIT = 0x2;

// Character attributes.
inline constexpr WORD FOREGROUND_BLUE = 0x1;
inline constexpr WORD FOREGROUND_GREEN = 0x2;
inline constexpr WORD FOREGROUND_RED = 0x4;
inline constexpr WORD FOREGROUND_INTENSITY = 0x8;
// Background bits are the foreground bits shifted left by four.
inline constexpr WORD BACKGROUND_BLUE = 0x10;
inline constexpr WORD BACKGROUND_GREEN = 0x20;
inline constexpr WORD BACKGROUND_RED = 0x40;
inline constexpr WORD BACKGROUND_INTENSITY = 0x80;
