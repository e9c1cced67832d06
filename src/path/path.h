// Exports of DOS and NT path names: full path names, the current directory,
// long and short names, and the native-named conversions between DOS and NT paths.
#pragma once

#include "base/records.h"
#include "base/types.h"

VELMORA_API DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part);
VELMORA_API DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part);

VELMORA_API DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
VELMORA_API DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
VELMORA_API BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path);

VELMORA_API DWORD WINAPI GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
VELMORA_API DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);

VELMORA_API NTSTATUS NTAPI RtlDosPathNameToNtPathName_U_WithStatus(PCWSTR dos_path, PUNICODE_STRING nt_path,
                                                                  PWSTR* file_part,
                                                                  PRTL_RELATIVE_NAME_U relative_name);
VELMORA_API BOOLEAN NTAPI RtlDosPathNameToNtPathName_U(PCWSTR dos_path, PUNICODE_STRING nt_path, PWSTR* file_part,
                                                      PRTL_RELATIVE_NAME_U relative_name);
VELMORA_API NTSTATUS NTAPI RtlDosPathNameToRelativeNtPathName_U_WithStatus(PCWSTR dos_path,
                                                                          PUNICODE_STRING nt_path,
                                                                          PWSTR* file_part,
                                                                          PRTL_RELATIVE_NAME_U relative_name);
VELMORA_API void NTAPI RtlReleaseRelativeName(PRTL_RELATIVE_NAME_U relative_name);

VELMORA_API NTSTATUS NTAPI ZorvindRtlGetFullPathNameUEx(PCWSTR name, ULONG size_bytes, PWSTR buffer,
                                                       PWSTR* file_part, ULONG* needed_bytes);
VELMORA_API NTSTATUS NTAPI ZorvindRtlpEnsureBufferSize(ULONG flags, PRTL_BUFFER buffer, SIZE_T size);
VELMORA_API NTSTATUS NTAPI ZorvindRtlNtPathNameToDosPathName(ULONG flags, PUNICODE_STRING path,
                                                            ULONG* disposition, PWSTR* file_part);
VELMORA_API ULONG NTAPI ZorvindRtlIsDosDeviceNameU(PCWSTR path);

namespace velmora::path {

// Units of the fixed buffers that the operations taking a name convert into.
inline constexpr DWORD PATH_BUFFER_UNITS = 260;

// GetFullPathNameW for callers that must know why it failed: its answer, and in
// *error the last error it set, or 0 when it failed without setting one (a
// null, empty or blank name). The caller's last error is left as it was.
DWORD full_path_name(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part, DWORD* error);

// The conversion of every operation that takes a name: its full path into
// `full`. Returns the length, or 0 with the last error set: GetFullPathNameW's
// own, 3 where it set none (a failure always sets one), 206 for 260 units or more.
DWORD convert_name(LPCWSTR name, WCHAR (&full)[PATH_BUFFER_UNITS]);

}  // namespace velmora::path

VELMORA_API DWORD WINAPI SearchPathW(LPCWSTR path_list, LPCWSTR name, LPCWSTR extension, DWORD length,
                                     LPWSTR buffer, LPWSTR* file_part);
VELMORA_API BOOL WINAPI NeedCurrentDirectoryForExePathW(LPCWSTR name);
