// Hard and symbolic links, kept inside the drive roots.
#include "file_fixture.h"

namespace velmora::test {
namespace {

class LinksTest : public FileTest {};

TEST_F(LinksTest, HardLinksShareTheirContents) {
    make_file("original", "shared");
    ASSERT_TRUE(CreateHardLinkW(u"C:\\link", u"C:\\original", nullptr));
    EXPECT_EQ(content("link"), "shared");
    EXPECT_EQ(std::filesystem::hard_link_count(c_root / "original"), 2u);
    char reserved[24] = {};
    struct Case {
        const char16_t* link;
        const char16_t* existing;
        LPSECURITY_ATTRIBUTES reserved;
        DWORD error;
    } cases[] = {
        {u"C:\\x", u"C:\\original", reinterpret_cast<LPSECURITY_ATTRIBUTES>(reserved), ERROR_INVALID_PARAMETER},
        {u"", u"C:\\original", nullptr, ERROR_INVALID_PARAMETER},
        {u"C:\\link", u"C:\\original", nullptr, ERROR_ALREADY_EXISTS},
        {u"C:\\x", u"C:\\missing", nullptr, ERROR_FILE_NOT_FOUND},
        {u"D:\\x", u"C:\\original", nullptr, ERROR_NOT_SAME_DEVICE},
        {u"C:\\x", u"C:\\windows", nullptr, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.link) << " to " << narrow(c.existing)
                                        << (c.reserved ? " with attributes" : ""));
        EXPECT_FALSE(CreateHardLinkW(c.link, c.existing, c.reserved));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Every target is stored relative to the link's directory, so a program
// outside the drive that follows the link stays inside the root.
TEST_F(LinksTest, SymbolicLinksStoreTheirTargetFromTheLinksDirectory) {
    make_file("dir/target.txt", "through the link");
    make_file("other.txt", "beside the directory");
    struct Case {
        const char16_t* link;
        const char16_t* target;
        const char* stored;
        const char* linux_link;
        const char* content;  // read through the link, null when it leads to nothing
    } cases[] = {
        {u"C:\\relative", u"dir\\target.txt", "dir/target.txt", "relative", "through the link"},
        {u"C:\\dir\\absolute", u"C:\\dir\\target.txt", "target.txt", "dir/absolute", "through the link"},
        {u"C:\\dir\\up", u"C:\\other.txt", "../other.txt", "dir/up", "beside the directory"},
        {u"C:\\dir\\rooted", u"\\other.txt", "../other.txt", "dir/rooted", "beside the directory"},
        {u"C:\\dir\\verbatim", u"\\\\?\\C:\\dir\\.\\target.txt", "target.txt", "dir/verbatim",
         "through the link"},
        {u"C:\\dir\\climb", u"..\\other.txt", "../other.txt", "dir/climb", "beside the directory"},
        {u"C:\\dir\\root", u"C:\\", "..", "dir/root", nullptr},
        {u"C:\\pw", u"C:\\etc\\shadow", "etc/shadow", "pw", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linux_link);
        ASSERT_TRUE(CreateSymbolicLinkW(c.link, c.target, 2));
        EXPECT_EQ(std::filesystem::read_symlink(c_root / c.linux_link), c.stored);
        if (c.content != nullptr) {
            EXPECT_EQ(content(c.linux_link), c.content);
        }
    }
    EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\absolute"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\root"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\pw"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(LinksTest, SymbolicLinksRefuseWhatTheyCannotKeepInsideTheRoot) {
    make_dir("dir");
    struct Case {
        const char16_t* link;
        const char16_t* target;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {u"C:\\l", u"dir", 1, ERROR_NOT_SUPPORTED},
        {u"C:\\l", u"dir", 4, ERROR_INVALID_PARAMETER},
        {u"C:\\l", u"", 0, ERROR_INVALID_PARAMETER},
        {u"C:\\dir", u"x", 0, ERROR_ALREADY_EXISTS},
        {u"C:\\l", u"D:\\elsewhere", 0, ERROR_NOT_SAME_DEVICE},
        {u"C:\\l", u"\\\\server\\share", 0, ERROR_NOT_SUPPORTED},
        {u"C:\\l", u"C:relative", 0, ERROR_NOT_SUPPORTED},
        {u"C:\\l", u"..\\x", 0, ERROR_ACCESS_DENIED},
        {u"C:\\dir\\l", u"..\\..\\x", 0, ERROR_ACCESS_DENIED},
        {u"C:\\dir\\l", u"a\\..\\..\\..\\x", 0, ERROR_ACCESS_DENIED},
        {u"C:\\l", u"C:\\..\\x", 0, ERROR_ACCESS_DENIED},
        {u"C:\\l", u"\\..\\etc\\passwd", 0, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.link) << " to " << narrow(c.target) << ", flags " << c.flags);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(CreateSymbolicLinkW(c.link, c.target, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(exists("l"));
    EXPECT_FALSE(exists("dir/l"));
    const std::u16string long_target(260, u'a');
    EXPECT_FALSE(CreateSymbolicLinkW(u"C:\\l", long_target.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

// Links made by other programs, or stored absolute by earlier versions, are
// still read inside the root.
TEST_F(LinksTest, LinksOnDiskThatClimbOrStartAtTheTopStayInside) {
    make_file("inside.txt", "root file");
    std::filesystem::create_symlink("../../../../../inside.txt", c_root / "escape");
    // ".." stops at the drive root, so the link names C:\inside.txt.
    EXPECT_EQ(GetFileAttributesW(u"C:\\escape"), FILE_ATTRIBUTE_ARCHIVE);
    handle_guard h(open(u"C:\\escape", GENERIC_READ_ACCESS, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(h.valid());
    char buffer[16] = {};
    DWORD done = 0;
    ASSERT_TRUE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "root file");
    std::filesystem::create_symlink("/inside.txt", c_root / "absolute");
    EXPECT_EQ(GetFileAttributesW(u"C:\\absolute"), FILE_ATTRIBUTE_ARCHIVE);
    std::filesystem::create_symlink("/etc/passwd", c_root / "outside");
    EXPECT_EQ(GetFileAttributesW(u"C:\\outside"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace velmora::test
