// The image reader on images from the PE writer: what a valid image records,
// one table of images each broken at one field and the rule it must fail at,
// and the image-layout copy with the images it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <velmora/memory.h>

#include "module/module_internal.h"
#include "pe_writer.h"
#include "support/support.h"

namespace velmora::test {
namespace {

using module::image_rule;
namespace pw = pe_writer;

// Feeds images held in byte vectors to the validator, the RVA translation and the image-layout
// copy. Valid samples in both PE32 and PE32+ show what a record must hold; the tables of broken
// images then change a fresh sample in one respect and name the rule that must refuse it. Records
// only point into the vector, so an image has to stay alive and unresized while its record is in
// use. The copy tests validate first, because the copy starts from a validated record.
module::mapped_image record_of(pw::image& image) {
    module::mapped_image record{};
    record.base = image.bytes.data();
    record.size = static_cast<DWORD>(image.bytes.size());
    return record;
}

// Validates through a fresh record, so nothing carries over between two calls on the same image.
// The check inside ties the two results together: a refusal that names no rule, or a success that
// names one, fails the test.
image_rule rule_of(pw::image& image, bool no_entry_point = false) {
    module::mapped_image record = record_of(image);
    image_rule failed = image_rule::none;
    const bool valid = module::validate_image(&record, no_entry_point, &failed);
    EXPECT_EQ(valid, failed == image_rule::none);
    return failed;
}

// Offsets in the sample image's resource tree (see pe_writer::resource_tree):
// the root (two named-first entries: "CUSTOM", then type 10), then the type directories.
constexpr std::size_t ROOT_FIRST_ENTRY = 16;
// In a directory entry's first field this bit marks a name string rather than an id; in the second
// it marks a subdirectory rather than a data entry. The remaining bits are an offset from the
// start of the resource directory.
constexpr std::uint32_t HIGH = 0x80000000u;

// Reads the second field of an entry: a directory has a 16-byte header followed by 8-byte entries,
// so entry 1 of the root has its target at 16 + 8 + 4 = 28. Clearing the high bit makes the result
// usable as an offset for subdirectories and data entries alike.
std::uint32_t entry_target(const pw::image& image, std::size_t directory, std::uint32_t index) {
    return image.get<std::uint32_t>(image.resource_raw + directory + 16 + 8 * index + 4) & ~HIGH;
}
// The first language directory and its first data entry, following the first entries down.
std::size_t language_directory(const pw::image& image) {
    // Two steps down: the root's first entry gives a type directory, and that directory's first
    // entry gives the language directory.
    return entry_target(image, entry_target(image, 0, 0), 0);
}
std::size_t first_data_entry(const pw::image& image) { return entry_target(image, language_directory(image), 0); }

TEST(ImageReader, RecordsTheTablesOfValidImages) {
    for (bool pe32_plus : {true, false}) {
        SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
        pw::description d = pw::sample();
        d.pe32_plus = pe32_plus;
        pw::image image = pw::write(d);
        module::mapped_image record = record_of(image);
        // Starts at a real rule so that the check below proves success resets it to none.
        image_rule failed = image_rule::resource_tree;
        ASSERT_TRUE(module::validate_image(&record, true, &failed));
        EXPECT_EQ(failed, image_rule::none);
        EXPECT_EQ(record.section_table, image.bytes.data() + image.section_table);
        EXPECT_EQ(record.section_count, image.section_count);
        EXPECT_EQ(record.resource_directory, image.bytes.data() + image.resource_raw);
        EXPECT_EQ(record.resource_directory_size, image.resource_size);
        // A data entry translates to its bytes in the file.
        const std::size_t entry = image.resource_raw + first_data_entry(image);
        // A data entry begins with the RVA of its bytes, followed by their length.
        const BYTE* data = module::translate_rva(record, image.get<std::uint32_t>(entry), image.get<std::uint32_t>(entry + 4));
        ASSERT_NE(data, nullptr);
        // The expected file offset is worked out without translate_rva: the distance from the
        // start of the resource section is the same in the file as in memory.
        EXPECT_EQ(data - image.bytes.data(), image.resource_raw + (image.get<std::uint32_t>(entry) - image.resource_rva));
    }
}

TEST(ImageReader, TranslatesOnlyWithinTheFirstContainingSection) {
    pw::image image = pw::write(pw::sample());
    module::mapped_image record = record_of(image);
    ASSERT_TRUE(module::validate_image(&record, false));
    // SizeOfRawData of .rsrc, the second section. The rows use it as the exact limit: a range of
    // this length from the section's start is found, and one byte more is not.
    const std::uint32_t raw = image.get<std::uint32_t>(image.section_header(1) + 16);
    // Ranges with no bytes in a section's raw data have no translation. That covers the headers,
    // addresses beyond the sections, and the part of .text at 0x1300 that exists in memory but not
    // in the file.
    struct row {
        const char* name;
        std::uint32_t rva;
        std::uint32_t length;
        bool found;
    } rows[] = {
        {"start of .rsrc", image.resource_rva, 1, true},
        {"the whole raw data", image.resource_rva, raw, true},
        {"one byte past the raw data", image.resource_rva, raw + 1, false},
        {"in the headers", 0x10, 1, false},
        {"past every section", 0x100000, 1, false},
        {"virtual-only tail of .text", 0x1000 + 0x300, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(module::translate_rva(record, r.rva, r.length) != nullptr, r.found);
    }
}

// One row of a refusal table: the change to make to a fresh sample and the rule that must then
// fail. The no_entry_point flag is handed to the validator, since an entry point is refused only
// on request.
struct broken_image {
    const char* name;
    image_rule rule;
    std::function<void(pw::image&)> breaks;
    bool no_entry_point = false;
};

// Naming the rule matters as much as the refusal: a row whose change trips an earlier check fails
// here, so the rows also pin the order in which the validator looks at the fields.
TEST(ImageReader, RefusesEachBrokenFieldAtItsRule) {
    const broken_image rows[] = {
        {"63 bytes", image_rule::dos_header, [](pw::image& i) { i.bytes.resize(63); }},
        {"no MZ", image_rule::dos_header, [](pw::image& i) { i.put<std::uint16_t>(0, 0x4D5A); }},
        {"NT offset inside the DOS header", image_rule::nt_header_offset,
         [](pw::image& i) { i.put<std::uint32_t>(0x3C, 0x3C); }},
        {"NT offset unaligned", image_rule::nt_header_offset, [](pw::image& i) { i.put<std::uint32_t>(0x3C, 0x42); }},
        {"NT offset negative", image_rule::nt_header_offset,
         [](pw::image& i) { i.put<std::uint32_t>(0x3C, 0x80000000u); }},
        {"NT offset 20 bytes before the end", image_rule::nt_header_offset,
         [](pw::image& i) { i.put<std::uint32_t>(0x3C, static_cast<std::uint32_t>(i.bytes.size() - 20) & ~3u); }},
        {"signature PE\\0\\1", image_rule::nt_signature, [](pw::image& i) { i.put<std::uint32_t>(i.nt, 0x01004550); }},
        {"optional header of 1 byte", image_rule::optional_header_size,
         [](pw::image& i) { i.put<std::uint16_t>(i.file_header + 16, 1); }},
        {"optional header past the end", image_rule::optional_header_size,
         [](pw::image& i) { i.put<std::uint16_t>(i.file_header + 16, 0xFFFF); }},
        {"magic 0x107", image_rule::optional_header, [](pw::image& i) { i.put<std::uint16_t>(i.optional, 0x107); }},
        {"PE32+ header of 239 bytes", image_rule::optional_header,
         [](pw::image& i) { i.put<std::uint16_t>(i.file_header + 16, 239); }},
        {"magic 0x10B with a header of 223 bytes", image_rule::optional_header,
         [](pw::image& i) {
             // Both fields change because the minimum size depends on the magic: PE32 needs 96 +
             // 16 * 8 = 224 bytes and PE32+ needs 112 + 128 = 240, so 223 and 239 are each one
             // byte short.
             i.put<std::uint16_t>(i.optional, 0x10B);
             i.put<std::uint16_t>(i.file_header + 16, 223);
         }},
        {"two data directories", image_rule::optional_header,
         [](pw::image& i) { i.put<std::uint32_t>(i.optional + 108, 2); }},
        {"an entry point", image_rule::entry_point, [](pw::image& i) { i.put<std::uint32_t>(i.optional + 16, 0x1000); },
         true},
        {"resource RVA inside the headers", image_rule::resource_in_headers,
         [](pw::image& i) { i.put<std::uint32_t>(i.directories + 16, 0x100); }},
        {"no resource directory", image_rule::resource_in_headers,
         [](pw::image& i) { i.put<std::uint32_t>(i.directories + 16, 0); }},
        {"no sections", image_rule::section_table, [](pw::image& i) { i.put<std::uint16_t>(i.file_header + 2, 0); }},
        {"section table past the end", image_rule::section_table,
         [](pw::image& i) { i.put<std::uint16_t>(i.file_header + 2, 0xFFFF); }},
        {"resource RVA 0 with SizeOfHeaders 0", image_rule::no_resource_directory,
         [](pw::image& i) {
             // An RVA of 0 normally counts as inside the headers and fails at that earlier rule.
             // Setting SizeOfHeaders to 0 as well lets it get past, so that the check for an
             // absent directory is reached.
             i.put<std::uint32_t>(i.directories + 16, 0);
             i.put<std::uint32_t>(i.optional + 60, 0);
         }},
        {"resource RVA in no section", image_rule::resource_translation,
         [](pw::image& i) { i.put<std::uint32_t>(i.directories + 16, 0x100000); }},
        {"resource size past its section", image_rule::resource_translation,
         [](pw::image& i) { i.put<std::uint32_t>(i.directories + 20, 0x10000); }},
        {"section raw data past the file", image_rule::resource_translation,
         [](pw::image& i) { i.put<std::uint32_t>(i.section_header(1) + 20, 0x100000); }},
        {"section end overflowing 32 bits", image_rule::resource_translation,
         [](pw::image& i) {
             // From the section's RVA of 0x1000 this raw size ends at 0x100000800, which would
             // wrap to 0x800 in 32 bits. The resources lie in the other section, yet the image
             // must be refused.
             i.put<std::uint32_t>(i.section_header(0) + 16, 0xFFFFF800u);
         }},
        {"resource size below the root", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.directories + 20, 15); }},
        {"root entries past the directory", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint16_t>(i.resource_raw + 14, 0x7FFF); }},
        {"named entry without its high bit", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + ROOT_FIRST_ENTRY, 0x10); }},
        {"id entry with the high bit", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + ROOT_FIRST_ENTRY + 8, HIGH | 10); }},
        {"directory entry without the high bit", image_rule::resource_tree,
         [](pw::image& i) {
             // The target field of the root's first entry. Without its high bit it claims to be a
             // data entry at a level where a subdirectory is required.
             const std::size_t at = i.resource_raw + ROOT_FIRST_ENTRY + 4;
             i.put<std::uint32_t>(at, i.get<std::uint32_t>(at) & ~HIGH);
         }},
        {"subdirectory unaligned", image_rule::resource_tree,
         [](pw::image& i) {
             // Moves the target by 2, which breaks the four-byte alignment of directories while
             // the high bit stays set.
             const std::size_t at = i.resource_raw + ROOT_FIRST_ENTRY + 4;
             i.put<std::uint32_t>(at, i.get<std::uint32_t>(at) + 2);
         }},
        {"subdirectory loops back to the root", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + ROOT_FIRST_ENTRY + 4, HIGH); }},
        {"name string at an odd offset", image_rule::resource_tree,
         [](pw::image& i) {
             // Name strings are made of 16-bit units, so moving the offset by one byte is enough
             // to break their alignment.
             const std::size_t at = i.resource_raw + ROOT_FIRST_ENTRY;
             i.put<std::uint32_t>(at, i.get<std::uint32_t>(at) + 1);
         }},
        {"name string longer than the directory", image_rule::resource_tree,
         [](pw::image& i) {
             // A name string starts with its length in 16-bit units; 0x7FFF units take 65534
             // bytes, far more than the directory holds.
             const std::uint32_t at = i.get<std::uint32_t>(i.resource_raw + ROOT_FIRST_ENTRY) & ~HIGH;
             i.put<std::uint16_t>(i.resource_raw + at, 0x7FFF);
         }},
        {"named entry at the language level", image_rule::resource_tree,
         [](pw::image& i) {
             // Turns the single id entry into a named one by swapping the counts at offsets 12 and
             // 14. The entry borrows the root's valid name string, so the string itself is in
             // order and what remains wrong is a name at the language level.
             const std::size_t at = i.resource_raw + language_directory(i);
             i.put<std::uint16_t>(at + 12, 1);
             i.put<std::uint16_t>(at + 14, 0);
             i.put<std::uint32_t>(at + 16, HIGH | (i.get<std::uint32_t>(i.resource_raw + ROOT_FIRST_ENTRY) & ~HIGH));
         }},
        {"data entry with the high bit", image_rule::resource_tree,
         [](pw::image& i) {
             // Offset 20 is the 16-byte header plus 4, the target field of the first language
             // entry. The high bit would make it a fourth level of directories.
             const std::size_t at = i.resource_raw + language_directory(i) + 20;
             i.put<std::uint32_t>(at, i.get<std::uint32_t>(at) | HIGH);
         }},
        {"data entry unaligned", image_rule::resource_tree,
         [](pw::image& i) {
             const std::size_t at = i.resource_raw + language_directory(i) + 20;
             i.put<std::uint32_t>(at, i.get<std::uint32_t>(at) + 2);
         }},
        {"data entry past the directory", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + language_directory(i) + 20, i.resource_size - 8); }},
        {"data outside every section", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + first_data_entry(i), 0x100000); }},
        {"data longer than its section", image_rule::resource_tree,
         [](pw::image& i) { i.put<std::uint32_t>(i.resource_raw + first_data_entry(i) + 4, 0x10000); }},
    };
    for (const broken_image& r : rows) {
        SCOPED_TRACE(r.name);
        pw::image image = pw::write(pw::sample());
        // The untouched sample must pass under the same flag first; otherwise a refusal after the
        // change would prove nothing about the changed field.
        ASSERT_EQ(rule_of(image, r.no_entry_point), image_rule::none);
        r.breaks(image);
        // Rules are compared by name so that a failure prints the two names instead of enum
        // numbers.
        EXPECT_STREQ(module::image_rule_name(rule_of(image, r.no_entry_point)), module::image_rule_name(r.rule));
    }
}

// A tree whose levels all point at one shared directory each: `fan` entries at
// every level make fan + fan * (fan + fan * fan) entries to visit in few bytes,
// against a budget of a directory size / 8.
void write_shared_tree(pw::image& image, std::uint32_t fan) {
    // Three directories lie back to back, then one 16-byte data entry, then 8 bytes of data. With
    // a fan of 2 a directory takes 32 bytes, the data entry sits at 96, the data at 112 and the
    // tree ends at 120.
    const std::uint32_t directory = 16 + 8 * fan;
    const std::uint32_t data_entry = 3 * directory;
    const std::uint32_t data = data_entry + 16;
    const std::size_t at = image.resource_raw;
    // Clears the sample's own tree first; the count of named entries and the unused data entry
    // fields are left at this zero.
    std::fill(image.bytes.begin() + static_cast<long>(at), image.bytes.begin() + static_cast<long>(at + data + 8), 0);
    for (std::uint32_t level = 0; level < 3; ++level) {
        const std::size_t d = at + level * directory;
        image.put<std::uint16_t>(d + 14, static_cast<std::uint16_t>(fan));
        for (std::uint32_t i = 0; i < fan; ++i) {
            // Ids run upwards from 1 without the high bit, so they form a sorted list of id
            // entries.
            image.put<std::uint32_t>(d + 16 + 8 * i, i + 1);
            // Entries of the first two levels share the next directory, and those of the last
            // share the data entry. With a fan of 2 the targets are 32, 64 and 96, the first two
            // with the high bit set.
            image.put<std::uint32_t>(d + 20 + 8 * i, level < 2 ? (HIGH | ((level + 1) * directory)) : data_entry);
        }
    }
    image.put<std::uint32_t>(at + data_entry, image.resource_rva + data);
    image.put<std::uint32_t>(at + data_entry + 4, 8);
    // The directory size has to match the new tree because the budget comes from it: 120 / 8 = 15
    // for a fan of 2 and 144 / 8 = 18 for a fan of 3.
    image.put<std::uint32_t>(image.directories + 20, data + 8);
}

// Shared directories are charged again on each visit: a fan of 2 costs 2 + 2 * (2 + 4) = 14, a fan
// of 3 costs 3 + 3 * (3 + 9) = 39. A single directory of 3 entries is well within 18, so a budget
// started anew for each directory would let the second row through.
TEST(ImageReader, SharesOneBudgetAcrossTheTree) {
    struct row {
        const char* name;
        std::uint32_t fan;
        image_rule rule;
    } rows[] = {
        {"14 entries visited, budget 15", 2, image_rule::none},
        {"39 entries visited, budget 18", 3, image_rule::resource_tree},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pw::image image = pw::write(pw::sample());
        write_shared_tree(image, r.fan);
        EXPECT_STREQ(module::image_rule_name(rule_of(image)), module::image_rule_name(r.rule));
    }
}

TEST(ImageReader, CopiesIntoImageLayout) {
    for (bool pe32_plus : {true, false}) {
        SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
        pw::description d = pw::sample();
        d.pe32_plus = pe32_plus;
        pw::image image = pw::write(d);
        // The copy's attempt to unmap the "view" (a vector here, no view) does nothing.
        module::mapped_image record = record_of(image);
        ASSERT_TRUE(module::validate_image(&record, false));
        // make_image_copy rewrites the record it is given, so it works on a duplicate here.
        module::mapped_image copy = record;
        image_rule failed = image_rule::resource_tree;
        ASSERT_TRUE(module::make_image_copy(&copy, &failed));
        EXPECT_EQ(failed, image_rule::none);
        EXPECT_EQ(copy.image_layout, 1u);
        // SizeOfImage is at offset 56 of the optional header in both formats, so one check serves
        // both passes.
        EXPECT_EQ(copy.size, image.get<std::uint32_t>(image.optional + 56));
        // In image layout the tree is found at its RVA, no longer at its file offset; the bytes
        // must nevertheless equal those in the file.
        EXPECT_EQ(copy.resource_directory, copy.base + image.resource_rva);
        EXPECT_EQ(std::memcmp(copy.resource_directory, image.bytes.data() + image.resource_raw, image.resource_size), 0);
        EXPECT_EQ(std::memcmp(copy.base, image.bytes.data(), 0x100), 0);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(copy.base, &info, sizeof info), 0u);
        EXPECT_EQ(info.Protect, PAGE_READONLY);
        // The copy is a separate allocation that the successful call leaves to its caller, so the
        // test releases it.
        EXPECT_TRUE(VirtualFree(copy.base, 0, MEM_RELEASE));
    }
}

TEST(ImageReader, RefusesCopiesOfImagesThatCannotBeLaidOut) {
    // The changes are ones the validator accepts but a layout cannot honour. For instance, a
    // virtual size of 0x1800 takes .text from 0x1000 to 0x2800, into the section after it.
    const broken_image rows[] = {
        {"SizeOfHeaders below the section table", image_rule::copy_headers,
         [](pw::image& i) { i.put<std::uint32_t>(i.optional + 60, static_cast<std::uint32_t>(i.section_table)); }},
        {"SizeOfImage below SizeOfHeaders", image_rule::copy_headers,
         [](pw::image& i) { i.put<std::uint32_t>(i.optional + 56, 0x100); }},
        {"overlapping sections", image_rule::copy_sections,
         [](pw::image& i) { i.put<std::uint32_t>(i.section_header(0) + 8, 0x1800); }},
        {"section inside the headers", image_rule::copy_sections,
         [](pw::image& i) { i.put<std::uint32_t>(i.section_header(0) + 12, 0x100); }},
        {"raw data past the file", image_rule::copy_sections,
         [](pw::image& i) { i.put<std::uint32_t>(i.section_header(0) + 20, static_cast<std::uint32_t>(i.bytes.size())); }},
        {"section past SizeOfImage", image_rule::copy_sections,
         [](pw::image& i) { i.put<std::uint32_t>(i.optional + 56, 0x2000); }},
    };
    for (const broken_image& r : rows) {
        SCOPED_TRACE(r.name);
        pw::image image = pw::write(pw::sample());
        r.breaks(image);
        module::mapped_image record = record_of(image);
        // Unlike in the table above, validation must still succeed, which shows that the refusal
        // comes from the copy step.
        ASSERT_TRUE(module::validate_image(&record, false));
        const module::mapped_image before = record;
        image_rule failed = image_rule::none;
        EXPECT_FALSE(module::make_image_copy(&record, &failed));
        EXPECT_STREQ(module::image_rule_name(failed), module::image_rule_name(r.rule));
        // A refused copy leaves the record on its original bytes and still marked as file layout,
        // so the caller can go on using or releasing it.
        EXPECT_EQ(record.base, before.base);
        EXPECT_EQ(record.image_layout, 0u);
    }
}

}  // namespace
}  // namespace velmora::test
