// `velmora pe`: loads a file as a data file, as LoadLibraryExW does for the
// resource functions, and shows what the image reader found: the section table
// and the resource tree's types, names, languages and sizes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <velmora/memory.h>
#include <velmora/module.h>

#include "base/errors.h"
#include "frame/frame.h"
#include "module/module_internal.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;
namespace module = velmora::module;

// The caller picks the stream: --help prints to standard output, a wrong operand count to standard
// error, so an error's usage text never mixes with piped output.
void pe_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora pe [--image] FILE\n\n"
                 "Loads the DOS path FILE as a data file (LoadLibraryExW with flag 0x2, or 0x20\n"
                 "with --image for an image-layout copy) and prints its section table and a\n"
                 "summary of its resource tree. A file the loader refuses as no valid image\n"
                 "(error 193) is shown with the validation rule that failed. Exits with 1 when\n"
                 "the load fails.\n"
                 "  -i, --image  copy the image into image layout\n");
}

using velmora::module::image_read16;
using velmora::module::image_read32;

// The rule the file breaks, read again from its bytes through the host's path.
module::image_rule broken_rule(const std::u16string& path, bool image) {
    // The loader reports only an error code, so the bytes are read a second time here and put
    // through the same checks to learn which rule failed. An unreadable file yields an empty
    // vector and so a record of size 0.
    std::ifstream in(host_path_of(path), std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record only borrows the vector's memory, so it must not outlive bytes. A successful
    // make_image_copy points base at a separate allocation instead, which is why that case alone
    // is followed by VirtualFree.
    module::mapped_image record{};
    record.base = bytes.data();
    record.size = static_cast<DWORD>(bytes.size());
    module::image_rule rule = module::image_rule::none;
    // The image-layout copy is tried only when the file itself passes and --image was given,
    // because the copy can fail by rules of its own. A file that passes everything returns none.
    if (!module::validate_image(&record, false, &rule) || !image) return rule;
    // The copy's attempt to unmap the bytes, which are no view, does nothing.
    if (module::make_image_copy(&record, &rule)) VirtualFree(record.base, 0, MEM_RELEASE);
    return rule;
}

// The image behind a data-file handle, read again as a record of its own: the
// tool's copy of the library's data-file list is not the one the export fills.
bool record_of(HMODULE handle, module::mapped_image* out) {
    // The handle carries a tag in its low bits. Tag 0 means an ordinary loaded module, which has
    // no data-file record. For the other tags, clearing the mask gives back the base address of
    // the bytes.
    const auto tag = reinterpret_cast<ULONG_PTR>(handle) & module::HANDLE_TAG_MASK;
    if (tag == 0) return false;
    out->base = reinterpret_cast<BYTE*>(reinterpret_cast<ULONG_PTR>(handle) & ~module::HANDLE_TAG_MASK);
    MEMORY_BASIC_INFORMATION region{};
    // The handle does not carry the file's length, so the size comes from the memory region that
    // starts at base. validate_image then fills the section and resource fields which the print
    // functions read; without that call they would stay zero.
    if (VirtualQuery(out->base, &region, sizeof region) == 0) return false;
    out->size = static_cast<DWORD>(region.RegionSize);
    out->image_layout = tag == module::TAG_IMAGE_COPY ? 1 : 0;
    return module::validate_image(out, false);
}

// A set high bit means the other 31 bits are an offset from the start of the resource directory to
// a counted string; otherwise the value is a numeric id. So 16 prints as 16, while 0x80000120
// prints the quoted string at offset 0x120.
std::string entry_name(const module::mapped_image& image, std::uint32_t name) {
    if ((name & 0x80000000u) == 0) return std::to_string(name);
    const BYTE* text = image.resource_directory + (name & 0x7FFFFFFF);
    // The 16-bit count at the start is in UTF-16 units, not bytes, and no terminator follows the
    // text. Hence the size is doubled for the copy and passed on to to_utf8.
    std::u16string wide(image_read16(text), u'\0');
    std::memcpy(wide.data(), text + 2, wide.size() * 2);
    return "\"" + to_utf8(wide.data(), wide.size()) + "\"";
}

void print_sections(const module::mapped_image& image) {
    std::printf("sections:\n  %-8s  %8s  %8s  %8s  %8s  %8s\n", "name", "rva", "vsize", "raw", "rawsize", "flags");
    for (DWORD i = 0; i < image.section_count; ++i) {
        // A section header takes 40 bytes. The fields are read by offset: virtual size at 8,
        // address at 12, raw size at 16, raw pointer at 20, flags at 36. The printed columns put
        // the address before the size, so the reads are not in offset order.
        const BYTE* s = image.section_table + 40 * i;
        // A name of exactly 8 characters has no terminator in the header; the ninth, zeroed byte
        // supplies it for printf.
        char name[9] = {};
        std::memcpy(name, s, 8);
        std::printf("  %-8s  %08x  %08x  %08x  %08x  %08x\n", name, image_read32(s + 12), image_read32(s + 8), image_read32(s + 20),
                    image_read32(s + 16), image_read32(s + 36));
    }
}

// Directory entries: 16-byte header (named count at 12, id count at 14), then 8-byte entries.
void print_resources(const module::mapped_image& image) {
    std::printf("resources:\n");
    const BYTE* root = image.resource_directory;
    const std::uint32_t types = image_read16(root + 12) + image_read16(root + 14);
    for (std::uint32_t t = 0; t < types; ++t) {
        const BYTE* type_entry = root + 16 + 8 * t;
        std::printf("  type %s\n", entry_name(image, image_read32(type_entry)).c_str());
        // The high bit of an entry's second field marks a subdirectory and is masked off. The rest
        // counts from the start of the whole resource directory, not from the table that holds the
        // entry.
        const BYTE* names = image.resource_directory + (image_read32(type_entry + 4) & 0x7FFFFFFF);
        const std::uint32_t name_count = image_read16(names + 12) + image_read16(names + 14);
        for (std::uint32_t n = 0; n < name_count; ++n) {
            const BYTE* name_entry = names + 16 + 8 * n;
            std::printf("    %s:", entry_name(image, image_read32(name_entry)).c_str());
            const BYTE* languages = image.resource_directory + (image_read32(name_entry + 4) & 0x7FFFFFFF);
            const std::uint32_t language_count = image_read16(languages + 14);
            for (std::uint32_t l = 0; l < language_count; ++l) {
                const BYTE* language_entry = languages + 16 + 8 * l;
                // The third level is the last one: its entry leads to a data entry, not to another
                // directory, so no bit is masked. The size in bytes is at offset 4 of that data
                // entry.
                const BYTE* data = image.resource_directory + image_read32(language_entry + 4);
                std::printf(" %04x %u bytes%s", image_read32(language_entry), image_read32(data + 4),
                            l + 1 < language_count ? "," : "");
            }
            std::printf("\n");
        }
    }
}

// Exit codes: 0 for success or help, 1 when the load fails, 2 for a bad command line.
int run_pe(int argc, char** argv) {
    bool image = false;
    std::vector<const char*> names;
    switch (parse_options(argc, argv, {{"-i", "--image", &image}}, names)) {
    case Parsed::help: pe_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (names.size() != 1) {
        pe_usage(stderr);
        return 2;
    }
    const std::u16string path = to_wide(names[0]);
    HMODULE handle = LoadLibraryExW(path.c_str(), nullptr, image ? LOAD_LIBRARY_AS_IMAGE_RESOURCE : LOAD_LIBRARY_AS_DATAFILE);
    if (handle == nullptr) {
        // The error is saved before anything is printed, because later calls may replace it and it
        // is tested again below.
        const DWORD error = GetLastError();
        std::fprintf(stderr, "velmora pe: cannot load %s: %s\n", names[0], error_text(error).c_str());
        if (error == ERROR_BAD_EXE_FORMAT)
            std::fprintf(stderr, "velmora pe: rule broken: %s\n", module::image_rule_name(broken_rule(path, image)));
        return 1;
    }
    module::mapped_image record{};
    // A handle without a readable data-file record is reported as a plain module, and that still
    // counts as success.
    if (!record_of(handle, &record)) {
        std::printf("%s: loaded as a module at %p\n", names[0], static_cast<void*>(handle));
        FreeLibrary(handle);
        return 0;
    }
    std::printf("%s: %s at %p\n", names[0], record.image_layout != 0 ? "image layout" : "file layout",
                static_cast<void*>(record.base));
    // The record points into the loaded file, so both print calls must come before FreeLibrary.
    print_sections(record);
    print_resources(record);
    FreeLibrary(handle);
    return 0;
}

}  // namespace

VELMORA_COMMAND("pe", "load a file as a data-file image and show its sections and resources", run_pe);
