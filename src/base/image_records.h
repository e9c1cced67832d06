// The leading part of an image's NT headers in the platform's x64 layout, as
// far as the library reads it: the signature, the file header and the
// optional header's operating system version.
#pragma once

#include <cstddef>

#include "base/types.h"

struct IMAGE_FILE_HEADER {
    WORD Machine;
    WORD NumberOfSections;
    DWORD TimeDateStamp;
    DWORD PointerToSymbolTable;
    DWORD NumberOfSymbols;
    WORD SizeOfOptionalHeader;
    WORD Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

// Only the fields up to the subsystem versions; the rest of the header follows in the image.
struct IMAGE_OPTIONAL_HEADER64_START {
    WORD Magic;
    BYTE MajorLinkerVersion;
    BYTE MinorLinkerVersion;
    DWORD SizeOfCode;
    DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData;
    DWORD AddressOfEntryPoint;
    DWORD BaseOfCode;
    ULONGLONG ImageBase;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    WORD MajorOperatingSystemVersion;
    WORD MinorOperatingSystemVersion;
};
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64_START, MajorOperatingSystemVersion) == 40 &&
              offsetof(IMAGE_OPTIONAL_HEADER64_START, MinorOperatingSystemVersion) == 42);

struct IMAGE_NT_HEADERS64 {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER64_START OptionalHeader;
};
static_assert(offsetof(IMAGE_NT_HEADERS64, FileHeader) == 4 && offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 24);
