// Reading a PE32+ (x86-64) image from the published image format: its headers
// and section table from the file, and, once it is laid out at its virtual
// addresses, its base relocations, imports and export directory. Every offset
// and count read from the image is checked against the bytes it lies in, so a
// damaged image is refused with the reason and never read past its end.
// Shared by the test loader of velmora.dll and the stand-in's module loader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform::pe {

enum class image_error_code {
    none,
    truncated,                // headers or a section's raw data end past the file
    not_mz,                   // no "MZ" at the start
    not_pe,                   // no "PE\0\0" where the DOS header points
    wrong_machine,            // not an x86-64 image
    not_pe32_plus,            // the optional header is not PE32+
    bad_layout,               // sizes or alignments that cannot describe an image
    bad_section,              // a section outside the image
    relocation_out_of_range,  // a relocation block or target outside the image
    bad_relocation,           // a relocation type other than 64-bit absolute or padding
    bad_directory,            // a data directory, or a name or table it points to, outside the image
    export_not_found,         // no export of that name or ordinal
    section_not_found,        // no section of that name
};

// Words of the headers.
inline constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
inline constexpr std::uint16_t IMAGE_FILE_DLL = 0x2000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_READ = 0x40000000;
inline constexpr std::uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;

// Data directory indices.
inline constexpr std::uint32_t IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr std::uint32_t IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr std::uint32_t IMAGE_DIRECTORY_ENTRY_SECURITY = 4;
inline constexpr std::uint32_t IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr std::uint32_t IMAGE_DIRECTORY_ENTRY_TLS = 9;
inline constexpr std::uint32_t IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;

// Base relocation types.
inline constexpr std::uint16_t IMAGE_REL_BASED_ABSOLUTE = 0;
inline constexpr std::uint16_t IMAGE_REL_BASED_DIR64 = 10;

struct data_directory {
    std::uint32_t rva;
    std::uint32_t size;
};

struct image_section {
    char name[9];  // NUL-terminated copy of the 8-byte field
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
    std::uint32_t characteristics;
};

// What the loader needs of the file and optional headers.
struct image_info {
    std::uint16_t machine;
    std::uint16_t characteristics;
    std::uint16_t dll_characteristics;
    std::uint16_t section_count;
    std::uint32_t section_table;  // file offset of the first section header
    std::uint32_t entry_point;    // RVA, 0 when none
    std::uint64_t image_base;
    std::uint32_t section_alignment;
    std::uint32_t file_alignment;
    std::uint32_t size_of_image;
    std::uint32_t size_of_headers;
    data_directory directories[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];  // absent ones are zero
};

// Reads and checks the headers of the file's `size` bytes.
image_error_code read_headers(const std::uint8_t* file, std::size_t size, image_info* info);

// Reads section `index` (below info.section_count) and checks that it lies in
// the image and its raw data in the file.
image_error_code read_section(const std::uint8_t* file, std::size_t size, const image_info& info, std::uint32_t index,
                        image_section* section);

// An image laid out at its virtual addresses: `size` bytes from `base`.
struct image_view {
    std::uint8_t* base;
    std::size_t size;
};

// Adds `delta` (where the image lies minus its preferred base) to every
// 64-bit absolute address the relocation directory lists.
image_error_code apply_relocations(image_view image, data_directory directory, std::int64_t delta);

// The section named `name` (at most 8 characters) of a laid-out image.
image_error_code find_section(image_view image, const image_info& info, const char* name, image_section* section);

// Visits every import: the DLL's name, the routine's name (null when imported
// by ordinal) and ordinal (by-ordinal imports only), and the address slot to
// fill. A false return stops the walk and makes it answer `stopped` true.
using import_visitor = bool (*)(void* context, const char* dll, const char* name, std::uint16_t ordinal,
                               std::uint64_t* slot);
image_error_code walk_imports(image_view image, data_directory directory, import_visitor visitor, void* context,
                        bool* stopped);

// An export's target: an RVA in the image, or a forwarder "dll.Name".
struct export_target {
    std::uint32_t rva;
    const char* forwarder;  // null unless the export is forwarded
};

image_error_code find_export(image_view image, data_directory directory, const char* name, export_target* target);
image_error_code find_export_ordinal(image_view image, data_directory directory, std::uint32_t ordinal,
                               export_target* target);

const char* image_error_text(image_error_code error);

}  // namespace velmora::platform::pe
