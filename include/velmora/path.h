/* velmora: DOS and NT path names. Full path names, the current directory, long and
 * short names, and the native-named conversions between DOS and NT paths (these return
 * NT statuses; a negative one is a failure). */
#ifndef VELMORA_PATH_H
#define VELMORA_PATH_H

#include <velmora/records.h>
#include <velmora/types.h>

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

VELMORA_API DWORD WINAPI SearchPathW(LPCWSTR path_list, LPCWSTR name, LPCWSTR extension, DWORD length,
                                     LPWSTR buffer, LPWSTR* file_part);
VELMORA_API BOOL WINAPI NeedCurrentDirectoryForExePathW(LPCWSTR name);

#endif /* VELMORA_PATH_H */
