/* velmora: message formatting. FormatMessageW and FormatMessageA format a message
 * (a caller's format string, a module's message table or the library's own system
 * message table) with its inserts. */
#ifndef VELMORA_MESSAGE_H
#define VELMORA_MESSAGE_H

#include <stdarg.h>

#include <velmora/types.h>

/* Flags of FormatMessageW and FormatMessageA; the low byte is the line width
 * (0: keep the message's line breaks; 0xFF: reflow without a limit). */
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u

/* With FORMAT_MESSAGE_ARGUMENT_ARRAY, `arguments` is an array of 64-bit values
 * (DWORD_PTR) cast to va_list*. */
VELMORA_API DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                                        LPWSTR buffer, DWORD size, va_list* arguments);
VELMORA_API DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                                        LPSTR buffer, DWORD size, va_list* arguments);

#endif /* VELMORA_MESSAGE_H */
