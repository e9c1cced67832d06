// The toolchain's fixture DLLs against the toolchain's own reading of them
// (objdump -p and -h): the section table and data directories the validator
// records, the exports GetProcAddress finds (by name, by ordinal, forwarded),
// and data-file loads of their resource trees in both layouts.
#include <cstdio>
#include <map>
#include <sstream>

#include "module/module_internal.h"
#include "module_fixture.h"

namespace velmora::test {
namespace {

#ifdef VELMORA_FIXTURE_DIR
// Parses objdump's text into an expected image, then holds the module code to it. The first test
// runs the validator over a DLL's raw bytes and compares sections and resource directory. The
// second loads fixture.dll and checks that export addresses equal the module base plus the listed
// RVA, following a forwarder into target.dll. The third loads both DLLs as data files and checks
// the handle tags. Both DLLs are copied into the app directory before a test starts, and without a
// configured fixture directory the tests are skipped.
constexpr const char* FIXTURE_DIR = VELMORA_FIXTURE_DIR;
constexpr const char* OBJDUMP = VELMORA_OBJDUMP;
#else
constexpr const char* FIXTURE_DIR = nullptr;
constexpr const char* OBJDUMP = nullptr;
#endif

// The rva is relative to the image base, although objdump -h prints absolute addresses;
// read_objdump does the subtraction.
struct objdump_section {
    std::string name;
    std::uint32_t rva;
    std::uint32_t file_offset;
};

// What objdump says of an image.
struct objdump_image {
    std::uint64_t image_base = 0;
    std::map<int, std::pair<std::uint32_t, std::uint32_t>> directories;  // index -> rva, size
    std::vector<objdump_section> sections;
    // An ordinal is entered either here or in forwarders, so a lookup by ordinal has to check
    // forwarders first.
    std::map<std::uint32_t, std::uint32_t> export_rvas;        // ordinal -> rva
    std::map<std::uint32_t, std::string> forwarders;           // ordinal -> "dll.Name"
    std::map<std::string, std::uint32_t> export_names;         // name -> ordinal
};

// Returns what the command wrote to standard output. The exit status is not looked at, and a pipe
// that cannot be opened gives an empty string, so trouble with the tool shows up as missing fields
// in the parsed image.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline, so a blank line arrives as an empty string, which read_objdump
    // relies on to end the name table.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads objdump's lines with sscanf (the field layouts of -p and -h).
objdump_image read_objdump(const std::string& path) {
    objdump_image image;
    // Overwritten by the "Ordinal Base" line, whose branch below has an empty body because the
    // sscanf in its condition already stores the number.
    unsigned base = 1;
    bool in_names = false;
    for (const std::string& line : lines_of(run(std::string(OBJDUMP) + " -p " + path))) {
        unsigned long long value = 0;
        unsigned index = 0, rva = 0, size = 0, ordinal = 0;
        char kind[16] = {}, text[128] = {};
        if (std::sscanf(line.c_str(), "ImageBase %llx", &value) == 1) {
            image.image_base = value;
        } else if (std::sscanf(line.c_str(), "Entry %x %llx %x", &index, &value, &size) == 3) {
            image.directories[static_cast<int>(index)] = {static_cast<std::uint32_t>(value), size};
        } else if (std::sscanf(line.c_str(), "Ordinal Base %u", &base) == 1) {
        } else if (std::sscanf(line.c_str(), " [%u] +base[%u] %x %15s RVA -- %127s", &index, &ordinal, &rva, kind, text) >= 4) {
            // An Export line ends after "RVA" and yields four conversions; a forwarder line goes
            // on with its target and yields five. The ordinal is taken from the +base column, so
            // it already includes the base.
            if (std::string(kind) == "Export") {
                image.export_rvas[ordinal] = rva;
            } else {
                image.forwarders[ordinal] = text;
            }
        } else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            in_names = true;
        } else if (in_names && std::sscanf(line.c_str(), " [%u] %127s", &index, text) == 2) {
            // The name table lists indexes without the base, so with base 1 the entry at index 0
            // is stored as ordinal 1, matching the keys of the two ordinal maps.
            image.export_names[text] = index + base;
        } else if (in_names && line.empty()) {
            in_names = false;
        }
    }
    // The section headers come second because their addresses need the image base read above: base
    // 0x180000000 and address 0x180001000 give RVA 0x1000.
    for (const std::string& line : lines_of(run(std::string(OBJDUMP) + " -h " + path))) {
        int index = 0;
        char name[32] = {};
        unsigned size = 0, offset = 0;
        unsigned long long vma = 0, lma = 0;
        // Requiring all six fields drops the heading and flag lines between the section rows.
        if (std::sscanf(line.c_str(), " %d %31s %x %llx %llx %x", &index, name, &size, &vma, &lma, &offset) == 6)
            image.sections.push_back({name, static_cast<std::uint32_t>(vma - image.image_base), offset});
    }
    return image;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FixtureOracle : public ModuleTest {
protected:
    void SetUp() override {
        // The skip returns before the base class is set up, so nothing is built for a test that
        // cannot run.
        if (FIXTURE_DIR == nullptr) GTEST_SKIP() << "the fixture DLLs need the mingw-w64 toolchain (package gcc-mingw-w64-x86-64)";
        ModuleTest::SetUp();
        for (const char* name : {"fixture.dll", "target.dll"})
            std::filesystem::copy_file(std::string(FIXTURE_DIR) + "/" + name, c_root / "app" / name);
    }
    static std::string fixture(const char* name) { return std::string(FIXTURE_DIR) + "/" + name; }
};

TEST_F(FixtureOracle, ValidatorRecordsWhatObjdumpReads) {
    for (const char* name : {"fixture.dll", "target.dll"}) {
        SCOPED_TRACE(name);
        const objdump_image expected = read_objdump(fixture(name));
        std::vector<std::uint8_t> bytes = read_file(fixture(name));
        // The record points into bytes without owning them, so the vector has to outlive it.
        module::mapped_image record{};
        record.base = bytes.data();
        record.size = static_cast<DWORD>(bytes.size());
        // Passing true demands an image without an entry point, so the fixtures must be linked
        // without one.
        ASSERT_TRUE(module::validate_image(&record, true));
        ASSERT_EQ(record.section_count, expected.sections.size());
        for (DWORD i = 0; i < record.section_count; ++i) {
            SCOPED_TRACE(expected.sections[i].name);
            // A section header is 40 bytes, with the RVA at offset 12 and the file offset of the
            // raw data at 20. An eight-character name fills its field with no terminator, hence
            // the bounded strnlen below.
            const BYTE* header = record.section_table + 40 * i;
            std::uint32_t rva, raw;
            std::memcpy(&rva, header + 12, 4);
            std::memcpy(&raw, header + 20, 4);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 8)),
                      expected.sections[i].name);
            EXPECT_EQ(rva, expected.sections[i].rva);
            EXPECT_EQ(raw, expected.sections[i].file_offset);
        }
        // Data directory 2 is the resource directory.
        const auto [resource_rva, resource_size] = expected.directories.at(2);
        EXPECT_EQ(record.resource_directory_size, resource_size);
        EXPECT_EQ(record.resource_directory, module::translate_rva(record, resource_rva, resource_size));
        // A second check that does without translate_rva: where a .rsrc section exists, the tree
        // must start at the file offset objdump gives for it.
        for (const objdump_section& s : expected.sections) {
            if (s.name == ".rsrc") {
                EXPECT_EQ(record.resource_directory, bytes.data() + s.file_offset);
            }
        }
    }
}

TEST_F(FixtureOracle, GetProcAddressFindsWhatObjdumpLists) {
    const objdump_image fixture_exports = read_objdump(fixture("fixture.dll"));
    const objdump_image target_exports = read_objdump(fixture("target.dll"));
    ASSERT_EQ(fixture_exports.export_names.size(), 3u);
    ASSERT_EQ(fixture_exports.forwarders.size(), 1u);
    HMODULE module = LoadLibraryW(u"fixture.dll");
    ASSERT_NE(module, nullptr);
    const BYTE* base = static_cast<const BYTE*>(static_cast<void*>(module));
    for (const auto& [ordinal, rva] : fixture_exports.export_rvas) {
        SCOPED_TRACE(ordinal);
        // An ordinal travels in the name parameter as a small integer cast to a pointer.
        EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))), base + rva);
    }
    for (const auto& [name, ordinal] : fixture_exports.export_names) {
        SCOPED_TRACE(name);
        void* found = GetProcAddress(module, name.c_str());
        if (fixture_exports.forwarders.count(ordinal) != 0) {
            EXPECT_EQ(fixture_exports.forwarders.at(ordinal), "target.Answer");
            // The test itself loads only fixture.dll, so this handle shows that loading it or
            // resolving the forwarder brought target.dll in. The expected address is then found by
            // name, ordinal and RVA in the second image.
            HMODULE target = GetModuleHandleW(u"target.dll");
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(found, static_cast<const BYTE*>(static_cast<void*>(target)) +
                                 target_exports.export_rvas.at(target_exports.export_names.at("Answer")));
            FreeLibrary(target);
        } else {
            EXPECT_EQ(found, base + fixture_exports.export_rvas.at(ordinal));
        }
    }
    // Mapped in image layout and never executable.
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(base + fixture_exports.export_rvas.at(1), &info, sizeof info), 0u);
    EXPECT_EQ(info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE), 0u);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(FixtureOracle, LoadsTheFixturesAsDataFiles) {
    for (DWORD flags : {0x2u, 0x20u}) {
        for (const char16_t* name : {u"C:\\app\\fixture.dll", u"C:\\app\\target.dll"}) {
            SCOPED_TRACE(narrow(name));
            HMODULE module = LoadLibraryExW(name, nullptr, flags);
            ASSERT_NE(module, nullptr);
            // The low two bits tell the layouts apart: 1 for a file view, 2 for an image-layout
            // copy.
            EXPECT_EQ(reinterpret_cast<ULONG_PTR>(module) & 3, flags == 0x2 ? 1u : 2u);
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
}

}  // namespace
}  // namespace velmora::test
