// The modules family's shared state: the mapped image record, the data-file list
// and the image list lock, and the image reader over a record (header
// validation, RVA translation, resource tree validation, the image-layout copy)
// that the data-file load and the language files share.
#pragma once

#include "base/records.h"
#include "base/types.h"

namespace velmora::module {

inline constexpr DWORD PATH_UNITS = 260;

// One image held by the library. Zero-filled when allocated; never changed
// after it is linked into a list, except for `next`.
struct mapped_image {
    mapped_image* next;
    ULONG_PTR owner_module;        // language files: the module the file was loaded for
    WCHAR path[PATH_UNITS];        // language files: the file's full path
    const void* configuration;     // language files: the validated language configuration
    BYTE* base;                    // first byte of the image
    DWORD size;                    // bytes addressable from base
    const BYTE* section_table;     // 40-byte section headers, inside the image
    DWORD section_count;
    const BYTE* resource_directory;  // root resource directory, inside the image
    DWORD resource_directory_size;
    DWORD image_layout;            // 1: sections at their VirtualAddress; 0: at PointerToRawData
};

// Newest first; guarded by image_list_lock, which is never held across file I/O.
extern mapped_image* data_file_list;
extern RTL_CRITICAL_SECTION image_list_lock;

// Handle tags of data-file images.
inline constexpr ULONG_PTR HANDLE_TAG_MASK = 3;
inline constexpr ULONG_PTR TAG_FILE_VIEW = 1;
inline constexpr ULONG_PTR TAG_IMAGE_COPY = 2;

inline ULONG_PTR tagged_base(const mapped_image& image) {
    return reinterpret_cast<ULONG_PTR>(image.base) | (image.image_layout != 0 ? TAG_IMAGE_COPY : TAG_FILE_VIEW);
}

// Fields of an image at any alignment: nothing in a file is trusted to be aligned.
inline DWORD image_read16(const BYTE* p) {
    WORD value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}
inline DWORD image_read32(const BYTE* p) {
    DWORD value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}

// The rule an image broke, in the order the checks run; none when it passed.
// Reported for tests and the tool only: every rule fails the same way.
enum class image_rule : DWORD {
    none,
    dos_header,           // under 64 bytes, or no "MZ"
    nt_header_offset,     // e_lfanew below 64, unaligned, or without 24 bytes after it
    nt_signature,         // no "PE\0\0"
    optional_header_size, // SizeOfOptionalHeader below 2 or past the end
    optional_header,      // unknown magic, too small for it, or under 3 directories
    entry_point,          // an entry point where none may be
    resource_in_headers,  // the resource RVA below SizeOfHeaders
    section_table,        // no sections, or the table past the end
    no_resource_directory,
    resource_translation, // the resource directory lies in no section's raw data
    resource_tree,        // a directory, entry, name or data entry of the tree
    copy_headers,         // SizeOfHeaders, SizeOfImage or the file too small for each other
    copy_sections,        // a section out of order, past SizeOfImage, or its raw data past the file
    copy_memory,          // the copy could not be allocated or protected
};
const char* image_rule_name(image_rule rule);

// Validates the headers and the whole resource tree of `image` (base, size and
// image_layout set), recording the section table and the resource directory.
// With `no_entry_point`, an image with an entry point fails. `failed` (may be
// null) receives the rule that failed.
bool validate_image(mapped_image* image, bool no_entry_point, image_rule* failed = nullptr);

// The address of `length` bytes at `rva` in a validated image, or null.
const BYTE* translate_rva(const mapped_image& image, DWORD rva, DWORD length);

// Replaces a validated file-layout image with a validated read-only copy in
// image layout (the file view is unmapped on success; the record's fields
// become the copy's). On failure the record and its view are as they were.
bool make_image_copy(mapped_image* image, image_rule* failed = nullptr);

// The data-file load of a NUL-terminated path: a module handle when it is
// already loaded as a module, else a tagged data-file handle, or null.
HMODULE load_data_file(const WCHAR* path, bool image_copy);

}  // namespace velmora::module
