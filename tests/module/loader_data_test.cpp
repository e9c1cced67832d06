// The stand-in loader's state as a program sees it: the process block's loader
// data (three lists of entries, the main image first), image memory in the
// region query, and a main image whose contents a test chooses.
#include "base/loader_records.h"
#include "module_fixture.h"

namespace velmora::test {
namespace {

namespace pw = pe_writer;

template <std::size_t LinkOffset>
std::vector<LDR_DATA_TABLE_ENTRY*> entries(LIST_ENTRY* head) {
    std::vector<LDR_DATA_TABLE_ENTRY*> out;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink)
        out.push_back(reinterpret_cast<LDR_DATA_TABLE_ENTRY*>(reinterpret_cast<char*>(link) - LinkOffset));
    return out;
}

std::vector<LDR_DATA_TABLE_ENTRY*> load_order() {
    return entries<offsetof(LDR_DATA_TABLE_ENTRY, InLoadOrderLinks)>(&NtCurrentPeb()->Ldr->InLoadOrderModuleList);
}
std::vector<LDR_DATA_TABLE_ENTRY*> memory_order() {
    return entries<offsetof(LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks)>(&NtCurrentPeb()->Ldr->InMemoryOrderModuleList);
}
std::vector<LDR_DATA_TABLE_ENTRY*> initialization_order() {
    return entries<offsetof(LDR_DATA_TABLE_ENTRY, InInitializationOrderLinks)>(
        &NtCurrentPeb()->Ldr->InInitializationOrderModuleList);
}

std::u16string text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / 2); }

class LoaderData : public ModuleTest {
protected:
    void TearDown() override {
        velmora_control_set_main_image(nullptr, 0);
        ModuleTest::TearDown();
    }
};

TEST_F(LoaderData, ListsTheMainImageFirstAndEachLoadedModule) {
    const PEB* peb = NtCurrentPeb();
    ASSERT_NE(peb->Ldr, nullptr);
    ASSERT_FALSE(load_order().empty());
    const LDR_DATA_TABLE_ENTRY* main = load_order().front();
    EXPECT_EQ(main->DllBase, peb->ImageBaseAddress);
    EXPECT_EQ(std::memcmp(main->DllBase, "MZ", 2), 0);
    EXPECT_EQ(main->ObsoleteLoadCount, 0xFFFF);
    EXPECT_EQ(memory_order().front(), main);
    EXPECT_EQ(GetModuleHandleW(nullptr), main->DllBase);

    place_image("app/local.dll");
    HMODULE module = LoadLibraryExW(u"local.dll", nullptr, 0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadLibraryExW(u"local.dll", nullptr, 0), module);
    const LDR_DATA_TABLE_ENTRY* entry = load_order().back();
    EXPECT_EQ(entry->DllBase, module);
    EXPECT_EQ(entry->EntryPoint, nullptr);
    EXPECT_EQ(entry->SizeOfImage, pw::write(pw::sample()).get<std::uint32_t>(pw::write(pw::sample()).optional + 56));
    EXPECT_EQ(text(entry->FullDllName), u"C:\\app\\local.dll");
    EXPECT_EQ(text(entry->BaseDllName), u"local.dll");
    EXPECT_EQ(entry->ObsoleteLoadCount, 2);
    EXPECT_EQ(memory_order().back(), entry);
    EXPECT_EQ(initialization_order().back(), entry);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(entry->ObsoleteLoadCount, 1);
    const std::size_t before = load_order().size();
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(load_order().size(), before - 1);
    EXPECT_EQ(memory_order().size(), before - 1);
}

TEST_F(LoaderData, ReportsImageMemoryNeverExecutable) {
    pw::description d = pw::sample();
    d.sections.push_back({".data", std::vector<std::uint8_t>(32, 1), 32, 0xC0000040});
    place_image("app/data.dll", d);
    HMODULE module = LoadLibraryExW(u"data.dll", nullptr, 0);
    ASSERT_NE(module, nullptr);
    const BYTE* base = static_cast<const BYTE*>(static_cast<void*>(module));
    struct row {
        const char* name;
        std::size_t offset;
        DWORD protect;
    } rows[] = {
        {"headers", 0, PAGE_READONLY},
        {".text", 0x1000, PAGE_READONLY},
        {".data", 0x2000, PAGE_WRITECOPY},
        {".rsrc", 0x3000, PAGE_READONLY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(base + r.offset, &info, sizeof info), 0u);
        EXPECT_EQ(info.Type, MEM_IMAGE);
        EXPECT_EQ(info.AllocationBase, base);
        EXPECT_EQ(info.Protect, r.protect);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderData, TheMainImageIsTheOneATestChooses) {
    const pw::image image = pw::write(pw::sample());
    ASSERT_TRUE(velmora_control_set_main_image(image.bytes.data(), image.bytes.size()));
    const BYTE* base = static_cast<const BYTE*>(NtCurrentPeb()->ImageBaseAddress);
    EXPECT_EQ(GetModuleHandleW(nullptr), base);
    EXPECT_EQ(load_order().front()->DllBase, base);
    // In image layout: the resource tree at its RVA.
    EXPECT_EQ(std::memcmp(base + image.resource_rva, image.bytes.data() + image.resource_raw, image.resource_size), 0);
    HMODULE found = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(6, reinterpret_cast<LPCWSTR>(base + 0x1000), &found));
    EXPECT_EQ(found, base);
    const std::vector<std::uint8_t> not_an_image(512, 'x');
    EXPECT_FALSE(velmora_control_set_main_image(not_an_image.data(), not_an_image.size()));
    EXPECT_EQ(NtCurrentPeb()->ImageBaseAddress, base);
}

}  // namespace
}  // namespace velmora::test
