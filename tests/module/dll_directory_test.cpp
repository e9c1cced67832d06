// AddDllDirectory, RemoveDllDirectory and SetDllDirectoryW/A: their argument
// checks, the host's cookies, and the loader's searches they change.
#include "host/services.h"
#include "module_fixture.h"

namespace velmora::test {
namespace {

class DllDirectory : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        place_image("extra/only.dll");
        place("extra/file.txt", {1});
    }
    void TearDown() override {
        SetDllDirectoryW(nullptr);
        ModuleTest::TearDown();
    }
    std::u16string loaded_from(DWORD flags) {
        HMODULE module = LoadLibraryExW(u"only.dll", nullptr, flags);
        if (module == nullptr) return u"";
        WCHAR path[64] = {};
        GetModuleFileNameW(module, path, 64);
        FreeLibrary(module);
        return path;
    }
};

TEST_F(DllDirectory, RefusesArgumentsThatAreNoDirectories) {
    struct row {
        const char* name;
        const char16_t* directory;
        DWORD error;
    } rows[] = {
        {"null", nullptr, ERROR_INVALID_PARAMETER},
        {"empty", u"", ERROR_INVALID_PARAMETER},
        {"relative", u"extra", ERROR_INVALID_PARAMETER},
        {"drive-relative", u"C:extra", ERROR_INVALID_PARAMETER},
        {"UNC", u"\\\\server\\share", ERROR_INVALID_PARAMETER},
        {"a file", u"C:\\extra\\file.txt", ERROR_DIRECTORY},
        {"missing", u"C:\\absent", ERROR_FILE_NOT_FOUND},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(AddDllDirectory(r.directory), nullptr);
        EXPECT_EQ(GetLastError(), r.error);
    }
    const std::u16string long_path = u"C:\\" + std::u16string(300, u'd');
    SetLastError(UNTOUCHED);
    EXPECT_EQ(AddDllDirectory(long_path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(DllDirectory, AddedDirectoriesJoinTheDefaultSearch) {
    EXPECT_EQ(loaded_from(0x1000), u"");
    char16_t directory[] = u"C:/extra";
    DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(directory);
    ASSERT_NE(cookie, nullptr);
    EXPECT_LE(reinterpret_cast<ULONG_PTR>(cookie), 0xFFFFFFFFu);
    directory[3] = u'X';  // the host copied the string when it came
    EXPECT_EQ(loaded_from(0x1000), u"C:\\extra\\only.dll");
    EXPECT_EQ(loaded_from(0), u"");  // the classic search does not use the list
    EXPECT_TRUE(RemoveDllDirectory(cookie));
    EXPECT_EQ(loaded_from(0x1000), u"");
    // The cookie is gone and never given out again.
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(RemoveDllDirectory(cookie));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DLL_DIRECTORY_COOKIE next = AddDllDirectory(u"C:\\extra");
    EXPECT_NE(next, cookie);
    EXPECT_TRUE(RemoveDllDirectory(next));
}

TEST_F(DllDirectory, RefusesCookiesOutsideThirtyTwoBitsWithoutAHostCall) {
    for (ULONG_PTR cookie : {ULONG_PTR{0}, ULONG_PTR{0x100000000}, ~ULONG_PTR{0}}) {
        SCOPED_TRACE(cookie);
        const std::uint64_t calls = velmora_control_host_call_count(host::SERVICE_DLL_DIRECTORY_LIST);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(RemoveDllDirectory(reinterpret_cast<DLL_DIRECTORY_COOKIE>(cookie)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_DLL_DIRECTORY_LIST), calls);
    }
}

TEST_F(DllDirectory, TheSetDirectoryJoinsTheClassicSearch) {
    EXPECT_EQ(loaded_from(0), u"");
    EXPECT_TRUE(SetDllDirectoryW(u"C:\\extra"));
    EXPECT_EQ(loaded_from(0), u"C:\\extra\\only.dll");
    EXPECT_TRUE(SetDllDirectoryW(nullptr));
    EXPECT_EQ(loaded_from(0), u"");
    EXPECT_TRUE(SetDllDirectoryA("C:\\extra"));
    EXPECT_EQ(loaded_from(0), u"C:\\extra\\only.dll");
    EXPECT_TRUE(SetDllDirectoryA(nullptr));
    EXPECT_EQ(loaded_from(0), u"");
}

TEST_F(DllDirectory, PathJoinsOnlyTheClassicSearch) {
    EXPECT_EQ(loaded_from(0), u"");
    velmora_control_set_environment_variable(u"PATH", u"C:\\absent;;C:\\extra");
    EXPECT_EQ(loaded_from(0), u"C:\\extra\\only.dll");
    EXPECT_EQ(loaded_from(0x1000), u"");
    EXPECT_EQ(loaded_from(0x800), u"");
    velmora_control_set_environment_variable(u"PATH", nullptr);
    EXPECT_EQ(loaded_from(0), u"");
}

TEST_F(DllDirectory, HostErrorsBecomeTheLastError) {
    velmora_control_force_host_result(host::SERVICE_DLL_DIRECTORY_SET, ERROR_ACCESS_DENIED, 1);
    EXPECT_FALSE(SetDllDirectoryW(u"C:\\extra"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    velmora_control_force_host_result(host::SERVICE_DLL_DIRECTORY_LIST, ERROR_NOT_ENOUGH_MEMORY, 1);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(AddDllDirectory(u"C:\\extra"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
}  // namespace velmora::test
