// GetProcAddress on images the stand-in's loader mapped: exports by name, by
// ordinal and forwarded to another module, and what it refuses.
#include "module_fixture.h"

namespace velmora::test {
namespace {

namespace pw = pe_writer;

class ProcAddress : public ModuleTest {
protected:
    HMODULE module = nullptr;
    HMODULE target = nullptr;
    void SetUp() override {
        ModuleTest::SetUp();
        pw::description exporter = pw::sample();
        exporter.dll_name = "exporter.dll";
        // An entry is a name, an ordinal, an offset from 0x1000 in the image and, for a forwarder,
        // the module and export it leads to. Ordinals 3 and 4 stay free, which gives the refusal
        // test its gap. "target.#3" names the ordinal that Answer has below, so both forwarders
        // must end at the same address.
        exporter.exports = {{"First", 1, 0}, {"Second", 2, 4}, {"", 5, 8}, {"Forwarded", 6, 0, "target.Answer"},
                            {"ByOrdinal", 7, 0, "target.#3"}};
        place_image("app/exporter.dll", exporter);
        pw::description answer = pw::sample();
        answer.dll_name = "target.dll";
        answer.exports = {{"Answer", 3, 12}};
        place_image("app/target.dll", answer);
        module = LoadLibraryW(u"exporter.dll");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module);
        // GetModuleHandleW takes no reference, so this gives back one that a forwarder lookup
        // took. If no forwarder was resolved the handle is null and nothing is freed. A test that
        // takes more than one reference must release the others itself.
        if (HMODULE loaded = GetModuleHandleW(u"target.dll")) FreeLibrary(loaded);
        ModuleTest::TearDown();
    }
};

TEST_F(ProcAddress, FindsExportsByNameOrdinalAndForwarder) {
    const BYTE* text = static_cast<const BYTE*>(module) + 0x1000;
    EXPECT_EQ(GetProcAddress(module, "First"), text);
    EXPECT_EQ(GetProcAddress(module, "Second"), text + 4);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(5)), text + 8);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(2)), text + 4);
    void* forwarded = GetProcAddress(module, "Forwarded");
    HMODULE loaded = GetModuleHandleW(u"target.dll");
    ASSERT_NE(loaded, nullptr);
    // 12 is the offset Answer was exported with in SetUp.
    EXPECT_EQ(forwarded, static_cast<const BYTE*>(loaded) + 0x1000 + 12);
    EXPECT_EQ(GetProcAddress(module, "ByOrdinal"), forwarded);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    FreeLibrary(loaded);  // the second forwarder took a second reference
}

TEST_F(ProcAddress, RefusesWhatIsNotExported) {
    // Ordinal 0 lies below the lowest export, 1, and ordinal 3 falls between 2 and 5; both fail
    // like an unknown name. A handle with no module behind it gives a different error.
    struct row {
        const char* name;
        HMODULE module;
        LPCSTR procedure;
        DWORD error;
    } rows[] = {
        {"unknown name", module, "Third", ERROR_PROC_NOT_FOUND},
        {"name differing in case", module, "first", ERROR_PROC_NOT_FOUND},
        {"ordinal below the base", module, reinterpret_cast<LPCSTR>(0), ERROR_PROC_NOT_FOUND},
        {"ordinal without an export", module, reinterpret_cast<LPCSTR>(3), ERROR_PROC_NOT_FOUND},
        {"no module there", reinterpret_cast<HMODULE>(0x10000), "First", ERROR_MOD_NOT_FOUND},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetProcAddress(r.module, r.procedure), nullptr);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

}  // namespace
}  // namespace velmora::test
