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
    // The address of this zeroed block is enough for the first case, which expects any non-null
    // reserved argument of this kind to be refused with ERROR_INVALID_PARAMETER.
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
    // The cases lean on what came before: C:\link exists from the first call, so repeating that
    // call gives ERROR_ALREADY_EXISTS. C:\x can serve several cases because every call that names
    // it must fail and leave nothing behind.
    for (const Case& c : cases) {
        EXPECT_FALSE(CreateHardLinkW(c.link, c.existing, c.reserved));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(LinksTest, SymbolicLinksKeepTheirTargetAsWritten) {
    make_file("dir/target.txt", "through the link");
    // The target is stored relative, with its separators turned for the host: dir\target.txt reads
    // back as dir/target.txt and resolves from the directory that holds the link.
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\relative", u"dir\\target.txt", 0));
    EXPECT_EQ(std::filesystem::read_symlink(c_root / "relative"), "dir/target.txt");
    EXPECT_EQ(content("relative"), "through the link");
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\dir\\absolute", u"C:\\dir\\target.txt", 2));
    // An absolute target is kept from the drive root, never from the Linux root.
    EXPECT_EQ(std::filesystem::read_symlink(c_root / "dir/absolute"), "/dir/target.txt");
    // Following the stored /dir/target.txt from the Linux root would miss the file, so getting its
    // attributes shows that the lookup starts again at the C: root.
    EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\absolute"), FILE_ATTRIBUTE_ARCHIVE);

    struct Case {
        const char16_t* link;
        const char16_t* target;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {u"C:\\l", u"dir", 1, ERROR_NOT_SUPPORTED},
        {u"C:\\l", u"dir", 4, ERROR_INVALID_PARAMETER},
        {u"C:\\l", u"", 0, ERROR_INVALID_PARAMETER},
        {u"C:\\relative", u"x", 0, ERROR_ALREADY_EXISTS},
        {u"C:\\l", u"D:\\elsewhere", 0, ERROR_NOT_SAME_DEVICE},
        {u"C:\\l", u"\\\\server\\share", 0, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CreateSymbolicLinkW(c.link, c.target, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // With its terminator this target takes 261 units, one more than a classic 260-unit path
    // buffer holds.
    const std::u16string long_target(260, u'a');
    EXPECT_FALSE(CreateSymbolicLinkW(u"C:\\l", long_target.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(LinksTest, LinksClimbingOutOfTheRootStayInside) {
    make_file("inside.txt", "root file");
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\escape", u"..\\..\\..\\..\\..\\inside.txt", 0));
    // ".." stops at the drive root, so the link names C:\inside.txt.
    EXPECT_EQ(GetFileAttributesW(u"C:\\escape"), FILE_ATTRIBUTE_ARCHIVE);
    // Opening has to resolve the link by the same rule as the attribute query, so the file is read
    // through it as well.
    handle_guard h(open(u"C:\\escape", GENERIC_READ_ACCESS, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(h.valid());
    char buffer[16] = {};
    DWORD done = 0;
    ASSERT_TRUE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, nullptr));
    // ReadFile adds no terminator, so the string is built from the byte count, 9 here.
    EXPECT_EQ(std::string(buffer, done), "root file");
    // A target that starts with a backslash but has no drive belongs to the link's own drive.
    // Creating the link succeeds although C:\etc does not exist; only following it fails, with
    // ERROR_PATH_NOT_FOUND because a directory on the way is absent.
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\outside", u"\\etc\\passwd", 0));
    EXPECT_EQ(GetFileAttributesW(u"C:\\outside"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace velmora::test
