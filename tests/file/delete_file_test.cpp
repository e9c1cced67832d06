// Deleting files, and the share modes that forbid it.
#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Calls DeleteFileW and DeleteFileA on a real directory mounted as drive C, then compares the
// result, the last error and what is left on disk. The first test also counts host calls, which
// tells a refusal made before the host is asked from an answer the host gave. The other tests
// cover handles still open, symbolic links, and files opened to vanish on close.
class DeleteFileTest : public FileTest {};

// The rows depend on their order: the first deletes gone.txt, so the second, with the same path,
// must find it missing.
TEST_F(DeleteFileTest, DeletesWithTheHostsAnswers) {
    make_file("gone.txt");
    make_dir("dir");
    struct Case {
        const char16_t* path;
        BOOL result;
        DWORD error;
        unsigned host_calls;
    } cases[] = {
        {u"C:\\gone.txt", TRUE, UNTOUCHED, 1},
        {u"C:\\gone.txt", FALSE, ERROR_FILE_NOT_FOUND, 1},
        {u"C:\\dir\\", FALSE, ERROR_ACCESS_DENIED, 0},  // refused before the host is asked
        {u"C:\\dir", FALSE, ERROR_ACCESS_DENIED, 1},
        {u"C:\\none\\x", FALSE, ERROR_PATH_NOT_FOUND, 1},
        {u"", FALSE, ERROR_PATH_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path) + (c.result ? ", succeeding" : ", failing"));
        // Clears the counts, so host_calls holds for this row alone.
        velmora_control_reset_host();
        // A success must leave the last error alone, so the succeeding row expects this sentinel
        // back.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(DeleteFileW(c.path), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_DELETE_FILE), c.host_calls);
    }
    EXPECT_TRUE(exists("dir"));
}

TEST_F(DeleteFileTest, OpenFilesRefuseUnlessTheyShareDelete) {
    make_file("held.txt");
    {
        handle_guard held(open(u"C:\\held.txt", GENERIC_READ_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
        ASSERT_TRUE(held.valid());
        EXPECT_FALSE(DeleteFileW(u"C:\\held.txt"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(exists("held.txt"));
    }
    {
        // The first guard has closed its handle by now, so only this share mode counts; the name
        // goes while this handle is still open.
        handle_guard shared(open(u"C:\\held.txt", GENERIC_READ_ACCESS, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
        ASSERT_TRUE(shared.valid());
        EXPECT_TRUE(DeleteFileA("C:\\held.txt"));
        EXPECT_FALSE(exists("held.txt"));
    }
}

TEST_F(DeleteFileTest, DeletesALinkNotItsTarget) {
    make_file("target.txt", "kept");
    std::filesystem::create_symlink("target.txt", c_root / "link");
    EXPECT_TRUE(DeleteFileW(u"C:\\link"));
    EXPECT_FALSE(exists("link"));
    EXPECT_EQ(content("target.txt"), "kept");
}

TEST_F(DeleteFileTest, DeleteOnCloseRemovesTheFileWithItsLastHandle) {
    HANDLE h = open(u"C:\\scratch.tmp", GENERIC_WRITE_ACCESS, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(exists("scratch.tmp"));
    // Its open asked for delete access: a second open must share delete.
    HANDLE other = open(u"C:\\scratch.tmp", GENERIC_READ_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // No DeleteFileW is involved: the close itself must remove the name.
    ASSERT_TRUE(kernel32::CloseHandle(h));
    EXPECT_FALSE(exists("scratch.tmp"));
}

}  // namespace
}  // namespace velmora::test
