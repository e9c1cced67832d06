// Exports of file and directory operations: attributes, directories, delete,
// move, copy, links, temporary names, existence, and the operations on file
// handles (information, times, sizes, pointers, type, flags, flush, locks,
// final path).
#pragma once

#include "base/file_records.h"
#include "base/find_records.h"
#include "base/records.h"
#include "base/types.h"

VELMORA_API DWORD WINAPI GetFileAttributesW(LPCWSTR name);
VELMORA_API DWORD WINAPI GetFileAttributesA(LPCSTR name);
VELMORA_API BOOL WINAPI GetFileAttributesExW(LPCWSTR name, DWORD level, LPVOID data);
VELMORA_API BOOL WINAPI GetFileAttributesExA(LPCSTR name, DWORD level, LPVOID data);
VELMORA_API BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes);
VELMORA_API BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes);

VELMORA_API BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
VELMORA_API BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
VELMORA_API BOOL WINAPI RemoveDirectoryW(LPCWSTR path);

VELMORA_API BOOL WINAPI DeleteFileW(LPCWSTR name);
VELMORA_API BOOL WINAPI DeleteFileA(LPCSTR name);

VELMORA_API BOOL WINAPI MoveFileExW(LPCWSTR source, LPCWSTR destination, DWORD flags);
VELMORA_API BOOL WINAPI MoveFileExA(LPCSTR source, LPCSTR destination, DWORD flags);
VELMORA_API BOOL WINAPI MoveFileW(LPCWSTR source, LPCWSTR destination);
VELMORA_API BOOL WINAPI MoveFileWithProgressW(LPCWSTR source, LPCWSTR destination, LPPROGRESS_ROUTINE progress,
                                              LPVOID context, DWORD flags);

VELMORA_API BOOL WINAPI CopyFileW(LPCWSTR source, LPCWSTR destination, BOOL fail_if_exists);
VELMORA_API BOOL WINAPI CopyFileExW(LPCWSTR source, LPCWSTR destination, LPPROGRESS_ROUTINE progress,
                                    LPVOID context, LPBOOL cancel, DWORD flags);
VELMORA_API HRESULT WINAPI CopyFile2(PCWSTR source, PCWSTR destination, COPYFILE2_EXTENDED_PARAMETERS* parameters);

VELMORA_API BOOL WINAPI CreateHardLinkW(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES reserved);
VELMORA_API BOOLEAN WINAPI CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags);

VELMORA_API DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
VELMORA_API DWORD WINAPI GetTempPath2W(DWORD size, LPWSTR buffer);
VELMORA_API DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
VELMORA_API UINT WINAPI GetTempFileNameW(LPCWSTR directory, LPCWSTR prefix, UINT unique, LPWSTR name);
VELMORA_API UINT WINAPI GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name);

VELMORA_API BOOL WINAPI PathFileExistsW(LPCWSTR path);

VELMORA_API HANDLE WINAPI CreateFile2(LPCWSTR name, DWORD access, DWORD share, DWORD disposition,
                                      CREATEFILE2_EXTENDED_PARAMETERS* parameters);

VELMORA_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
VELMORA_API BOOL WINAPI GetFileInformationByHandleEx(HANDLE file, DWORD information_class, LPVOID buffer,
                                                     DWORD size);
VELMORA_API BOOL WINAPI SetFileInformationByHandle(HANDLE file, DWORD information_class, LPVOID buffer,
                                                   DWORD size);

VELMORA_API BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access,
                                    LPFILETIME last_write);
VELMORA_API BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access,
                                    const FILETIME* last_write);

VELMORA_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high);
VELMORA_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

VELMORA_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
VELMORA_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position,
                                         DWORD method);
VELMORA_API BOOL WINAPI SetEndOfFile(HANDLE file);

VELMORA_API DWORD WINAPI GetFileType(HANDLE file);
VELMORA_API BOOL WINAPI GetHandleInformation(HANDLE handle, LPDWORD flags);
VELMORA_API BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);

VELMORA_API BOOL WINAPI FlushFileBuffers(HANDLE file);

VELMORA_API BOOL WINAPI LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD length_low,
                                 DWORD length_high);
VELMORA_API BOOL WINAPI UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD length_low,
                                   DWORD length_high);
VELMORA_API BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low, DWORD length_high,
                                   LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high,
                                     LPOVERLAPPED overlapped);

VELMORA_API DWORD WINAPI GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags);

VELMORA_API BOOLEAN NTAPI RtlIsNameInUnUpcasedExpression(PCUNICODE_STRING expression, PCUNICODE_STRING name,
                                                         BOOLEAN ignore_case, PCWSTR upcase_table);

VELMORA_API HANDLE WINAPI FindFirstFileExW(LPCWSTR name, DWORD level, LPVOID data, DWORD operation, LPVOID filter,
                                           DWORD flags);
VELMORA_API HANDLE WINAPI FindFirstFileExA(LPCSTR name, DWORD level, LPVOID data, DWORD operation, LPVOID filter,
                                           DWORD flags);
VELMORA_API HANDLE WINAPI FindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data);
VELMORA_API HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data);
VELMORA_API BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data);
VELMORA_API BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data);
VELMORA_API BOOL WINAPI FindClose(HANDLE handle);

VELMORA_API HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR directory, BOOL watch_subtree, DWORD filter);
VELMORA_API BOOL WINAPI FindNextChangeNotification(HANDLE handle);
VELMORA_API BOOL WINAPI FindCloseChangeNotification(HANDLE handle);
