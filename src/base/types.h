// Win32 and NT scalar types, fixed to the platform's LLP64 widths in both builds.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling conventions. On x64 the platform has one convention, the compiler's
// default in the pe build; in the native build everything is the Linux ABI.
#define WINAPI
#define NTAPI
#define CALLBACK

// Marks a function exported by velmora under its published name. The pe build
// takes its export table from the manifest; the native build exports exactly
// these (everything else is hidden).
#define VELMORA_API extern "C" __attribute__((visibility("default")))

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using WCHAR = char16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using ULONG64 = std::uint64_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::intptr_t;
using NTSTATUS = std::int32_t;
using HRESULT = std::int32_t;
using LCID = std::uint32_t;
using LANGID = std::uint16_t;
using ATOM = std::uint16_t;
using ACCESS_MASK = std::uint32_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using HMODULE = void*;
using HINSTANCE = void*;
using HKEY = void*;
using HLOCAL = void*;
using HGLOBAL = void*;
using HRSRC = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PSTR = char*;
using PCSTR = const char*;
using LPDWORD = DWORD*;
using LPWORD = WORD*;
using PULONG = ULONG*;
using PLONG = LONG*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
static_assert(sizeof(WCHAR) == 2 && sizeof(HANDLE) == 8 && sizeof(SIZE_T) == 8);

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

// NT statuses are signed: a negative value is a failure.
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }
