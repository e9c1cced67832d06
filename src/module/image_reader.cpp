// Reading an image held in a mapped image record: header validation, RVA
// translation and the resource tree, every offset checked against the record's
// size before it is read.
#include <velmora/memory.h>

#include "module/module_internal.h"

namespace velmora::module {
namespace {

// Offsets in the published image format.
constexpr DWORD DOS_MAGIC = 0x5A4D;
constexpr DWORD DOS_HEADER_SIZE = 64;
constexpr DWORD NT_OFFSET_FIELD = 0x3C;
constexpr DWORD NT_SIGNATURE = 0x00004550;
constexpr DWORD FILE_HEADER_END = 24;  // signature (4) + file header (20)
constexpr DWORD SECTION_COUNT_FIELD = 6;    // from the signature
constexpr DWORD OPTIONAL_SIZE_FIELD = 20;
constexpr DWORD PE32_MAGIC = 0x10B;
constexpr DWORD PE32_PLUS_MAGIC = 0x20B;
constexpr DWORD ENTRY_POINT_FIELD = 16;
constexpr DWORD SIZE_OF_IMAGE_FIELD = 56;
constexpr DWORD SIZE_OF_HEADERS_FIELD = 60;
constexpr DWORD SECTION_HEADER_SIZE = 40;
constexpr DWORD MIN_DIRECTORIES = 3;
constexpr DWORD RESOURCE_DIRECTORY_INDEX = 2;
constexpr DWORD DIRECTORY_HEADER_SIZE = 16;
constexpr DWORD DIRECTORY_ENTRY_SIZE = 8;
constexpr DWORD DATA_ENTRY_SIZE = 16;
constexpr DWORD HIGH_BIT = 0x80000000;
constexpr DWORD MAX_DEPTH = 2;

struct optional_form {
    DWORD magic;
    DWORD minimum_size;
    DWORD directory_count_field;
    DWORD directories_field;
};
constexpr optional_form OPTIONAL_FORMS[] = {
    {PE32_MAGIC, 224, 92, 96},
    {PE32_PLUS_MAGIC, 240, 108, 112},
};


// A section header's fields.
struct section_header {
    DWORD virtual_size;
    DWORD virtual_address;
    DWORD raw_size;
    DWORD raw_offset;
};
section_header section_at(const mapped_image& image, DWORD index) {
    const BYTE* p = image.section_table + index * SECTION_HEADER_SIZE;
    return {image_read32(p + 8), image_read32(p + 12), image_read32(p + 16), image_read32(p + 20)};
}

// Where the optional header starts, from validated headers.
const BYTE* optional_header(const mapped_image& image) {
    return image.base + image_read32(image.base + NT_OFFSET_FIELD) + FILE_HEADER_END;
}

bool fail(image_rule* failed, image_rule rule) {
    if (failed != nullptr) *failed = rule;
    return false;
}

struct tree_walk {
    const mapped_image* image;
    DWORD budget;
};

bool valid_name(const tree_walk& walk, DWORD offset) {
    const DWORD size = walk.image->resource_directory_size;
    if (offset % 2 != 0 || offset > size || size - offset < 2) return false;
    const DWORD length = image_read16(walk.image->resource_directory + offset);
    return length * 2 <= size - offset - 2;
}

bool valid_data_entry(const tree_walk& walk, DWORD offset) {
    const DWORD size = walk.image->resource_directory_size;
    if (offset % 4 != 0 || offset > size || size - offset < DATA_ENTRY_SIZE) return false;
    const BYTE* entry = walk.image->resource_directory + offset;
    return walk.image->base != nullptr && translate_rva(*walk.image, image_read32(entry), image_read32(entry + 4)) != nullptr;
}

bool valid_directory(tree_walk* walk, DWORD offset, DWORD depth) {
    const mapped_image& image = *walk->image;
    const DWORD size = image.resource_directory_size;
    if (image.resource_directory == nullptr || offset % 4 != 0 || offset > size ||
        size - offset < DIRECTORY_HEADER_SIZE)
        return false;
    const BYTE* directory = image.resource_directory + offset;
    const DWORD named = image_read16(directory + 12);
    const DWORD count = named + image_read16(directory + 14);
    if (walk->budget < count) return false;
    walk->budget -= count;
    if (count * DIRECTORY_ENTRY_SIZE > size - offset - DIRECTORY_HEADER_SIZE) return false;
    if (depth == MAX_DEPTH && named != 0) return false;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* entry = directory + DIRECTORY_HEADER_SIZE + i * DIRECTORY_ENTRY_SIZE;
        const DWORD name = image_read32(entry);
        const DWORD target = image_read32(entry + 4);
        if (((name & HIGH_BIT) != 0) != (i < named)) return false;
        if (((target & HIGH_BIT) != 0) != (depth < MAX_DEPTH)) return false;
        if ((name & HIGH_BIT) != 0 && !valid_name(*walk, name & ~HIGH_BIT)) return false;
        if (depth < MAX_DEPTH) {
            if (!valid_directory(walk, target & ~HIGH_BIT, depth + 1)) return false;
        } else if (!valid_data_entry(*walk, target)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* image_rule_name(image_rule rule) {
    static constexpr const char* NAMES[] = {
        "none", "dos header", "nt header offset", "nt signature", "optional header size", "optional header",
        "entry point", "resource directory in the headers", "section table", "no resource directory",
        "resource directory translation", "resource tree", "copy: headers", "copy: sections", "copy: memory",
    };
    const auto index = static_cast<DWORD>(rule);
    return index < sizeof NAMES / sizeof NAMES[0] ? NAMES[index] : "unknown";
}

const BYTE* translate_rva(const mapped_image& image, DWORD rva, DWORD length) {
    for (DWORD i = 0; i < image.section_count; ++i) {
        const section_header section = section_at(image, i);
        const unsigned long long end = static_cast<unsigned long long>(section.virtual_address) + section.raw_size;
        if (rva < section.virtual_address || rva >= end) continue;
        if (end > 0xFFFFFFFFull || end - rva < length) return nullptr;
        const DWORD raw = image.image_layout != 0 ? section.virtual_address : section.raw_offset;
        if (raw > image.size || image.size - raw < section.raw_size) return nullptr;
        return image.base + raw + (rva - section.virtual_address);
    }
    return nullptr;
}

bool validate_image(mapped_image* image, bool no_entry_point, image_rule* failed) {
    const BYTE* base = image->base;
    const DWORD size = image->size;
    if (size < DOS_HEADER_SIZE || image_read16(base) != DOS_MAGIC) return fail(failed, image_rule::dos_header);
    const auto offset = static_cast<LONG>(image_read32(base + NT_OFFSET_FIELD));
    if (offset < static_cast<LONG>(DOS_HEADER_SIZE) || offset % 4 != 0 || static_cast<DWORD>(offset) > size ||
        size - static_cast<DWORD>(offset) < FILE_HEADER_END)
        return fail(failed, image_rule::nt_header_offset);
    const BYTE* nt = base + offset;
    if (image_read32(nt) != NT_SIGNATURE) return fail(failed, image_rule::nt_signature);
    const DWORD optional_size = image_read16(nt + OPTIONAL_SIZE_FIELD);
    if (optional_size < 2 || optional_size > size - (offset + FILE_HEADER_END))
        return fail(failed, image_rule::optional_header_size);
    const BYTE* optional = nt + FILE_HEADER_END;
    const DWORD magic = image_read16(optional);
    const optional_form* form = nullptr;
    for (const optional_form& candidate : OPTIONAL_FORMS)
        if (candidate.magic == magic) form = &candidate;
    if (form == nullptr || optional_size < form->minimum_size ||
        image_read32(optional + form->directory_count_field) < MIN_DIRECTORIES)
        return fail(failed, image_rule::optional_header);
    if (no_entry_point && image_read32(optional + ENTRY_POINT_FIELD) != 0) return fail(failed, image_rule::entry_point);
    const BYTE* resource_entry = optional + form->directories_field + RESOURCE_DIRECTORY_INDEX * 8;
    const DWORD resource_rva = image_read32(resource_entry);
    const DWORD resource_size = image_read32(resource_entry + 4);
    if (resource_rva < image_read32(optional + SIZE_OF_HEADERS_FIELD)) return fail(failed, image_rule::resource_in_headers);
    const DWORD section_count = image_read16(nt + SECTION_COUNT_FIELD);
    const unsigned long long table = static_cast<unsigned long long>(offset) + FILE_HEADER_END + optional_size;
    if (section_count == 0 || table + section_count * SECTION_HEADER_SIZE > size)
        return fail(failed, image_rule::section_table);
    if (resource_rva == 0) return fail(failed, image_rule::no_resource_directory);
    image->section_table = base + table;
    image->section_count = section_count;
    image->resource_directory = translate_rva(*image, resource_rva, resource_size);
    image->resource_directory_size = resource_size;
    if (image->resource_directory == nullptr) return fail(failed, image_rule::resource_translation);
    tree_walk walk{image, resource_size / DIRECTORY_ENTRY_SIZE};
    if (!valid_directory(&walk, 0, 0)) return fail(failed, image_rule::resource_tree);
    if (failed != nullptr) *failed = image_rule::none;
    return true;
}

bool make_image_copy(mapped_image* image, image_rule* failed) {
    const BYTE* optional = optional_header(*image);
    const DWORD image_size = image_read32(optional + SIZE_OF_IMAGE_FIELD);
    const DWORD headers_size = image_read32(optional + SIZE_OF_HEADERS_FIELD);
    const auto table_end = static_cast<unsigned long long>(image->section_table - image->base) +
                           static_cast<unsigned long long>(image->section_count) * SECTION_HEADER_SIZE;
    if (headers_size < table_end || image_size < headers_size || image->size < headers_size)
        return fail(failed, image_rule::copy_headers);
    unsigned long long previous_end = headers_size;
    for (DWORD i = 0; i < image->section_count; ++i) {
        const section_header section = section_at(*image, i);
        if (section.virtual_address < previous_end || section.virtual_address > image_size ||
            section.raw_size > image_size - section.virtual_address ||
            section.virtual_size > image_size - section.virtual_address ||
            (section.raw_size != 0 &&
             static_cast<unsigned long long>(section.raw_offset) + section.raw_size > image->size))
            return fail(failed, image_rule::copy_sections);
        previous_end = static_cast<unsigned long long>(section.virtual_address) +
                       (section.virtual_size > section.raw_size ? section.virtual_size : section.raw_size);
    }
    auto* copy = static_cast<BYTE*>(VirtualAlloc(nullptr, image_size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (copy == nullptr) return fail(failed, image_rule::copy_memory);
    __builtin_memcpy(copy, image->base, headers_size);
    for (DWORD i = 0; i < image->section_count; ++i) {
        const section_header section = section_at(*image, i);
        if (section.raw_size != 0)
            __builtin_memcpy(copy + section.virtual_address, image->base + section.raw_offset, section.raw_size);
    }
    DWORD old_protect = 0;
    mapped_image fresh{};
    fresh.base = copy;
    fresh.size = image_size;
    fresh.image_layout = 1;
    image_rule copy_failure = image_rule::copy_memory;
    const bool protected_copy = VirtualProtect(copy, image_size, PAGE_READONLY, &old_protect) != FALSE;
    if (!protected_copy || !validate_image(&fresh, false, &copy_failure)) {
        VirtualFree(copy, 0, MEM_RELEASE);
        return fail(failed, copy_failure);
    }
    UnmapViewOfFile(image->base);
    image->base = fresh.base;
    image->size = fresh.size;
    image->section_table = fresh.section_table;
    image->section_count = fresh.section_count;
    image->resource_directory = fresh.resource_directory;
    image->resource_directory_size = fresh.resource_directory_size;
    image->image_layout = 1;
    if (failed != nullptr) *failed = image_rule::none;
    return true;
}

}  // namespace velmora::module
