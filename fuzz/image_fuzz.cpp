// Fuzzes the image reader with arbitrary bytes copied into a heap block of
// exactly their size: header validation with and without the entry-point test
// and, for a valid image, the image-layout copy. Every pointer a valid record
// holds (the section table, the resource directory, each data entry's data)
// must lie inside the image; AddressSanitizer catches any read outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <velmora/memory.h>

#include "module/module_internal.h"

namespace {

using velmora::module::mapped_image;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "image_fuzz: %s\n", what);
    std::abort();
}

bool inside(const mapped_image& image, const void* p, std::size_t length) {
    const auto* byte = static_cast<const BYTE*>(p);
    return byte >= image.base && byte <= image.base + image.size &&
           length <= static_cast<std::size_t>(image.base + image.size - byte);
}

using velmora::module::image_read16;
using velmora::module::image_read32;

// Walks the validated tree and checks each data entry's data against the image.
void check_tree(const mapped_image& image, std::uint32_t offset, int depth) {
    const BYTE* directory = image.resource_directory + offset;
    const std::uint32_t count = image_read16(directory + 12) + image_read16(directory + 14);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t target = image_read32(directory + 16 + 8 * i + 4);
        if (depth < 2) {
            check_tree(image, target & 0x7FFFFFFF, depth + 1);
            continue;
        }
        const BYTE* entry = image.resource_directory + target;
        const BYTE* data = velmora::module::translate_rva(image, image_read32(entry), image_read32(entry + 4));
        check(data != nullptr && inside(image, data, image_read32(entry + 4)), "a data entry's data outside the image");
    }
}

void check_record(const mapped_image& image) {
    check(inside(image, image.section_table, std::size_t{image.section_count} * 40), "section table outside");
    check(inside(image, image.resource_directory, image.resource_directory_size), "resource directory outside");
    check_tree(image, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    std::unique_ptr<BYTE[]> bytes(new BYTE[size]);
    std::memcpy(bytes.get(), data, size);
    for (bool no_entry_point : {false, true}) {
        mapped_image image{};
        image.base = bytes.get();
        image.size = static_cast<DWORD>(size);
        velmora::module::image_rule rule = velmora::module::image_rule::none;
        const bool valid = velmora::module::validate_image(&image, no_entry_point, &rule);
        check(valid == (rule == velmora::module::image_rule::none), "the rule disagrees with the result");
        if (!valid) continue;
        check_record(image);
        if (no_entry_point) continue;
        // The copy's attempt to unmap the heap block, which is no view, does nothing.
        if (velmora::module::make_image_copy(&image, &rule)) {
            check(image.image_layout == 1, "the copy is not in image layout");
            check_record(image);
            VirtualFree(image.base, 0, MEM_RELEASE);
        } else {
            check(image.base == bytes.get(), "a failed copy changed the record");
        }
    }
    return 0;
}
