// Creating and removing directories.
#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Creates and removes directories through the Win32 calls and checks the result and last error,
// mostly together with what the Linux side of drive C then holds. The table tests run several
// paths against one prepared tree, so a row may build on an earlier one. Separate tests cover
// security descriptors, creation times, the current directory and the read-only attribute.
class DirectoryTest : public FileTest {};

// Order matters: the first row makes "a", the parent that the second row needs for "a/b".
TEST_F(DirectoryTest, CreatesWithTheHostsAnswers) {
    make_dir("exists");
    make_file("file");
    struct Case {
        const char16_t* path;
        BOOL result;
        DWORD error;
        const char* made;
    } cases[] = {
        {u"C:\\a", TRUE, UNTOUCHED, "a"},
        {u"C:\\a\\b\\\\\\", TRUE, UNTOUCHED, "a/b"},  // trailing backslashes go
        {u"C:\\exists", FALSE, ERROR_ALREADY_EXISTS, nullptr},
        {u"C:\\file", FALSE, ERROR_ALREADY_EXISTS, nullptr},
        {u"C:\\", FALSE, ERROR_ALREADY_EXISTS, nullptr},  // "C:\" keeps its backslash
        {u"C:\\no\\such\\parent", FALSE, ERROR_PATH_NOT_FOUND, nullptr},
        {u"", FALSE, ERROR_PATH_NOT_FOUND, nullptr},
        {nullptr, FALSE, ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CreateDirectoryW(c.path, nullptr), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.made != nullptr) {
            EXPECT_TRUE(std::filesystem::is_directory(c_root / c.made));
        }
    }
}

// What is refused is a non-null descriptor, not the structure itself: the second call passes one
// with a null descriptor and the inherit flag set, and succeeds.
TEST_F(DirectoryTest, RefusesSecurityDescriptors) {
    char descriptor[20] = {};
    SECURITY_ATTRIBUTES with{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    EXPECT_FALSE(CreateDirectoryW(u"C:\\secure", &with));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(exists("secure"));
    SECURITY_ATTRIBUTES without{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    EXPECT_TRUE(CreateDirectoryW(u"C:\\plain", &without));
}

TEST_F(DirectoryTest, NewDirectoriesHaveCreationTimes) {
    ASSERT_TRUE(CreateDirectoryA("C:\\stamped", nullptr));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\stamped", 0, &data));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Joins the two halves into one count of 100 ns units. The high half is widened before the
    // shift, because shifting a 32-bit value by 32 is undefined.
    const ULONGLONG created = data.ftCreationTime.dwLowDateTime | (ULONGLONG{data.ftCreationTime.dwHighDateTime} << 32);
    const ULONGLONG current = now.dwLowDateTime | (ULONGLONG{now.dwHighDateTime} << 32);
    // 10,000,000 units are one second: the stamp may lie up to one second after the current time
    // and up to 600 seconds before it.
    EXPECT_LE(created, current + 10000000);
    EXPECT_GE(created + 600 * 10000000ull, current);
}

TEST_F(DirectoryTest, RemovesWithTheHostsAnswers) {
    make_dir("empty");
    make_dir("full/inner");
    make_file("file");
    make_dir("target");
    std::filesystem::create_directory_symlink("target", c_root / "dir.link");
    std::filesystem::create_symlink("file", c_root / "file.link");
    struct Case {
        const char16_t* path;
        BOOL result;
        DWORD error;
    } cases[] = {
        {u"C:\\empty\\", TRUE, UNTOUCHED},
        {u"C:\\dir.link", TRUE, UNTOUCHED},  // the link goes, the directory it leads to stays
        {u"C:\\file.link", FALSE, ERROR_DIRECTORY},
        {u"C:\\full", FALSE, ERROR_DIR_NOT_EMPTY},
        {u"C:\\file", FALSE, ERROR_DIRECTORY},
        {u"C:\\missing", FALSE, ERROR_FILE_NOT_FOUND},
        {u"", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(RemoveDirectoryW(c.path), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(exists("empty"));
    EXPECT_TRUE(exists("full/inner"));
    EXPECT_FALSE(exists("dir.link"));
    EXPECT_TRUE(exists("target"));
    // RemoveDirectoryW failed on this link with ERROR_DIRECTORY, so it must still be there.
    EXPECT_TRUE(exists("file.link"));
}

TEST_F(DirectoryTest, RefusesTheCurrentDirectoryInAnyCase) {
    make_dir("Work/Here");
    set_current_directory(u"C:\\Work\\Here\\");
    // The current directory was set in another case and with a trailing backslash; neither may
    // hide the match.
    EXPECT_FALSE(RemoveDirectoryW(u"c:\\WORK\\here"));
    EXPECT_EQ(GetLastError(), 16u);
    EXPECT_FALSE(RemoveDirectoryW(u"."));
    EXPECT_EQ(GetLastError(), 16u);
    // Both refusals must come before the host is asked, so the count is still zero since SetUp
    // reset it.
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_REMOVE_DIRECTORY), 0u);
    // With the current directory moved away, the same directory can be removed, which shows that
    // nothing else was holding it.
    set_current_directory(u"C:\\");
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\work\\here"));
}

TEST_F(DirectoryTest, RefusesAReadOnlyDirectory) {
    make_dir("kept");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\kept", FILE_ATTRIBUTE_READONLY));
    // Reading the attribute back proves it was stored; the directory is empty, so the refusal
    // below can only come from the attribute.
    EXPECT_EQ(GetFileAttributesW(u"C:\\kept"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\kept"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace velmora::test
