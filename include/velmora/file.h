/* velmora: files and directories. Attributes, directories, delete, move, copy, links,
 * temporary names, existence; opening, reading and writing; and the operations on file
 * handles (information, times, sizes, pointers, type, flags, flush, locks, final path).
 * Their access rights, modes, flags and records. */
#ifndef VELMORA_FILE_H
#define VELMORA_FILE_H

#include <stddef.h>

#include <velmora/records.h>
#include <velmora/types.h>

/* Access rights of file objects (the generic ones are in <velmora/types.h>). */
#define FILE_READ_DATA 0x0001u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_EA 0x0008u
#define FILE_WRITE_EA 0x0010u
#define FILE_EXECUTE 0x0020u
#define FILE_TRAVERSE 0x0020u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define FILE_GENERIC_READ 0x00120089u
#define FILE_GENERIC_WRITE 0x00120116u
#define FILE_GENERIC_EXECUTE 0x001200A0u
#define FILE_ALL_ACCESS 0x001F01FFu

/* Share modes. */
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

/* Creation dispositions of CreateFileW. */
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

/* File attributes. */
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_SYSTEM 0x4u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_TEMPORARY 0x100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define FILE_ATTRIBUTE_OFFLINE 0x1000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x2000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

/* Flags of CreateFileW's flags-and-attributes word. */
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define FILE_FLAG_OPEN_NO_RECALL 0x00100000u

/* File types of GetFileType. */
#define FILE_TYPE_UNKNOWN 0u
#define FILE_TYPE_DISK 1u
#define FILE_TYPE_CHAR 2u
#define FILE_TYPE_PIPE 3u

/* Failure answers of the size and pointer functions (check GetLastError too). */
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

/* Move methods of SetFilePointer and SetFilePointerEx. */
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

/* Flags of MoveFileExW and MoveFileWithProgressW. */
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_WRITE_THROUGH 0x8u

/* Flags of CopyFileExW and CopyFile2. */
#define COPY_FILE_FAIL_IF_EXISTS 0x1u
#define COPY_FILE_RESTARTABLE 0x8u
#define COPY_FILE_ALLOW_DECRYPTED_DESTINATION 0x1000u

/* Flags of CreateSymbolicLinkW. */
#define SYMBOLIC_LINK_FLAG_DIRECTORY 0x1u

/* Flags of LockFileEx. */
#define LOCKFILE_FAIL_IMMEDIATELY 0x1u
#define LOCKFILE_EXCLUSIVE_LOCK 0x2u

/* Flags of GetFinalPathNameByHandleW: the name's form and its volume's. */
#define FILE_NAME_NORMALIZED 0x0u
#define FILE_NAME_OPENED 0x8u
#define VOLUME_NAME_DOS 0x0u
#define VOLUME_NAME_GUID 0x1u
#define VOLUME_NAME_NT 0x2u
#define VOLUME_NAME_NONE 0x4u

/* Handle flags of GetHandleInformation and SetHandleInformation. */
#define HANDLE_FLAG_INHERIT 0x1u
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x2u

/* The level of GetFileAttributesExW. */
#define GetFileExInfoStandard 0u

/* Classes of GetFileInformationByHandleEx and SetFileInformationByHandle that the
 * library answers. */
#define FileBasicInfo 0u
#define FileStandardInfo 1u
#define FileEndOfFileInfo 6u
#define FileAttributeTagInfo 9u
#define FileIdInfo 18u

/* Attribute data of GetFileAttributesExW (36 bytes). */
typedef struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;
VELMORA_LAYOUT(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36 && offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftCreationTime) == 4 &&
               offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftLastAccessTime) == 12 &&
               offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftLastWriteTime) == 20 &&
               offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeHigh) == 28 &&
               offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeLow) == 32);

/* By-handle file information (52 bytes). */
typedef struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
VELMORA_LAYOUT(sizeof(BY_HANDLE_FILE_INFORMATION) == 52 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, ftCreationTime) == 4 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, ftLastAccessTime) == 12 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, ftLastWriteTime) == 20 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, dwVolumeSerialNumber) == 28 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeHigh) == 32 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeLow) == 36 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, nNumberOfLinks) == 40 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexHigh) == 44 &&
               offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow) == 48);

/* Records of the information classes (the native layer's records in the same layout). */
typedef struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
} FILE_BASIC_INFO;
VELMORA_LAYOUT(sizeof(FILE_BASIC_INFO) == 40 && offsetof(FILE_BASIC_INFO, LastWriteTime) == 16 &&
               offsetof(FILE_BASIC_INFO, FileAttributes) == 32);

typedef struct FILE_STANDARD_INFO {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    DWORD NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
} FILE_STANDARD_INFO;
VELMORA_LAYOUT(sizeof(FILE_STANDARD_INFO) == 24 && offsetof(FILE_STANDARD_INFO, NumberOfLinks) == 16 &&
               offsetof(FILE_STANDARD_INFO, Directory) == 21);

typedef struct FILE_END_OF_FILE_INFO {
    LARGE_INTEGER EndOfFile;
} FILE_END_OF_FILE_INFO;
VELMORA_LAYOUT(sizeof(FILE_END_OF_FILE_INFO) == 8);

typedef struct FILE_ATTRIBUTE_TAG_INFO {
    DWORD FileAttributes;
    DWORD ReparseTag;
} FILE_ATTRIBUTE_TAG_INFO;
VELMORA_LAYOUT(sizeof(FILE_ATTRIBUTE_TAG_INFO) == 8 && offsetof(FILE_ATTRIBUTE_TAG_INFO, ReparseTag) == 4);

typedef struct FILE_ID_INFO {
    ULONGLONG VolumeSerialNumber;
    BYTE FileId[16];
} FILE_ID_INFO;
VELMORA_LAYOUT(sizeof(FILE_ID_INFO) == 24 && offsetof(FILE_ID_INFO, FileId) == 8);

typedef struct OVERLAPPED {
    ULONG_PTR Internal;     /* status */
    ULONG_PTR InternalHigh; /* bytes transferred */
    /* The offset is reached directly (ov.Offset) or through u. Types defined in an anonymous
     * union, and anonymous structs, are extensions of C++ (not of C11). */
    VELMORA_EXTENSION union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        } u;
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
VELMORA_LAYOUT(sizeof(OVERLAPPED) == 32 && offsetof(OVERLAPPED, InternalHigh) == 8 &&
               offsetof(OVERLAPPED, u.Offset) == 16 && offsetof(OVERLAPPED, u.OffsetHigh) == 20 &&
               offsetof(OVERLAPPED, hEvent) == 24);

/* Progress routine of the copy functions; its reasons and answers. */
typedef DWORD(CALLBACK* LPPROGRESS_ROUTINE)(LARGE_INTEGER total_size, LARGE_INTEGER total_transferred,
                                            LARGE_INTEGER stream_size, LARGE_INTEGER stream_transferred,
                                            DWORD stream, DWORD reason, HANDLE source, HANDLE destination,
                                            LPVOID context);
#define CALLBACK_CHUNK_FINISHED 0u
#define CALLBACK_STREAM_SWITCH 1u
#define PROGRESS_CONTINUE 0u
#define PROGRESS_CANCEL 1u
#define PROGRESS_STOP 2u
#define PROGRESS_QUIET 3u

/* Extended parameters of CopyFile2 (32 bytes). The progress routine has its own
 * signature, which the library never calls (a routine is refused). */
typedef struct COPYFILE2_EXTENDED_PARAMETERS {
    DWORD dwSize;
    DWORD dwCopyFlags;
    BOOL* pfCancel;
    void* pProgressRoutine;
    PVOID pvCallbackContext;
} COPYFILE2_EXTENDED_PARAMETERS;
VELMORA_LAYOUT(sizeof(COPYFILE2_EXTENDED_PARAMETERS) == 32 &&
               offsetof(COPYFILE2_EXTENDED_PARAMETERS, dwCopyFlags) == 4 &&
               offsetof(COPYFILE2_EXTENDED_PARAMETERS, pfCancel) == 8 &&
               offsetof(COPYFILE2_EXTENDED_PARAMETERS, pProgressRoutine) == 16 &&
               offsetof(COPYFILE2_EXTENDED_PARAMETERS, pvCallbackContext) == 24);

/* Extended parameters of CreateFile2 (32 bytes). */
typedef struct CREATEFILE2_EXTENDED_PARAMETERS {
    DWORD dwSize;
    DWORD dwFileAttributes;
    DWORD dwFileFlags;
    DWORD dwSecurityQosFlags;
    LPSECURITY_ATTRIBUTES lpSecurityAttributes;
    HANDLE hTemplateFile;
} CREATEFILE2_EXTENDED_PARAMETERS;
VELMORA_LAYOUT(sizeof(CREATEFILE2_EXTENDED_PARAMETERS) == 32 &&
               offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwFileAttributes) == 4 &&
               offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwFileFlags) == 8 &&
               offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwSecurityQosFlags) == 12 &&
               offsetof(CREATEFILE2_EXTENDED_PARAMETERS, lpSecurityAttributes) == 16 &&
               offsetof(CREATEFILE2_EXTENDED_PARAMETERS, hTemplateFile) == 24);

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

/* Opening, reading and writing, and closing any handle. */
VELMORA_API HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                      DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);
VELMORA_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                      DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);
VELMORA_API HANDLE WINAPI CreateFile2(LPCWSTR name, DWORD access, DWORD share, DWORD disposition,
                                      CREATEFILE2_EXTENDED_PARAMETERS* parameters);
VELMORA_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written,
                                  LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI CloseHandle(HANDLE handle);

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

/* Find data of the wide find functions (592 bytes). */
typedef struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[260];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
VELMORA_LAYOUT(sizeof(WIN32_FIND_DATAW) == 592 && offsetof(WIN32_FIND_DATAW, ftCreationTime) == 4 &&
               offsetof(WIN32_FIND_DATAW, ftLastAccessTime) == 12 && offsetof(WIN32_FIND_DATAW, ftLastWriteTime) == 20 &&
               offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28 && offsetof(WIN32_FIND_DATAW, nFileSizeLow) == 32 &&
               offsetof(WIN32_FIND_DATAW, dwReserved0) == 36 && offsetof(WIN32_FIND_DATAW, cFileName) == 44 &&
               offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);

/* Find data of the ANSI find functions (320 bytes). */
typedef struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[260];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
VELMORA_LAYOUT(sizeof(WIN32_FIND_DATAA) == 320 && offsetof(WIN32_FIND_DATAA, cFileName) == 44 &&
               offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304);

/* FindFirstFileEx's information levels, search operations and flags. */
#define FindExInfoStandard 0u
#define FindExInfoBasic 1u
#define FindExSearchNameMatch 0u
#define FindExSearchLimitToDirectories 1u
#define FIND_FIRST_EX_CASE_SENSITIVE 0x1u
#define FIND_FIRST_EX_LARGE_FETCH 0x2u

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

/* What a change notification watches for. */
#define FILE_NOTIFY_CHANGE_FILE_NAME 0x1u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x2u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x4u
#define FILE_NOTIFY_CHANGE_SIZE 0x8u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x10u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x20u
#define FILE_NOTIFY_CHANGE_CREATION 0x40u
#define FILE_NOTIFY_CHANGE_SECURITY 0x100u

VELMORA_API HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR directory, BOOL watch_subtree, DWORD filter);
VELMORA_API BOOL WINAPI FindNextChangeNotification(HANDLE handle);
VELMORA_API BOOL WINAPI FindCloseChangeNotification(HANDLE handle);

#endif /* VELMORA_FILE_H */
