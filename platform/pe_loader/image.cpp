// The PE32+ reader: headers and sections from the file, relocations, imports and
// exports from the laid-out image. Fields are read with memcpy at their published
// offsets (the image's bytes carry no alignment promise).
#include "platform/pe_loader/image.h"

#include <cstring>

namespace velmora::platform::pe {
namespace {

// Published offsets and sizes of the headers.
constexpr std::size_t DOS_LFANEW = 0x3C;
constexpr std::size_t FILE_HEADER_BYTES = 20;
constexpr std::size_t OPTIONAL_DIRECTORIES = 112;  // PE32+: the data directories follow 112 bytes of fields
constexpr std::size_t SECTION_HEADER_BYTES = 40;
constexpr std::size_t IMPORT_DESCRIPTOR_BYTES = 20;
constexpr std::size_t EXPORT_DIRECTORY_BYTES = 40;
// The top bit of a 64-bit thunk tells an ordinal import from a named one, so walk_thunks tests it
// before it treats the entry as an RVA.
constexpr std::uint64_t IMPORT_BY_ORDINAL = 1ull << 63;

// True when [offset, offset + length) lies in `size` bytes.
bool within(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    // The sum offset + length is never formed, because offsets and lengths come from the image and
    // could wrap it. The first test keeps the subtraction from going below zero. With size 0x1000
    // and offset 0xFF8, a length of 8 passes (8 <= 8) and 9 fails; an empty range exactly at the
    // end passes.
    return offset <= size && length <= size - offset;
}

// Does no bounds check of its own: each caller must first have shown, through within or a check
// covering the whole structure, that sizeof(T) bytes lie at `offset`. T has to be trivially
// copyable for the memcpy to be valid.
template <typename T>
T load(const std::uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// A NUL-terminated string at `rva` that ends inside the image, else null.
const char* image_string(image_view image, std::uint32_t rva) {
    // This test must come first, as it keeps image.size - rva, the length memchr may search, from
    // wrapping. The pointer returned aims into the image itself, so it lasts only as long as the
    // image's memory.
    if (rva >= image.size) return nullptr;
    const void* end = std::memchr(image.base + rva, 0, image.size - rva);
    return end == nullptr ? nullptr : reinterpret_cast<const char*>(image.base + rva);
}

// `least` is the part the caller reads at fixed offsets straight afterwards without further
// checks, for example 40 bytes for the export directory. A directory of size 0 fails for any
// nonzero `least`, so callers that accept an absent directory test for that beforehand.
bool directory_in_image(image_view image, data_directory directory, std::size_t least) {
    return directory.size >= least && within(image.size, directory.rva, directory.size);
}

// Clearing the lowest set bit leaves 0 only when it was the only one: 0x1000 & 0xFFF is 0, while
// 0x1800 & 0x17FF is 0x1000. Zero would pass that test too, hence the separate check.
bool is_power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Relies on read_headers having zeroed *info: directories past the image's own count are not
// written here and must read as absent.
image_error_code read_optional_header(const std::uint8_t* file, std::size_t size, std::size_t optional,
                                std::uint16_t optional_bytes, image_info* info) {
    // Only the two magic bytes are required at first, so that a 32-bit image, whose optional
    // header is laid out differently, is reported as not_pe32_plus and not as truncated.
    if (!within(size, optional, 2)) return image_error_code::truncated;
    if (load<std::uint16_t>(file, optional) != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return image_error_code::not_pe32_plus;
    // From here on the fixed fields up to byte 112 are known to be in the file, so the loads below
    // need no checks of their own.
    if (optional_bytes < OPTIONAL_DIRECTORIES || !within(size, optional, optional_bytes)) return image_error_code::truncated;
    info->entry_point = load<std::uint32_t>(file, optional + 16);
    info->image_base = load<std::uint64_t>(file, optional + 24);
    info->section_alignment = load<std::uint32_t>(file, optional + 32);
    info->file_alignment = load<std::uint32_t>(file, optional + 36);
    info->size_of_image = load<std::uint32_t>(file, optional + 56);
    info->size_of_headers = load<std::uint32_t>(file, optional + 60);
    info->dll_characteristics = load<std::uint16_t>(file, optional + 70);
    std::uint32_t count = load<std::uint32_t>(file, optional + 108);
    // The count comes from the file, and capping it keeps the loop inside the 16-element
    // directories array.
    if (count > IMAGE_NUMBEROF_DIRECTORY_ENTRIES) count = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    // The header's declared size must hold the directories it claims: 16 of them need 112 + 16 * 8
    // = 240 bytes, 2 need 128. Since optional_bytes was checked against the file above, this also
    // bounds the loads in the loop.
    if (OPTIONAL_DIRECTORIES + std::size_t{count} * 8 > optional_bytes) return image_error_code::bad_layout;
    for (std::uint32_t i = 0; i < count; ++i) {
        info->directories[i].rva = load<std::uint32_t>(file, optional + OPTIONAL_DIRECTORIES + i * 8);
        info->directories[i].size = load<std::uint32_t>(file, optional + OPTIONAL_DIRECTORIES + i * 8 + 4);
    }
    return image_error_code::none;
}

// Needs info.section_table, so read_headers sets that field before calling. Later readers build on
// these results: the section checks measure against size_of_image and size_of_headers.
image_error_code check_layout(std::size_t size, const image_info& info) {
    if (!is_power_of_two(info.section_alignment) || !is_power_of_two(info.file_alignment) ||
        info.file_alignment > info.section_alignment) {
        return image_error_code::bad_layout;
    }
    if (info.size_of_image == 0 || info.size_of_headers > info.size_of_image) return image_error_code::bad_layout;
    if (info.size_of_headers > size) return image_error_code::truncated;
    // Computed in 64 bits, so a large section count cannot wrap the end of the table to a small
    // value.
    const std::uint64_t table_end = info.section_table + std::uint64_t{info.section_count} * SECTION_HEADER_BYTES;
    // The headers are already known to fit the file, so the next test would catch this case as
    // well; testing the file first makes the answer truncated instead of bad_layout.
    if (table_end > size) return image_error_code::truncated;
    // The table has to lie within the headers because find_section reads it again from the
    // laid-out image, where it looks no further than size_of_headers.
    if (table_end > info.size_of_headers) return image_error_code::bad_layout;
    for (std::uint32_t i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        const data_directory& d = info.directories[i];
        if (i == IMAGE_DIRECTORY_ENTRY_SECURITY) continue;  // a file offset, never mapped
        // An empty directory may carry any RVA, since the functions that take a directory handle
        // size 0 before using its address.
        if (d.size != 0 && !within(info.size_of_image, d.rva, d.size)) return image_error_code::bad_directory;
    }
    return image_error_code::none;
}

// The caller has checked that `count` two-byte entries lie at `entries`. Each entry holds a type
// in its top 4 bits and an offset into the page in the low 12: with page 0x3000, entry 0xA128 is
// type 10 (DIR64) at 0x3128. On an error, the entries before the bad one have already been
// changed.
image_error_code relocate_block(image_view image, std::uint32_t page, const std::uint8_t* entries, std::uint32_t count,
                          std::int64_t delta) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t entry = load<std::uint16_t>(entries, i * 2);
        const std::uint16_t type = entry >> 12;
        // An absolute entry is padding that fills a block out to its alignment and changes
        // nothing.
        if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
        if (type != IMAGE_REL_BASED_DIR64) return image_error_code::bad_relocation;
        const std::uint64_t target = std::uint64_t{page} + (entry & 0xFFF);
        // All 8 bytes of the address must fit, not just the first, because an offset near the end
        // of the last page could run past the image.
        if (!within(image.size, target, 8)) return image_error_code::relocation_out_of_range;
        // Unsigned addition wraps modulo 2^64, which gives the right result for a negative delta
        // too: 0x180001000 with a delta of -0x10000000 becomes 0x170001000.
        const std::uint64_t value = load<std::uint64_t>(image.base, target) + static_cast<std::uint64_t>(delta);
        std::memcpy(image.base + target, &value, sizeof value);
    }
    return image_error_code::none;
}

// The import descriptors' thunk walk for one DLL. The lookup table names each
// import; the address table (the first thunk) receives the bound addresses.
image_error_code walk_thunks(image_view image, const char* dll, std::uint32_t lookup, std::uint32_t address_table,
                       import_visitor visitor, void* context, bool* stopped) {
    // The two tables run in parallel, entry i of one belonging to slot i of the other. Nothing
    // gives their length, so the walk goes on until a zero entry, and the check on each round
    // stops a table that lacks one.
    for (std::uint64_t i = 0;; ++i) {
        const std::uint64_t entry_rva = lookup + i * 8;
        const std::uint64_t slot_rva = address_table + i * 8;
        if (!within(image.size, entry_rva, 8) || !within(image.size, slot_rva, 8)) return image_error_code::bad_directory;
        // The entry is read before the visitor runs. When both tables are the same one, the
        // visitor's write to the slot replaces the very entry that named the import.
        const std::uint64_t entry = load<std::uint64_t>(image.base, entry_rva);
        if (entry == 0) return image_error_code::none;
        const char* name = nullptr;
        std::uint16_t ordinal = 0;
        if (entry & IMPORT_BY_ORDINAL) {
            // The low 16 bits are the ordinal: 0x8000000000000007 imports ordinal 7, and name
            // stays null.
            ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
        } else {
            // Hint word, then the name.
            if (entry > 0xFFFFFFFFu || (name = image_string(image, static_cast<std::uint32_t>(entry) + 2)) == nullptr) {
                return image_error_code::bad_directory;
            }
        }
        // The visitor gets the slot's place inside the image and stores the bound address there
        // itself; this walk writes nothing to the image.
        auto* slot = reinterpret_cast<std::uint64_t*>(image.base + slot_rva);
        if (!visitor(context, dll, name, ordinal, slot)) {
            *stopped = true;
            return image_error_code::none;
        }
    }
}

// `index` counts from 0 in the address table and is not the ordinal. Both callers have checked
// that the 40-byte export directory lies in the image, which covers the fixed-offset loads here.
image_error_code export_at(image_view image, data_directory directory, std::uint32_t index, export_target* target) {
    const std::uint32_t count = load<std::uint32_t>(image.base, directory.rva + 20);
    const std::uint32_t functions = load<std::uint32_t>(image.base, directory.rva + 28);
    if (index >= count) return image_error_code::export_not_found;
    if (!within(image.size, functions + std::uint64_t{index} * 4, 4)) return image_error_code::bad_directory;
    const std::uint32_t rva = load<std::uint32_t>(image.base, functions + std::uint64_t{index} * 4);
    if (rva == 0) return image_error_code::export_not_found;  // a gap in the ordinal range
    // Checked before target is filled in, so an RVA handed back always lies inside the image.
    if (rva >= image.size) return image_error_code::bad_directory;
    target->rva = rva;
    target->forwarder = nullptr;
    // An address inside the export directory is the forwarder's "dll.Name".
    if (rva >= directory.rva && rva - directory.rva < directory.size) {
        target->forwarder = image_string(image, rva);
        if (target->forwarder == nullptr) return image_error_code::bad_directory;
    }
    return image_error_code::none;
}

}  // namespace

image_error_code read_headers(const std::uint8_t* file, std::size_t size, image_info* info) {
    *info = image_info{};
    // 0x3C + 4 = 64 bytes, enough for the signature and for the field that locates the PE header.
    if (!within(size, 0, DOS_LFANEW + 4)) return image_error_code::truncated;
    if (file[0] != 'M' || file[1] != 'Z') return image_error_code::not_mz;
    const std::uint32_t nt = load<std::uint32_t>(file, DOS_LFANEW);
    if (!within(size, nt, 4 + FILE_HEADER_BYTES)) return image_error_code::truncated;
    if (std::memcmp(file + nt, "PE\0\0", 4) != 0) return image_error_code::not_pe;
    const std::size_t header = nt + 4;
    info->machine = load<std::uint16_t>(file, header);
    if (info->machine != MACHINE_AMD64) return image_error_code::wrong_machine;
    info->section_count = load<std::uint16_t>(file, header + 2);
    const std::uint16_t optional_bytes = load<std::uint16_t>(file, header + 16);
    info->characteristics = load<std::uint16_t>(file, header + 18);
    // The section table follows the optional header at its declared size, not at a fixed distance.
    // With the PE signature at 0x80, the file header is at 0x84, the optional header at 0x98 and,
    // if that is 0xF0 bytes long, the section table at 0x188.
    const std::size_t optional = header + FILE_HEADER_BYTES;
    const image_error_code error = read_optional_header(file, size, optional, optional_bytes, info);
    if (error != image_error_code::none) return error;
    info->section_table = static_cast<std::uint32_t>(optional + optional_bytes);
    return check_layout(size, *info);
}

namespace {

// Section header `index` of the headers in `bytes` (the file's or the laid-out
// image's: they are the same), checked against the image but not the file.
image_error_code read_section_header(const std::uint8_t* bytes, std::size_t size, const image_info& info,
                               std::uint32_t index, image_section* section) {
    const std::size_t at = info.section_table + std::size_t{index} * SECTION_HEADER_BYTES;
    // An index past the last section is answered with truncated as well. `size` is the extent of
    // `bytes`: the whole file for read_section, the headers alone for find_section.
    if (index >= info.section_count || !within(size, at, SECTION_HEADER_BYTES)) return image_error_code::truncated;
    // A name of exactly 8 characters has no NUL in the header, so the ninth byte of the copy
    // supplies it.
    std::memcpy(section->name, bytes + at, 8);
    section->name[8] = 0;
    section->virtual_size = load<std::uint32_t>(bytes, at + 8);
    section->virtual_address = load<std::uint32_t>(bytes, at + 12);
    section->raw_size = load<std::uint32_t>(bytes, at + 16);
    section->raw_offset = load<std::uint32_t>(bytes, at + 20);
    section->characteristics = load<std::uint32_t>(bytes, at + 36);
    // Either size can be the larger: raw data is padded to the file alignment (0x1234 bytes stored
    // as 0x1400), and zero-filled data takes room in memory only. The larger one must fit, so that
    // neither copying nor zero-filling leaves the image.
    const std::uint32_t span = section->virtual_size > section->raw_size ? section->virtual_size : section->raw_size;
    // A section that began inside the headers would overwrite them when laid out, and find_section
    // still reads the section table there.
    if (section->virtual_address < info.size_of_headers ||
        !within(info.size_of_image, section->virtual_address, span)) {
        return image_error_code::bad_section;
    }
    return image_error_code::none;
}

}  // namespace

image_error_code read_section(const std::uint8_t* file, std::size_t size, const image_info& info, std::uint32_t index,
                        image_section* section) {
    const image_error_code error = read_section_header(file, size, info, index, section);
    if (error != image_error_code::none) return error;
    // A section without raw data may have any raw_offset, so it is tested only when there are
    // bytes to read.
    if (section->raw_size != 0 && !within(size, section->raw_offset, section->raw_size)) return image_error_code::truncated;
    return image_error_code::none;
}

// *section is used as working space, so after a failure it holds whichever header was read last.
// The first match wins, and a malformed header ahead of it ends the search with that header's
// error.
image_error_code find_section(image_view image, const image_info& info, const char* name, image_section* section) {
    const std::size_t headers = info.size_of_headers < image.size ? info.size_of_headers : image.size;
    for (std::uint32_t i = 0; i < info.section_count; ++i) {
        const image_error_code error = read_section_header(image.base, headers, info, i, section);
        if (error != image_error_code::none) return error;
        // Compares no more than the 8 bytes the field can hold, so a longer `name` would match on
        // its first 8 characters.
        if (std::strncmp(section->name, name, 8) == 0) return image_error_code::none;
    }
    return image_error_code::section_not_found;
}

// Changes the image in place and keeps no record of it: a second call would add delta again, and a
// failure partway leaves the earlier blocks relocated.
image_error_code apply_relocations(image_view image, data_directory directory, std::int64_t delta) {
    if (directory.size == 0) return image_error_code::none;
    if (!directory_in_image(image, directory, 8)) return image_error_code::relocation_out_of_range;
    std::uint32_t offset = 0;
    while (offset < directory.size) {
        if (directory.size - offset < 8) return image_error_code::relocation_out_of_range;
        const std::uint8_t* block = image.base + directory.rva + offset;
        const std::uint32_t page = load<std::uint32_t>(block, 0);
        const std::uint32_t bytes = load<std::uint32_t>(block, 4);
        // The minimum of 8 bytes guarantees that offset advances, the upper bound keeps the block
        // inside the directory and the subtraction above from wrapping, and an even size leaves
        // whole two-byte entries. A block of 12 bytes holds (12 - 8) / 2 = 2 entries.
        if (bytes < 8 || bytes > directory.size - offset || bytes % 2 != 0) return image_error_code::relocation_out_of_range;
        const image_error_code error = relocate_block(image, page, block + 8, (bytes - 8) / 2, delta);
        if (error != image_error_code::none) return error;
        offset += bytes;
    }
    return image_error_code::none;
}

image_error_code walk_imports(image_view image, data_directory directory, import_visitor visitor, void* context,
                        bool* stopped) {
    *stopped = false;
    if (directory.size == 0) return image_error_code::none;
    if (!directory_in_image(image, directory, IMPORT_DESCRIPTOR_BYTES)) return image_error_code::bad_directory;
    // The list ends at an empty descriptor and not at directory.size, so each descriptor is
    // checked against the whole image.
    for (std::uint64_t at = directory.rva;; at += IMPORT_DESCRIPTOR_BYTES) {
        if (!within(image.size, at, IMPORT_DESCRIPTOR_BYTES)) return image_error_code::bad_directory;
        const std::uint32_t lookup = load<std::uint32_t>(image.base, at);
        const std::uint32_t name_rva = load<std::uint32_t>(image.base, at + 12);
        const std::uint32_t address_table = load<std::uint32_t>(image.base, at + 16);
        if (name_rva == 0 && address_table == 0) return image_error_code::none;
        const char* dll = image_string(image, name_rva);
        if (dll == nullptr) return image_error_code::bad_directory;
        // Without a lookup table the address table names the imports itself.
        const image_error_code error =
            walk_thunks(image, dll, lookup != 0 ? lookup : address_table, address_table, visitor, context, stopped);
        // A stop by the visitor returns none; the caller has to look at *stopped to tell it from a
        // completed walk.
        if (error != image_error_code::none || *stopped) return error;
    }
}

// Three tables take part: the name found at position i selects entry i of the ordinal table, and
// that value is the index into the address table which export_at reads.
image_error_code find_export(image_view image, data_directory directory, const char* name, export_target* target) {
    if (!directory_in_image(image, directory, EXPORT_DIRECTORY_BYTES)) return image_error_code::export_not_found;
    const std::uint32_t count = load<std::uint32_t>(image.base, directory.rva + 24);
    const std::uint32_t names = load<std::uint32_t>(image.base, directory.rva + 32);
    const std::uint32_t ordinals = load<std::uint32_t>(image.base, directory.rva + 36);
    // Checking both tables whole, with the products in 64 bits, lets the search below index them
    // freely; the strings the names point to are checked one at a time.
    if (!within(image.size, names, std::uint64_t{count} * 4) ||
        !within(image.size, ordinals, std::uint64_t{count} * 2)) {
        return image_error_code::bad_directory;
    }
    // The name table is sorted (by byte value), so a binary search finds the name.
    std::uint32_t low = 0;
    std::uint32_t high = count;
    // The name, if present, lies in [low, high). An empty table skips the loop and ends as
    // export_not_found.
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const char* candidate = image_string(image, load<std::uint32_t>(image.base, names + middle * 4));
        if (candidate == nullptr) return image_error_code::bad_directory;
        // strcmp compares bytes as unsigned values, which is the order the table is sorted in; a
        // locale-aware comparison could steer the search the wrong way.
        const int order = std::strcmp(candidate, name);
        if (order == 0) {
            // The ordinal table stores indices with the ordinal base already taken off, so the
            // value goes to export_at unchanged.
            return export_at(image, directory, load<std::uint16_t>(image.base, ordinals + middle * 2), target);
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return image_error_code::export_not_found;
}

image_error_code find_export_ordinal(image_view image, data_directory directory, std::uint32_t ordinal,
                               export_target* target) {
    if (!directory_in_image(image, directory, EXPORT_DIRECTORY_BYTES)) return image_error_code::export_not_found;
    const std::uint32_t base = load<std::uint32_t>(image.base, directory.rva + 16);
    // Without this test the subtraction would wrap. With a base of 5, ordinal 7 becomes index 2,
    // and export_at rejects indices past the end of the table.
    if (ordinal < base) return image_error_code::export_not_found;
    return export_at(image, directory, ordinal - base, target);
}

const char* image_error_text(image_error_code error) {
    // There is no default case, so compilers that check switches over enumerations can report an
    // error code added without a text. The strings are literals, and callers need not free or copy
    // them.
    switch (error) {
    case image_error_code::none: return "no error";
    case image_error_code::truncated: return "the file ends inside its headers or a section";
    case image_error_code::not_mz: return "no MZ signature";
    case image_error_code::not_pe: return "no PE signature";
    case image_error_code::wrong_machine: return "not an x86-64 image";
    case image_error_code::not_pe32_plus: return "not a PE32+ optional header";
    case image_error_code::bad_layout: return "sizes or alignments that describe no image";
    case image_error_code::bad_section: return "a section outside the image";
    case image_error_code::relocation_out_of_range: return "a base relocation outside the image";
    case image_error_code::bad_relocation: return "a base relocation type other than 64-bit absolute";
    case image_error_code::bad_directory: return "a data directory or what it points to outside the image";
    case image_error_code::export_not_found: return "no such export";
    case image_error_code::section_not_found: return "no such section";
    }
    return "unknown error";
}

}  // namespace velmora::platform::pe
