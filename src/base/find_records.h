// Records of directory listings: the native layer's directory information entry (class 1),
// in the platform's x64 layout. The find data records callers receive are published in
// <velmora/file.h>.
#pragma once

#include <cstddef>

#include "base/file_records.h"
#include "base/records.h"
#include "base/types.h"

inline constexpr ULONG FileDirectoryInformation = 1;

// One entry of a directory query; entries follow each other at NextEntryOffset (a multiple of
// 8; 0 for the last), the name (not terminated) right after the 64-byte head.
struct FILE_DIRECTORY_INFORMATION {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER EndOfFile;
    LARGE_INTEGER AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;  // bytes
    WCHAR FileName[1];
};
inline constexpr ULONG FILE_DIRECTORY_INFORMATION_HEAD = 64;
static_assert(offsetof(FILE_DIRECTORY_INFORMATION, FileIndex) == 4 &&
              offsetof(FILE_DIRECTORY_INFORMATION, CreationTime) == 8 &&
              offsetof(FILE_DIRECTORY_INFORMATION, LastAccessTime) == 16 &&
              offsetof(FILE_DIRECTORY_INFORMATION, LastWriteTime) == 24 &&
              offsetof(FILE_DIRECTORY_INFORMATION, ChangeTime) == 32 &&
              offsetof(FILE_DIRECTORY_INFORMATION, EndOfFile) == 40 &&
              offsetof(FILE_DIRECTORY_INFORMATION, AllocationSize) == 48 &&
              offsetof(FILE_DIRECTORY_INFORMATION, FileAttributes) == 56 &&
              offsetof(FILE_DIRECTORY_INFORMATION, FileNameLength) == 60 &&
              offsetof(FILE_DIRECTORY_INFORMATION, FileName) == FILE_DIRECTORY_INFORMATION_HEAD);

// Options of the native opens.
inline constexpr ULONG FILE_DIRECTORY_FILE = 0x1;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
inline constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x40;
