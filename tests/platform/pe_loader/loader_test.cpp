// The test loader on a small DLL image made here byte by byte: what it maps,
// relocates, binds and exports, and each damaged image it refuses with its reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/pe_loader/loader.h"

namespace pe = velmora::platform::pe;

namespace {

// The image, laid out in the file as in memory (both alignments a page):
//   0x0000 headers            0x1000 .text (r-x): mov eax, 42; ret
//   0x2000 .data (rw-): a pointer to .text that a base relocation fixes, the
//          imports of lib.dll (Thing by name, #7 by ordinal), the relocation
//          block, and the export directory of demo.dll:
//          answer @5 (code), forwarded @6 (lib.Other), self @7 (demo.answer).
constexpr std::uint64_t IMAGE_BASE = 0x180000000;
constexpr std::size_t IMAGE_BYTES = 0x3000;
constexpr std::size_t NT = 0x40;
constexpr std::size_t FILE_HEADER = NT + 4;
constexpr std::size_t OPTIONAL = FILE_HEADER + 20;
constexpr std::size_t DIRECTORIES = OPTIONAL + 112;
constexpr std::size_t SECTIONS = OPTIONAL + 240;
constexpr std::uint32_t TEXT = 0x1000;
constexpr std::uint32_t RELOCATED = 0x2000;
constexpr std::uint32_t IMPORTS = 0x2010;
constexpr std::uint32_t LOOKUP = 0x2100;
constexpr std::uint32_t ADDRESSES = 0x2140;
constexpr std::uint32_t THING_NAME = 0x21A0;
constexpr std::uint32_t RELOCATIONS = 0x2200;
constexpr std::uint32_t EXPORTS = 0x2300;

struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(IMAGE_BYTES);

    template <typename T>
    void put(std::size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    void put_string(std::size_t at, const char* s) { std::memcpy(bytes.data() + at, s, std::strlen(s) + 1); }
    void directory(std::uint32_t index, std::uint32_t rva, std::uint32_t size) {
        put(DIRECTORIES + index * 8, rva);
        put(DIRECTORIES + index * 8 + 4, size);
    }
    void section(std::uint32_t index, const char* name, std::uint32_t rva, std::uint32_t characteristics) {
        const std::size_t at = SECTIONS + index * 40;
        std::memcpy(bytes.data() + at, name, std::strlen(name));
        put<std::uint32_t>(at + 8, 0x1000);   // virtual size
        put<std::uint32_t>(at + 12, rva);     // virtual address
        put<std::uint32_t>(at + 16, 0x1000);  // raw size
        put<std::uint32_t>(at + 20, rva);     // raw offset
        put<std::uint32_t>(at + 36, characteristics);
    }
};

Image demo_image() {
    Image image;
    image.put_string(0, "MZ");
    image.put<std::uint32_t>(0x3C, NT);
    image.put_string(NT, "PE");
    image.put<std::uint16_t>(FILE_HEADER, 0x8664);
    image.put<std::uint16_t>(FILE_HEADER + 2, 2);     // sections
    image.put<std::uint16_t>(FILE_HEADER + 16, 240);  // optional header bytes
    image.put<std::uint16_t>(FILE_HEADER + 18, 0x2022);
    image.put<std::uint16_t>(OPTIONAL, 0x20B);
    image.put<std::uint64_t>(OPTIONAL + 24, IMAGE_BASE);
    image.put<std::uint32_t>(OPTIONAL + 32, 0x1000);  // section alignment
    image.put<std::uint32_t>(OPTIONAL + 36, 0x1000);  // file alignment
    image.put<std::uint32_t>(OPTIONAL + 56, IMAGE_BYTES);
    image.put<std::uint32_t>(OPTIONAL + 60, 0x1000);  // size of headers
    image.put<std::uint32_t>(OPTIONAL + 108, 16);
    image.section(0, ".text", TEXT, 0x60000020);
    image.section(1, ".data", 0x2000, 0xC0000040);

    const std::uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    std::memcpy(image.bytes.data() + TEXT, code, sizeof code);
    image.put<std::uint64_t>(RELOCATED, IMAGE_BASE + TEXT);

    image.put<std::uint32_t>(IMPORTS, LOOKUP);
    image.put<std::uint32_t>(IMPORTS + 12, 0x2180);
    image.put<std::uint32_t>(IMPORTS + 16, ADDRESSES);
    for (std::uint32_t table : {LOOKUP, ADDRESSES}) {
        image.put<std::uint64_t>(table, THING_NAME);
        image.put<std::uint64_t>(table + 8, (1ull << 63) | 7);
    }
    image.put_string(0x2180, "lib.dll");
    image.put_string(THING_NAME + 2, "Thing");
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, IMPORTS, 40);

    image.put<std::uint32_t>(RELOCATIONS, 0x2000);
    image.put<std::uint32_t>(RELOCATIONS + 4, 12);
    image.put<std::uint16_t>(RELOCATIONS + 8, 0xA000);  // 64-bit absolute at the page's offset 0
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, RELOCATIONS, 12);

    image.put<std::uint32_t>(EXPORTS + 12, 0x23A0);
    image.put<std::uint32_t>(EXPORTS + 16, 5);  // ordinal base
    image.put<std::uint32_t>(EXPORTS + 20, 3);
    image.put<std::uint32_t>(EXPORTS + 24, 3);
    image.put<std::uint32_t>(EXPORTS + 28, 0x2340);
    image.put<std::uint32_t>(EXPORTS + 32, 0x2350);
    image.put<std::uint32_t>(EXPORTS + 36, 0x2360);
    const std::uint32_t functions[] = {TEXT, 0x2380, 0x2390};
    const std::uint32_t names[] = {0x23B0, 0x23C0, 0x23D0};
    for (std::uint32_t i = 0; i < 3; ++i) {
        image.put(0x2340 + i * 4, functions[i]);
        image.put(0x2350 + i * 4, names[i]);
        image.put<std::uint16_t>(0x2360 + i * 2, static_cast<std::uint16_t>(i));
    }
    image.put_string(0x2380, "lib.Other");
    image.put_string(0x2390, "DEMO.answer");
    image.put_string(0x23A0, "demo.dll");
    image.put_string(0x23B0, "answer");
    image.put_string(0x23C0, "forwarded");
    image.put_string(0x23D0, "self");
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, EXPORTS, 0x100);
    return image;
}

int thing, ordinal_seven, other;

void* resolve(void*, const char* dll, const char* name, std::uint16_t ordinal) {
    if (std::strcmp(dll, "lib.dll") != 0) return nullptr;
    if (name == nullptr) return ordinal == 7 ? &ordinal_seven : nullptr;
    if (std::strcmp(name, "Thing") == 0) return &thing;
    if (std::strcmp(name, "Other") == 0) return &other;
    return nullptr;
}

bool load(const Image& image, pe::loaded_module* module, pe::load_failure* failure) {
    return pe::load_module(image.bytes.data(), image.bytes.size(), "demo.dll", resolve, nullptr, module, failure);
}

// The protection letters ("r-xp") of the mapping holding `address`, from /proc/self/maps.
std::string protection_at(const void* address) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return "";
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    char line[512];
    std::string found;
    while (found.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long low, high;
        char letters[5];
        if (std::sscanf(line, "%lx-%lx %4s", &low, &high, letters) == 3 && low <= at && at < high) found = letters;
    }
    std::fclose(maps);
    return found;
}

class LoadedDemo : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(load(demo_image(), &module, &failure)) << static_cast<int>(failure.error); }
    void TearDown() override { pe::unload_module(&module); }
    pe::loaded_module module;
    pe::load_failure failure;
};

TEST_F(LoadedDemo, MapsRelocatesAndBinds) {
    EXPECT_NE(reinterpret_cast<std::uint64_t>(module.base), IMAGE_BASE);
    std::uint64_t pointer;
    std::memcpy(&pointer, module.base + RELOCATED, sizeof pointer);
    EXPECT_EQ(pointer, reinterpret_cast<std::uint64_t>(module.base + TEXT));
    std::uint64_t slots[2];
    std::memcpy(slots, module.base + ADDRESSES, sizeof slots);
    EXPECT_EQ(slots[0], reinterpret_cast<std::uint64_t>(&thing));
    EXPECT_EQ(slots[1], reinterpret_cast<std::uint64_t>(&ordinal_seven));
    EXPECT_EQ(protection_at(module.base), "r--p");
    EXPECT_EQ(protection_at(module.base + TEXT), "r-xp");
    EXPECT_EQ(protection_at(module.base + RELOCATED), "rw-p");
}

TEST_F(LoadedDemo, ResolvesExportsByNameOrdinalAndForwarder) {
    void* answer = pe::module_export(module, "answer", &failure);
    ASSERT_EQ(answer, module.base + TEXT);
    EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
    EXPECT_EQ(pe::module_export_ordinal(module, 5, &failure), answer);
    EXPECT_EQ(pe::module_export(module, "forwarded", &failure), &other);
    EXPECT_EQ(pe::module_export_ordinal(module, 6, &failure), &other);
    EXPECT_EQ(pe::module_export(module, "self", &failure), answer);
}

// Sections by their whole name, read from the laid-out headers.
TEST_F(LoadedDemo, FindsASectionByName) {
    const pe::image_view view{module.base, module.info.size_of_image};
    pe::image_section section;
    ASSERT_EQ(pe::find_section(view, module.info, ".data", &section), pe::image_error_code::none);
    EXPECT_EQ(section.virtual_address, 0x2000u);
    EXPECT_EQ(section.characteristics, 0xC0000040u);
    ASSERT_EQ(pe::find_section(view, module.info, ".text", &section), pe::image_error_code::none);
    EXPECT_EQ(section.virtual_address, TEXT);
    for (const char* name : {".dat", ".data1", ".tls"}) {
        EXPECT_EQ(pe::find_section(view, module.info, name, &section), pe::image_error_code::section_not_found) << name;
    }
}

TEST_F(LoadedDemo, NamesAMissingExport) {
    struct Case {
        const char* name;     // looked up by name, else by ordinal
        std::uint32_t ordinal;
        const char* named;
    };
    for (const Case& c : {Case{"Answer", 0, "Answer"}, Case{"answe", 0, "answe"}, Case{nullptr, 4, "#4"},
                          Case{nullptr, 8, "#8"}}) {
        void* address = c.name != nullptr ? pe::module_export(module, c.name, &failure)
                                          : pe::module_export_ordinal(module, c.ordinal, &failure);
        EXPECT_EQ(address, nullptr) << c.named;
        EXPECT_EQ(failure.error, pe::load_error::missing_export) << c.named;
        EXPECT_STREQ(failure.name, c.named);
    }
}

TEST(PeLoader, RefusesDamagedImages) {
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        pe::load_error error;
        pe::image_error_code image_error;
        const char* named;
    };
    using E = pe::image_error_code;
    using L = pe::load_error;
    const Case cases[] = {
        {"file shorter than the DOS header", [](Image& i) { i.bytes.resize(0x30); }, L::bad_image, E::truncated, ""},
        {"file ends inside the headers", [](Image& i) { i.bytes.resize(0x200); }, L::bad_image, E::truncated, ""},
        {"file ends inside a section", [](Image& i) { i.bytes.resize(0x2800); }, L::bad_image, E::truncated, ""},
        {"no MZ", [](Image& i) { i.bytes[1] = 'X'; }, L::bad_image, E::not_mz, ""},
        {"no PE signature", [](Image& i) { i.bytes[NT + 1] = 'F'; }, L::bad_image, E::not_pe, ""},
        {"DOS header points past the file", [](Image& i) { i.put<std::uint32_t>(0x3C, 0x10000); }, L::bad_image,
         E::truncated, ""},
        {"32-bit machine", [](Image& i) { i.put<std::uint16_t>(FILE_HEADER, 0x14C); }, L::bad_image,
         E::wrong_machine, ""},
        {"PE32 optional header", [](Image& i) { i.put<std::uint16_t>(OPTIONAL, 0x10B); }, L::bad_image,
         E::not_pe32_plus, ""},
        {"section alignment not a power of two", [](Image& i) { i.put<std::uint32_t>(OPTIONAL + 32, 0x1800); },
         L::bad_image, E::bad_layout, ""},
        {"section past the image's end", [](Image& i) { i.put<std::uint32_t>(SECTIONS + 40 + 8, 0x1001); },
         L::bad_image, E::bad_section, ""},
        {"relocation target past the image's end", [](Image& i) { i.put<std::uint16_t>(RELOCATIONS + 8, 0xAFFC); },
         L::bad_image, E::relocation_out_of_range, ""},
        {"relocation block longer than its directory", [](Image& i) { i.put<std::uint32_t>(RELOCATIONS + 4, 16); },
         L::bad_image, E::relocation_out_of_range, ""},
        {"32-bit relocation", [](Image& i) { i.put<std::uint16_t>(RELOCATIONS + 8, 0x3000); }, L::bad_image,
         E::bad_relocation, ""},
        {"import name outside the image", [](Image& i) { i.put<std::uint64_t>(LOOKUP, 0x5000); }, L::bad_image,
         E::bad_directory, ""},
        {"missing import by name", [](Image& i) { i.put_string(THING_NAME + 2, "Thinj"); }, L::missing_import,
         E::none, "lib.dll!Thinj"},
        {"missing import by ordinal", [](Image& i) { i.put<std::uint64_t>(LOOKUP + 8, (1ull << 63) | 9); },
         L::missing_import, E::none, "lib.dll!#9"},
        {"import of another DLL", [](Image& i) { i.put_string(0x2180, "other.dll"); }, L::missing_import, E::none,
         "other.dll!Thing"},
        {"entry point", [](Image& i) { i.put<std::uint32_t>(OPTIONAL + 16, TEXT); }, L::entry_point, E::none, ""},
        {"TLS directory", [](Image& i) { i.directory(pe::IMAGE_DIRECTORY_ENTRY_TLS, 0x2800, 40); }, L::tls, E::none,
         ""},
        {"not a DLL", [](Image& i) { i.put<std::uint16_t>(FILE_HEADER + 18, 0x0022); }, L::not_dll, E::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = demo_image();
        c.damage(image);
        pe::loaded_module module;
        pe::load_failure failure;
        EXPECT_FALSE(load(image, &module, &failure));
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.image_error, c.image_error);
        EXPECT_STREQ(failure.name, c.named);
        EXPECT_EQ(module.base, nullptr);
    }
}

TEST(PeLoader, NamesAnUnreadableFile) {
    pe::loaded_module module;
    pe::load_failure failure;
    EXPECT_FALSE(pe::load_module_file("/nonexistent/velmora.dll", resolve, nullptr, &module, &failure));
    EXPECT_EQ(failure.error, pe::load_error::unreadable);
    EXPECT_STREQ(failure.name, "/nonexistent/velmora.dll");
}

}  // namespace
