// File records and information classes shared with the platform, in the published x64
// layout. Those of the Win32 file functions, with their rights, modes and flags, are
// published in <velmora/file.h>; the native layer's stay here.
#pragma once

#include <velmora/file.h>

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

// The generic rights under the names the file families first used for them.
inline constexpr ACCESS_MASK GENERIC_READ_ACCESS = GENERIC_READ;
inline constexpr ACCESS_MASK GENERIC_WRITE_ACCESS = GENERIC_WRITE;
inline constexpr ACCESS_MASK GENERIC_EXECUTE_ACCESS = GENERIC_EXECUTE;
inline constexpr ACCESS_MASK GENERIC_ALL_ACCESS = GENERIC_ALL;
// Standard rights as files use them (DELETE and SYNCHRONIZE under the file's own names).
inline constexpr ACCESS_MASK FILE_DELETE_RIGHT = 0x00010000;
inline constexpr ACCESS_MASK FILE_SYNCHRONIZE_RIGHT = 0x00100000;

// Native information classes.
inline constexpr ULONG FileBasicInformation = 4;
// The class number tells which record a buffer holds: 4 goes with FILE_BASIC_INFORMATION, 5 with
// FILE_STANDARD_INFORMATION, 14 with FILE_POSITION_INFORMATION and 20 with
// FILE_END_OF_FILE_INFORMATION.
inline constexpr ULONG FileStandardInformation = 5;
inline constexpr ULONG FilePositionInformation = 14;
inline constexpr ULONG FileEndOfFileInformation = 20;

// Native information records.
struct FILE_BASIC_INFORMATION {
    // Times here are whole 64-bit values, so a copy to or from the FILETIME records has to split
    // or join the halves.
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    // Ends at byte 36, and 8-byte alignment pads the record to 40. The last four bytes belong to
    // no field, so clear the whole record if its raw bytes are copied out.
    ULONG FileAttributes;
};
static_assert(sizeof(FILE_BASIC_INFORMATION) == 40 && offsetof(FILE_BASIC_INFORMATION, LastAccessTime) == 8 &&
              offsetof(FILE_BASIC_INFORMATION, LastWriteTime) == 16 &&
              offsetof(FILE_BASIC_INFORMATION, ChangeTime) == 24 &&
              offsetof(FILE_BASIC_INFORMATION, FileAttributes) == 32);

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    // The file's length in bytes, which can differ from the space set aside for it in
    // AllocationSize.
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    // BOOLEAN is one byte. With the four-byte BOOL, Directory would move from offset 21 to 24 and
    // the record would grow from 24 to 32 bytes.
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

// Has the same size and shape as FILE_POSITION_INFORMATION, so a size check cannot tell them
// apart; only the class number, 20 against 14, does.
struct FILE_END_OF_FILE_INFORMATION {
    LARGE_INTEGER EndOfFile;
};
static_assert(sizeof(FILE_END_OF_FILE_INFORMATION) == 8);
