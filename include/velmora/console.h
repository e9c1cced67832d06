/* velmora: the console. Attaching, code pages, modes, input records and line reads,
 * text output, the screen buffer and its cells, fonts, the title, control handlers, the
 * input executable name and lstrcpynW, with the records they pass. */
#ifndef VELMORA_CONSOLE_H
#define VELMORA_CONSOLE_H

#include <stddef.h>

#include <velmora/types.h>

typedef struct COORD {
    SHORT X;
    SHORT Y;
} COORD;
VELMORA_LAYOUT(sizeof(COORD) == 4);

typedef struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT;
VELMORA_LAYOUT(sizeof(SMALL_RECT) == 8);

typedef struct CHAR_INFO {
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } Char;
    WORD Attributes;
} CHAR_INFO;
VELMORA_LAYOUT(sizeof(CHAR_INFO) == 4 && offsetof(CHAR_INFO, Attributes) == 2);

typedef struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } uChar;
    DWORD dwControlKeyState;
} KEY_EVENT_RECORD;
VELMORA_LAYOUT(sizeof(KEY_EVENT_RECORD) == 16 && offsetof(KEY_EVENT_RECORD, uChar) == 10 &&
              offsetof(KEY_EVENT_RECORD, dwControlKeyState) == 12);

typedef struct MOUSE_EVENT_RECORD {
    COORD dwMousePosition;
    DWORD dwButtonState;
    DWORD dwControlKeyState;
    DWORD dwEventFlags;
} MOUSE_EVENT_RECORD;
VELMORA_LAYOUT(sizeof(MOUSE_EVENT_RECORD) == 16);

typedef struct WINDOW_BUFFER_SIZE_RECORD {
    COORD dwSize;
} WINDOW_BUFFER_SIZE_RECORD;
typedef struct MENU_EVENT_RECORD {
    UINT dwCommandId;
} MENU_EVENT_RECORD;
typedef struct FOCUS_EVENT_RECORD {
    BOOL bSetFocus;
} FOCUS_EVENT_RECORD;

typedef struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
        MOUSE_EVENT_RECORD MouseEvent;
        WINDOW_BUFFER_SIZE_RECORD WindowBufferSizeEvent;
        MENU_EVENT_RECORD MenuEvent;
        FOCUS_EVENT_RECORD FocusEvent;
    } Event;
} INPUT_RECORD;
VELMORA_LAYOUT(sizeof(INPUT_RECORD) == 20 && offsetof(INPUT_RECORD, Event) == 4);
typedef INPUT_RECORD* PINPUT_RECORD;

#define KEY_EVENT 0x1u
#define MOUSE_EVENT 0x2u
#define WINDOW_BUFFER_SIZE_EVENT 0x4u
#define MENU_EVENT 0x8u
#define FOCUS_EVENT 0x10u

/* Control key state bits of key and mouse records. */
#define RIGHT_ALT_PRESSED 0x1u
#define LEFT_ALT_PRESSED 0x2u
#define RIGHT_CTRL_PRESSED 0x4u
#define LEFT_CTRL_PRESSED 0x8u
#define SHIFT_PRESSED 0x10u
#define ENHANCED_KEY 0x100u

/* Button state bits and event flags of mouse records; a wheel's turn is the
   signed high word of the button state. */
#define FROM_LEFT_1ST_BUTTON_PRESSED 0x1u
#define RIGHTMOST_BUTTON_PRESSED 0x2u
#define FROM_LEFT_2ND_BUTTON_PRESSED 0x4u
#define MOUSE_MOVED 0x1u
#define DOUBLE_CLICK 0x2u
#define MOUSE_WHEELED 0x4u
#define MOUSE_HWHEELED 0x8u

typedef struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO;
VELMORA_LAYOUT(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22 && offsetof(CONSOLE_SCREEN_BUFFER_INFO, srWindow) == 10 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFO, dwMaximumWindowSize) == 18);
typedef CONSOLE_SCREEN_BUFFER_INFO* PCONSOLE_SCREEN_BUFFER_INFO;

typedef DWORD COLORREF;

typedef struct CONSOLE_SCREEN_BUFFER_INFOEX {
    ULONG cbSize;
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
    WORD wPopupAttributes;
    BOOL bFullscreenSupported;
    COLORREF ColorTable[16];
} CONSOLE_SCREEN_BUFFER_INFOEX;
VELMORA_LAYOUT(sizeof(CONSOLE_SCREEN_BUFFER_INFOEX) == 96 && offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, srWindow) == 14 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, wPopupAttributes) == 26 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, bFullscreenSupported) == 28 &&
              offsetof(CONSOLE_SCREEN_BUFFER_INFOEX, ColorTable) == 32);
typedef CONSOLE_SCREEN_BUFFER_INFOEX* PCONSOLE_SCREEN_BUFFER_INFOEX;

typedef struct CONSOLE_CURSOR_INFO {
    DWORD dwSize;
    BOOL bVisible;
} CONSOLE_CURSOR_INFO;
VELMORA_LAYOUT(sizeof(CONSOLE_CURSOR_INFO) == 8);

typedef struct CONSOLE_FONT_INFO {
    DWORD nFont;
    COORD dwFontSize;
} CONSOLE_FONT_INFO;
VELMORA_LAYOUT(sizeof(CONSOLE_FONT_INFO) == 8);

typedef struct CONSOLE_FONT_INFOEX {
    ULONG cbSize;
    DWORD nFont;
    COORD dwFontSize;
    UINT FontFamily;
    UINT FontWeight;
    WCHAR FaceName[32];
} CONSOLE_FONT_INFOEX;
VELMORA_LAYOUT(sizeof(CONSOLE_FONT_INFOEX) == 84 && offsetof(CONSOLE_FONT_INFOEX, FaceName) == 20);

typedef struct CONSOLE_READCONSOLE_CONTROL {
    ULONG nLength;
    ULONG nInitialChars;
    ULONG dwCtrlWakeupMask;
    ULONG dwControlKeyState;
} CONSOLE_READCONSOLE_CONTROL;
VELMORA_LAYOUT(sizeof(CONSOLE_READCONSOLE_CONTROL) == 16);

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrl_type);

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_LOGOFF_EVENT 5u
#define CTRL_SHUTDOWN_EVENT 6u

/* Input modes. */
#define ENABLE_PROCESSED_INPUT 0x1u
#define ENABLE_LINE_INPUT 0x2u
#define ENABLE_ECHO_INPUT 0x4u
#define ENABLE_WINDOW_INPUT 0x8u
#define ENABLE_MOUSE_INPUT 0x10u
#define ENABLE_INSERT_MODE 0x20u
#define ENABLE_QUICK_EDIT_MODE 0x40u
#define ENABLE_EXTENDED_FLAGS 0x80u
#define ENABLE_AUTO_POSITION 0x100u
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x200u
/* Output modes. */
#define ENABLE_PROCESSED_OUTPUT 0x1u
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x2u
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x4u
#define DISABLE_NEWLINE_AUTO_RETURN 0x8u
#define ENABLE_LVB_GRID_WORLDWIDE 0x10u

/* Flags of ReadConsoleInputEx. */
#define CONSOLE_READ_NOREMOVE 0x1u
#define CONSOLE_READ_NOWAIT 0x2u

/* Character attributes. */
#define FOREGROUND_BLUE 0x1u
#define FOREGROUND_GREEN 0x2u
#define FOREGROUND_RED 0x4u
#define FOREGROUND_INTENSITY 0x8u
#define BACKGROUND_BLUE 0x10u
#define BACKGROUND_GREEN 0x20u
#define BACKGROUND_RED 0x40u
#define BACKGROUND_INTENSITY 0x80u

VELMORA_API BOOL WINAPI AllocConsole(void);
VELMORA_API BOOL WINAPI FreeConsole(void);

VELMORA_API UINT WINAPI GetConsoleCP(void);
VELMORA_API UINT WINAPI GetConsoleOutputCP(void);
VELMORA_API BOOL WINAPI SetConsoleCP(UINT code_page);
VELMORA_API BOOL WINAPI SetConsoleOutputCP(UINT code_page);

VELMORA_API BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode);
VELMORA_API BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode);

VELMORA_API BOOL WINAPI GetNumberOfConsoleInputEvents(HANDLE input, LPDWORD count);
VELMORA_API BOOL WINAPI ReadConsoleInputW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read);
VELMORA_API BOOL WINAPI ReadConsoleInputA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read);
VELMORA_API BOOL WINAPI PeekConsoleInputW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read);
VELMORA_API BOOL WINAPI PeekConsoleInputA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read);
VELMORA_API BOOL WINAPI ReadConsoleInputExW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read,
                                            USHORT flags);
VELMORA_API BOOL WINAPI ReadConsoleInputExA(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD read,
                                            USHORT flags);
VELMORA_API BOOL WINAPI FlushConsoleInputBuffer(HANDLE input);
VELMORA_API BOOL WINAPI ReadConsoleW(HANDLE input, LPVOID buffer, DWORD count, LPDWORD read,
                                     CONSOLE_READCONSOLE_CONTROL* control);

VELMORA_API BOOL WINAPI WriteConsoleW(HANDLE output, const void* buffer, DWORD count, LPDWORD written,
                                      LPVOID reserved);

VELMORA_API BOOL WINAPI GetConsoleScreenBufferInfoEx(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFOEX info);
VELMORA_API BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info);
VELMORA_API BOOL WINAPI SetConsoleTextAttribute(HANDLE output, WORD attributes);
VELMORA_API BOOL WINAPI SetConsoleCursorPosition(HANDLE output, COORD position);
VELMORA_API BOOL WINAPI GetConsoleCursorInfo(HANDLE output, CONSOLE_CURSOR_INFO* info);
VELMORA_API BOOL WINAPI SetConsoleCursorInfo(HANDLE output, const CONSOLE_CURSOR_INFO* info);
VELMORA_API BOOL WINAPI FillConsoleOutputCharacterW(HANDLE output, WCHAR character, DWORD length, COORD start,
                                                    LPDWORD written);
VELMORA_API BOOL WINAPI FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD start,
                                                   LPDWORD written);
VELMORA_API BOOL WINAPI ScrollConsoleScreenBufferW(HANDLE output, const SMALL_RECT* scroll, const SMALL_RECT* clip,
                                                   COORD destination, const CHAR_INFO* fill);
VELMORA_API BOOL WINAPI ReadConsoleOutputW(HANDLE output, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                                           SMALL_RECT* region);
VELMORA_API BOOL WINAPI WriteConsoleOutputW(HANDLE output, const CHAR_INFO* buffer, COORD buffer_size,
                                            COORD buffer_coord, SMALL_RECT* region);

VELMORA_API COORD WINAPI GetConsoleFontSize(HANDLE output, DWORD font);
VELMORA_API BOOL WINAPI GetCurrentConsoleFont(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFO* font);
VELMORA_API BOOL WINAPI GetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFOEX* font);
VELMORA_API BOOL WINAPI SetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFOEX* font);

VELMORA_API DWORD WINAPI GetConsoleTitleW(LPWSTR title, DWORD size);
VELMORA_API BOOL WINAPI SetConsoleTitleW(LPCWSTR title);
VELMORA_API HANDLE WINAPI GetConsoleWindow(void);

VELMORA_API BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

VELMORA_API BOOL WINAPI GetConsoleInputExeNameW(DWORD length, LPWSTR buffer);
VELMORA_API BOOL WINAPI GetConsoleInputExeNameA(DWORD length, LPSTR buffer);
VELMORA_API BOOL WINAPI SetConsoleInputExeNameW(LPCWSTR name);
VELMORA_API BOOL WINAPI SetConsoleInputExeNameA(LPCSTR name);

VELMORA_API LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int max_length);

#endif /* VELMORA_CONSOLE_H */
