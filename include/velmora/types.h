/* velmora: scalar types at the platform's LLP64 widths, calling conventions, and the
 * handle, wait and access constants every family shares. Valid C11 and C++.
 *
 * These are the library's own declarations: its sources include this header, so a
 * caller sees exactly what the library is built with. */
#ifndef VELMORA_TYPES_H
#define VELMORA_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The calling convention of every export and callback. On x64 the platform has one
 * convention (the compiler's default in the pe build) and the native build uses the
 * Linux one, unless it defines VELMORA_MS_ABI: then every function and callback of the
 * platform boundary takes the Windows convention (the stand-in that velmora.dll runs
 * over, and programs that call the module through its entry trampolines). A build that
 * needs yet another defines WINAPI before this header. */
#ifndef WINAPI
#if defined(VELMORA_MS_ABI) && !defined(_WIN32)
#define WINAPI __attribute__((ms_abi))
#else
#define WINAPI
#endif
#endif
#define NTAPI WINAPI
#define CALLBACK WINAPI

/* The argument list that crosses the boundary with WINAPI (FormatMessage's va_list*,
 * the native layer's _vsnwprintf): the platform's, a pointer to 8-byte slots. Under
 * VELMORA_MS_ABI outside the platform the compiler's own va_list is the Linux one, so
 * the list is its Windows-convention kind, which only a WINAPI variadic function can
 * start. The header that uses these includes <stdarg.h>. */
#if defined(VELMORA_MS_ABI) && !defined(_WIN32)
#define VELMORA_VA_LIST __builtin_ms_va_list
#define VELMORA_VA_START __builtin_ms_va_start
#define VELMORA_VA_COPY __builtin_ms_va_copy
#define VELMORA_VA_END __builtin_ms_va_end
#else
#define VELMORA_VA_LIST va_list
#define VELMORA_VA_START va_start
#define VELMORA_VA_COPY va_copy
#define VELMORA_VA_END va_end
#endif

/* Marks an export of velmora under its published name: C linkage, and default
 * visibility (the library's objects are built with everything else hidden). */
#ifdef __cplusplus
#define VELMORA_EXTERN extern "C"
#else
#define VELMORA_EXTERN extern
#endif
#if defined(__GNUC__)
#define VELMORA_API VELMORA_EXTERN __attribute__((visibility("default")))
#define VELMORA_EXTENSION __extension__
#else
#define VELMORA_API VELMORA_EXTERN
#define VELMORA_EXTENSION
#endif

/* Layout checks of the published records, in either language. */
#ifdef __cplusplus
#define VELMORA_LAYOUT(condition) static_assert(condition, #condition)
#define VELMORA_ALIGN(bytes) alignas(bytes)
#define VELMORA_ALIGNOF(type) alignof(type)
#else
#define VELMORA_LAYOUT(condition) _Static_assert(condition, #condition)
#define VELMORA_ALIGN(bytes) _Alignas(bytes)
#define VELMORA_ALIGNOF(type) _Alignof(type)
#endif

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef char16_t WCHAR;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t ULONG64;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR* PULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef int32_t NTSTATUS;
typedef int32_t HRESULT;
typedef uint32_t LCID;
typedef uint16_t LANGID;
typedef uint16_t ATOM;
typedef uint32_t ACCESS_MASK;
typedef LONG_PTR LPARAM;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* HKEY;
typedef void* HLOCAL;
typedef void* HGLOBAL;
typedef void* HRSRC;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* LPWCH;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef char* PSTR;
typedef const char* PCSTR;
typedef DWORD* LPDWORD;
typedef WORD* LPWORD;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef BOOL* PBOOL;
typedef int* LPINT;

VELMORA_LAYOUT(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
VELMORA_LAYOUT(sizeof(WCHAR) == 2 && sizeof(HANDLE) == 8 && sizeof(SIZE_T) == 8);

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

/* Waits: results and the time-out that never ends. */
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED_0 0x80u
#define WAIT_IO_COMPLETION 0xC0u
#define WAIT_TIMEOUT 0x102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define STILL_ACTIVE 259u

/* Generic access rights, which each object type maps to its own. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#endif /* VELMORA_TYPES_H */
