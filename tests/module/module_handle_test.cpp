// GetModuleHandleExW/A by name and by address with their flags, the runtime's
// GetModuleHandleW/A and GetModuleFileNameW, and GetModuleFileNameA's fitting
// conversion.
#include "module_fixture.h"

namespace velmora::test {
namespace {

class ModuleHandle : public ModuleTest {
protected:
    HMODULE module = nullptr;
    void SetUp() override {
        ModuleTest::SetUp();
        place_image("app/local.dll");
        module = LoadLibraryExW(u"local.dll", nullptr, 0);
        ASSERT_NE(module, nullptr);
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        while (velmora_control_module_load_count(module) != 0 &&
               velmora_control_module_load_count(module) != 0xFFFFFFFFu)
            FreeLibrary(module);
        ModuleTest::TearDown();
    }
};

TEST_F(ModuleHandle, RefusesBadFlagsAndLeavesTheOutputNull) {
    for (DWORD flags : {3u, 8u, 0xFu, 0x80000000u}) {
        SCOPED_TRACE(flags);
        HMODULE out = reinterpret_cast<HMODULE>(0x1234);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetModuleHandleExW(flags, u"local.dll", &out));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetModuleHandleExW(0, u"local.dll", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleHandle, TakesAReferenceUnlessToldNot) {
    const BYTE* inside = static_cast<const BYTE*>(module) + 0x1004;
    struct row {
        const char* name;
        DWORD flags;
        const void* argument;
        std::uint32_t count_after;
    } rows[] = {
        {"by name", 0, u"local.dll", 2},
        {"by name without extension", 0, u"LOCAL", 2},
        {"by full path", 0, u"C:\\app\\local.dll", 2},
        {"by name, unchanged count", 2, u"local.dll", 1},
        {"by address", 4, inside, 2},
        {"by address, unchanged count", 6, inside, 1},
        {"by address, pinned", 5, inside, 0xFFFFFFFFu},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        HMODULE out = nullptr;
        EXPECT_TRUE(GetModuleHandleExW(r.flags, static_cast<LPCWSTR>(r.argument), &out));
        EXPECT_EQ(out, module);
        EXPECT_EQ(velmora_control_module_load_count(module), r.count_after);
        if (r.count_after == 2) {
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
    // Pinned: no FreeLibrary unloads it.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(velmora_control_module_load_count(module), 0xFFFFFFFFu);
}

TEST_F(ModuleHandle, FindsNoModuleOutsideMappedImages) {
    static int outside_every_image = 0;
    struct row {
        const char* name;
        DWORD flags;
        const void* argument;
    } rows[] = {
        {"unknown name", 0, u"absent.dll"},
        {"address in the program's own code", 4, reinterpret_cast<const void*>(&GetModuleHandleExW)},
        {"address in the program's data", 6, &outside_every_image},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        HMODULE out = reinterpret_cast<HMODULE>(0x1234);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetModuleHandleExW(r.flags, static_cast<LPCWSTR>(r.argument), &out));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

TEST_F(ModuleHandle, NullNameIsTheProcessImage) {
    HMODULE out = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(0, nullptr, &out));
    EXPECT_EQ(out, GetModuleHandleW(nullptr));
    EXPECT_NE(out, nullptr);
    HMODULE ansi = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(4, nullptr, &ansi));
    EXPECT_EQ(ansi, out);
}

TEST_F(ModuleHandle, AnsiFormsConvertTheName) {
    HMODULE out = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(2, "local.dll", &out));
    EXPECT_EQ(out, module);
    EXPECT_EQ(GetModuleHandleA("Local.Dll"), module);
    EXPECT_EQ(GetModuleHandleW(u"local"), module);
    // The address form hands the pointer through unconverted.
    out = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(6, reinterpret_cast<LPCSTR>(module), &out));
    EXPECT_EQ(out, module);
}

TEST_F(ModuleHandle, NamesTheFileALoadCameFrom) {
    const std::u16string path = u"C:\\app\\local.dll";
    WCHAR wide[64];
    EXPECT_EQ(GetModuleFileNameW(module, wide, 64), path.size());
    EXPECT_EQ(std::u16string(wide), path);
    // The runtime's truncation: size units with the terminator, 122.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetModuleFileNameW(module, wide, 5), 5u);
    EXPECT_EQ(std::u16string(wide), u"C:\\a");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Truncated by the wide call first, its terminator then counts as text.
    struct row {
        const char* name;
        DWORD size;
        std::string written;
        bool terminated;
        DWORD error;
    } rows[] = {
        {"room for the terminator", 17, "C:\\app\\local.dll", true, UNTOUCHED},
        {"exactly the name", 16, std::string("C:\\app\\local.dl") + '\0', false, ERROR_INSUFFICIENT_BUFFER},
        {"shorter", 6, std::string("C:\\ap") + '\0', false, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        SetLastError(UNTOUCHED);
        const DWORD n = GetModuleFileNameA(module, buffer, r.size);
        EXPECT_EQ(n, r.written.size());
        EXPECT_EQ(std::string(buffer, n), r.written);
        EXPECT_EQ(buffer[n], r.terminated ? '\0' : '#');
        EXPECT_EQ(GetLastError(), r.error);
    }
    SetLastError(UNTOUCHED);
    char buffer[8];
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x10000), buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A double-byte character (code page 950) that does not fit whole is left out:
// "C:\app\x." is 9 bytes, each U+4E00 two more.
TEST_F(ModuleHandle, NeverSplitsADoubleByteCharacter) {
    place_image("app/x.\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80");
    HMODULE wide_named = LoadLibraryExW(u"C:\\app\\x.\u4E00\u4E00\u4E00", nullptr, 0);
    ASSERT_NE(wide_named, nullptr);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetModuleFileNameA(wide_named, buffer, 14), 13u);
    EXPECT_EQ(buffer[13], '\0');
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(GetModuleFileNameA(wide_named, buffer, 15), 15u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(FreeLibrary(wide_named));
}

}  // namespace
}  // namespace velmora::test
