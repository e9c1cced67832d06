// File records, access rights, dispositions, attributes and information
// classes shared with the platform and callers, in the published x64 layout.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

// Access rights of file objects (the generic ones are in the object model).
inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_LIST_DIRECTORY = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
inline constexpr ACCESS_MASK FILE_READ_EA = 0x0008;
inline constexpr ACCESS_MASK FILE_WRITE_EA = 0x0010;
inline constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;
inline constexpr ACCESS_MASK FILE_TRAVERSE = 0x0020;
inline constexpr ACCESS_MASK FILE_READ_ATTRIBUTES = 0x0080;
inline constexpr ACCESS_MASK FILE_WRITE_ATTRIBUTES = 0x0100;
inline constexpr ACCESS_MASK FILE_GENERIC_READ = 0x00120089;
inline constexpr ACCESS_MASK FILE_GENERIC_WRITE = 0x00120116;
inline constexpr ACCESS_MASK FILE_GENERIC_EXECUTE = 0x001200A0;
inline constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
// Standard rights as files use them (DELETE and SYNCHRONIZE under the file's own names).
inline constexpr ACCESS_MASK FILE_DELETE_RIGHT = 0x00010000;
inline constexpr ACCESS_MASK FILE_SYNCHRONIZE_RIGHT = 0x00100000;
// Generic rights, as callers pass them to CreateFileW.
inline constexpr ACCESS_MASK GENERIC_READ_ACCESS = 0x80000000;
inline constexpr ACCESS_MASK GENERIC_WRITE_ACCESS = 0x40000000;
inline constexpr ACCESS_MASK GENERIC_EXECUTE_ACCESS = 0x20000000;
inline constexpr ACCESS_MASK GENERIC_ALL_ACCESS = 0x10000000;

// Share modes.
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions of CreateFileW.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// File attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;
inline constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Flags of CreateFileW's flags-and-attributes word.
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD FILE_FLAG_POSIX_SEMANTICS = 0x01000000;
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
inline constexpr DWORD FILE_FLAG_OPEN_NO_RECALL = 0x00100000;

// File types of GetFileType.
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;

// Native information classes.
inline constexpr ULONG FileBasicInformation = 4;
inline constexpr ULONG FileStandardInformation = 5;
inline constexpr ULONG FilePositionInformation = 14;
inline constexpr ULONG FileEndOfFileInformation = 20;

// Attribute data of GetFileAttributesExW (36 bytes).
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36 && offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftCreationTime) == 4 &&
              offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftLastAccessTime) == 12 &&
              offsetof(WIN32_FILE_ATTRIBUTE_DATA, ftLastWriteTime) == 20 &&
              offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeHigh) == 28 &&
              offsetof(WIN32_FILE_ATTRIBUTE_DATA, nFileSizeLow) == 32);

// By-handle file information (52 bytes).
struct BY_HANDLE_FILE_INFORMATION {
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
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, ftCreationTime) == 4 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, ftLastAccessTime) == 12 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, ftLastWriteTime) == 20 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, dwVolumeSerialNumber) == 28 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeHigh) == 32 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeLow) == 36 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, nNumberOfLinks) == 40 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexHigh) == 44 &&
              offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow) == 48);

struct FILE_ATTRIBUTE_TAG_INFO {
    DWORD FileAttributes;
    DWORD ReparseTag;
};
static_assert(sizeof(FILE_ATTRIBUTE_TAG_INFO) == 8 && offsetof(FILE_ATTRIBUTE_TAG_INFO, ReparseTag) == 4);

struct FILE_ID_INFO {
    ULONGLONG VolumeSerialNumber;
    BYTE FileId[16];
};
static_assert(sizeof(FILE_ID_INFO) == 24 && offsetof(FILE_ID_INFO, FileId) == 8);

struct OVERLAPPED {
    ULONG_PTR Internal;      // status
    ULONG_PTR InternalHigh;  // bytes transferred
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        } u;
        PVOID Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
static_assert(sizeof(OVERLAPPED) == 32 && offsetof(OVERLAPPED, InternalHigh) == 8 &&
              offsetof(OVERLAPPED, u.Offset) == 16 && offsetof(OVERLAPPED, u.OffsetHigh) == 20 &&
              offsetof(OVERLAPPED, hEvent) == 24);

// Native information records.
struct FILE_BASIC_INFORMATION {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    ULONG FileAttributes;
};
static_assert(sizeof(FILE_BASIC_INFORMATION) == 40 && offsetof(FILE_BASIC_INFORMATION, LastAccessTime) == 8 &&
              offsetof(FILE_BASIC_INFORMATION, LastWriteTime) == 16 &&
              offsetof(FILE_BASIC_INFORMATION, ChangeTime) == 24 &&
              offsetof(FILE_BASIC_INFORMATION, FileAttributes) == 32);

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
static_assert(sizeof(FILE_STANDARD_INFORMATION) == 24 && offsetof(FILE_STANDARD_INFORMATION, EndOfFile) == 8 &&
              offsetof(FILE_STANDARD_INFORMATION, NumberOfLinks) == 16 &&
              offsetof(FILE_STANDARD_INFORMATION, DeletePending) == 20 &&
              offsetof(FILE_STANDARD_INFORMATION, Directory) == 21);

struct FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
};
static_assert(sizeof(FILE_POSITION_INFORMATION) == 8);

struct FILE_END_OF_FILE_INFORMATION {
    LARGE_INTEGER EndOfFile;
};
static_assert(sizeof(FILE_END_OF_FILE_INFORMATION) == 8);

// Progress routine of the copy functions; its reasons and answers.
using LPPROGRESS_ROUTINE = DWORD(CALLBACK*)(LARGE_INTEGER total_size, LARGE_INTEGER total_transferred,
                                           LARGE_INTEGER stream_size, LARGE_INTEGER stream_transferred,
                                           DWORD stream, DWORD reason, HANDLE source, HANDLE destination,
                                           LPVOID context);
inline constexpr DWORD CALLBACK_CHUNK_FINISHED = 0;
inline constexpr DWORD CALLBACK_STREAM_SWITCH = 1;
inline constexpr DWORD PROGRESS_CONTINUE = 0;
inline constexpr DWORD PROGRESS_CANCEL = 1;
inline constexpr DWORD PROGRESS_STOP = 2;
inline constexpr DWORD PROGRESS_QUIET = 3;

// Extended parameters of CopyFile2 (32 bytes). The progress routine has its own
// signature, which the library never calls (a routine is refused).
struct COPYFILE2_EXTENDED_PARAMETERS {
    DWORD dwSize;
    DWORD dwCopyFlags;
    BOOL* pfCancel;
    void* pProgressRoutine;
    PVOID pvCallbackContext;
};
static_assert(sizeof(COPYFILE2_EXTENDED_PARAMETERS) == 32 &&
              offsetof(COPYFILE2_EXTENDED_PARAMETERS, dwCopyFlags) == 4 &&
              offsetof(COPYFILE2_EXTENDED_PARAMETERS, pfCancel) == 8 &&
              offsetof(COPYFILE2_EXTENDED_PARAMETERS, pProgressRoutine) == 16 &&
              offsetof(COPYFILE2_EXTENDED_PARAMETERS, pvCallbackContext) == 24);

// Extended parameters of CreateFile2 (32 bytes).
struct CREATEFILE2_EXTENDED_PARAMETERS {
    DWORD dwSize;
    DWORD dwFileAttributes;
    DWORD dwFileFlags;
    DWORD dwSecurityQosFlags;
    LPSECURITY_ATTRIBUTES lpSecurityAttributes;
    HANDLE hTemplateFile;
};
static_assert(sizeof(CREATEFILE2_EXTENDED_PARAMETERS) == 32 &&
              offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwFileAttributes) == 4 &&
              offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwFileFlags) == 8 &&
              offsetof(CREATEFILE2_EXTENDED_PARAMETERS, dwSecurityQosFlags) == 12 &&
              offsetof(CREATEFILE2_EXTENDED_PARAMETERS, lpSecurityAttributes) == 16 &&
              offsetof(CREATEFILE2_EXTENDED_PARAMETERS, hTemplateFile) == 24);
