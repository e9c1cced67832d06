/* velmora: DOS and NT path names. Full path names, the current directory, long and
 * short names, and the native-named conversions between DOS and NT paths (these return
 * NT statuses; a negative one is a failure), and the path string functions. */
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

/* Path string functions. The bounded family (PathCch*) answers HRESULTs: 0 and 1
 * for success, 0x80070057 (invalid argument), 0x8007000E (out of memory),
 * 0x8007007A (buffer too small) and 0x800700CE (path too long), and never touches
 * the last error; the older family works in buffers of 260 units.
 * Canonicalization flags: */
#define PATHCCH_NONE 0x00u
#define PATHCCH_ALLOW_LONG_PATHS 0x01u
#define PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS 0x02u
#define PATHCCH_FORCE_DISABLE_LONG_NAME_PROCESS 0x04u
#define PATHCCH_DO_NOT_NORMALIZE_SEGMENTS 0x08u
#define PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH 0x10u
#define PATHCCH_ENSURE_TRAILING_SLASH 0x20u
/* The largest size the bounded family accepts, in units with the terminator. */
#define PATHCCH_MAX_CCH 0x8000u

VELMORA_API HRESULT WINAPI PathCchSkipRoot(PCWSTR path, PCWSTR* root_end);
VELMORA_API BOOL WINAPI PathCchIsRoot(PCWSTR path);
VELMORA_API HRESULT WINAPI PathCchStripPrefix(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchStripToRoot(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchRemoveFileSpec(PWSTR path, SIZE_T size);
VELMORA_API BOOL WINAPI PathIsUNCEx(PCWSTR path, PCWSTR* server);
VELMORA_API HRESULT WINAPI PathCchAddBackslash(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchAddBackslashEx(PWSTR path, SIZE_T size, PWSTR* end, SIZE_T* remaining);
VELMORA_API HRESULT WINAPI PathCchRemoveBackslash(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchFindExtension(PCWSTR path, SIZE_T size, PCWSTR* extension);
VELMORA_API HRESULT WINAPI PathCchAddExtension(PWSTR path, SIZE_T size, PCWSTR extension);
VELMORA_API HRESULT WINAPI PathCchRemoveExtension(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchRenameExtension(PWSTR path, SIZE_T size, PCWSTR extension);
/* PathAlloc* results are blocks of LocalAlloc, freed with LocalFree. */
VELMORA_API HRESULT WINAPI PathAllocCanonicalize(PCWSTR path, ULONG flags, PWSTR* result);
VELMORA_API HRESULT WINAPI PathCchCanonicalize(PWSTR dst, SIZE_T size, PCWSTR path);
VELMORA_API HRESULT WINAPI PathCchCanonicalizeEx(PWSTR dst, SIZE_T size, PCWSTR path, ULONG flags);
VELMORA_API HRESULT WINAPI PathAllocCombine(PCWSTR first, PCWSTR second, ULONG flags, PWSTR* result);
VELMORA_API HRESULT WINAPI PathCchCombine(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second);
VELMORA_API HRESULT WINAPI PathCchCombineEx(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second, ULONG flags);
VELMORA_API HRESULT WINAPI PathCchAppend(PWSTR path, SIZE_T size, PCWSTR more);
VELMORA_API HRESULT WINAPI PathCchAppendEx(PWSTR path, SIZE_T size, PCWSTR more, ULONG flags);

VELMORA_API BOOL WINAPI PathIsUNCW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsUNCServerW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindFileNameW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindExtensionW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindNextComponentW(PCWSTR path);
VELMORA_API int WINAPI PathGetDriveNumberW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsFileSpecW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsRelativeW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsRootW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathSkipRootW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathGetArgsW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsSameRootW(PCWSTR a, PCWSTR b);
VELMORA_API BOOL WINAPI PathIsPrefixW(PCWSTR prefix, PCWSTR path);
VELMORA_API int WINAPI PathCommonPrefixW(PCWSTR a, PCWSTR b, PWSTR out);
VELMORA_API BOOL WINAPI PathIsValidCharW(WCHAR c, DWORD mask);
VELMORA_API BOOL WINAPI PathIsValidCharA(char c, DWORD mask);
VELMORA_API BOOL WINAPI PathRemoveFileSpecW(PWSTR path);
VELMORA_API BOOL WINAPI PathStripToRootW(PWSTR path);
VELMORA_API PWSTR WINAPI PathAddBackslashW(PWSTR path);
VELMORA_API PWSTR WINAPI PathRemoveBackslashW(PWSTR path);
VELMORA_API PWSTR WINAPI PathCombineW(PWSTR dst, PCWSTR dir, PCWSTR file);
VELMORA_API BOOL WINAPI PathAppendW(PWSTR path, PCWSTR more);
VELMORA_API BOOL WINAPI PathQuoteSpacesW(PWSTR path);
VELMORA_API BOOL WINAPI PathUnquoteSpacesW(PWSTR path);
VELMORA_API void WINAPI PathRemoveBlanksW(PWSTR path);
VELMORA_API void WINAPI PathStripPathW(PWSTR path);

VELMORA_API DWORD WINAPI SearchPathW(LPCWSTR path_list, LPCWSTR name, LPCWSTR extension, DWORD length,
                                     LPWSTR buffer, LPWSTR* file_part);
VELMORA_API BOOL WINAPI NeedCurrentDirectoryForExePathW(LPCWSTR name);

#endif /* VELMORA_PATH_H */
