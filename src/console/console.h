// Exports of the console client: attaching, code pages, modes, input records
// and line reads, text output, the screen buffer and its cells, fonts, the
// title, control handlers, the input executable name and lstrcpynW.
#pragma once

#include "base/console_records.h"
#include "base/types.h"

VELMORA_API BOOL WINAPI AllocConsole();
VELMORA_API BOOL WINAPI FreeConsole();

VELMORA_API UINT WINAPI GetConsoleCP();
VELMORA_API UINT WINAPI GetConsoleOutputCP();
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
VELMORA_API HANDLE WINAPI GetConsoleWindow();

VELMORA_API BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

VELMORA_API BOOL WINAPI GetConsoleInputExeNameW(DWORD length, LPWSTR buffer);
VELMORA_API BOOL WINAPI GetConsoleInputExeNameA(DWORD length, LPSTR buffer);
VELMORA_API BOOL WINAPI SetConsoleInputExeNameW(LPCWSTR name);
VELMORA_API BOOL WINAPI SetConsoleInputExeNameA(LPCSTR name);

VELMORA_API LPWSTR WINAPI lstrcpynW(LPWSTR destination, LPCWSTR source, int max_length);
