// Moving files: within a drive, across drives, with and without replacing.
#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Moves files through the Windows calls and then checks the return value, the last error and the
// files left on the two drives. Each test makes its own files, with C: as the source and D: as the
// target for moves across drives. MoveFileExW refuses to cross drives, while MoveFileWithProgressW
// may copy the data and then delete the source. Refused moves are followed by checks that the
// files are still there with their old content.
class MoveFileTest : public FileTest {};

constexpr DWORD REPLACE = 0x1;
// Changes the outcome only for MoveFileWithProgressW; MoveFileExW gives ERROR_NOT_SAME_DEVICE
// across drives with or without it.
constexpr DWORD COPY_ALLOWED = 0x2;

TEST_F(MoveFileTest, ChecksArgumentsBeforeTheHost) {
    make_file("a");
    struct Case {
        const char16_t* from;
        const char16_t* to;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {u"C:\\a", nullptr, 0, ERROR_INVALID_PARAMETER},
        {u"C:\\a", u"", 0, ERROR_INVALID_PARAMETER},
        {nullptr, u"C:\\b", 0, ERROR_INVALID_PARAMETER},
        {u"C:\\a", u"C:\\b", 0x4, ERROR_NOT_SUPPORTED},  // delayed until restart
        {u"C:\\a", u"C:\\b", 0x10, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // Some rows hold null names, so narrow has to accept null.
        SCOPED_TRACE(testing::Message() << narrow(c.from) << " to " << narrow(c.to) << ", flags " << c.flags);
        EXPECT_FALSE(MoveFileExW(c.from, c.to, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Zero calls show that these errors are decided before the host is asked to move anything.
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_MOVE_FILE), 0u);
    EXPECT_TRUE(exists("a"));
}

TEST_F(MoveFileTest, MovesAndReplacesOnlyWhenAsked) {
    make_file("src", "new");
    make_file("dst", "old");
    EXPECT_FALSE(MoveFileExW(u"C:\\src", u"C:\\dst", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A refused move leaves the destination's old content in place.
    EXPECT_EQ(content("dst"), "old");
    EXPECT_TRUE(MoveFileExW(u"C:\\src", u"C:\\dst", REPLACE));
    EXPECT_EQ(content("dst"), "new");
    EXPECT_FALSE(exists("src"));

    make_dir("sub");
    EXPECT_TRUE(MoveFileW(u"C:\\dst", u"C:\\sub\\moved"));
    EXPECT_EQ(content("sub/moved"), "new");
    // The narrow-string form takes the same path and puts the file back in the root.
    EXPECT_TRUE(MoveFileExA("C:\\sub\\moved", "C:\\back", 0));
    EXPECT_EQ(content("back"), "new");
}

TEST_F(MoveFileTest, HostAnswersTheHardCases) {
    make_file("file", "1");
    make_file("readonly", "2");
    make_dir("dir/inner");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\readonly", FILE_ATTRIBUTE_READONLY));
    // Targets here include a missing directory, a read-only file, an existing directory, and a
    // directory inside the one being moved.
    struct Case {
        const char16_t* from;
        const char16_t* to;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {u"C:\\missing", u"C:\\x", 0, ERROR_FILE_NOT_FOUND},
        {u"C:\\file", u"C:\\nowhere\\x", 0, ERROR_PATH_NOT_FOUND},
        {u"C:\\file", u"C:\\readonly", REPLACE, ERROR_ACCESS_DENIED},
        {u"C:\\file", u"C:\\dir", REPLACE, ERROR_ACCESS_DENIED},
        {u"C:\\dir", u"C:\\dir\\inner\\dir", 0, ERROR_ACCESS_DENIED},
        {u"C:\\file", u"D:\\file", 0, ERROR_NOT_SAME_DEVICE},
        {u"C:\\file", u"D:\\file", COPY_ALLOWED, ERROR_NOT_SAME_DEVICE},  // the plain move never copies
    };
    // Several rows use the same source file, so each relies on the earlier ones having failed
    // without moving it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.from) << " to " << narrow(c.to) << ", flags " << c.flags);
        EXPECT_FALSE(MoveFileExW(c.from, c.to, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(content("file"), "1");
    EXPECT_EQ(content("readonly"), "2");
}

TEST_F(MoveFileTest, ChangesOnlyTheCaseOfAName) {
    make_file("lower.txt", "same");
    // Both names mean the same file when case is ignored, yet the move passes without REPLACE: a
    // file is not in its own way.
    EXPECT_TRUE(MoveFileExW(u"C:\\lower.txt", u"C:\\LOWER.TXT", 0));
    EXPECT_TRUE(exists("LOWER.TXT"));
    EXPECT_FALSE(exists("lower.txt"));
    EXPECT_EQ(content("LOWER.TXT"), "same");
}

TEST_F(MoveFileTest, OpenFilesWithoutDeleteSharingStay) {
    make_file("open.txt");
    // This handle shares reading but not deleting, and a move needs delete sharing from whoever
    // has the file open.
    handle_guard held(open(u"C:\\open.txt", GENERIC_READ_ACCESS, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(MoveFileExW(u"C:\\open.txt", u"C:\\renamed.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Closing first is what lets the same move pass below, so the open handle was the only
    // obstacle.
    held.close();
    EXPECT_TRUE(MoveFileExW(u"C:\\open.txt", u"C:\\renamed.txt", 0));
}

TEST_F(MoveFileTest, WithProgressCopiesAcrossDrives) {
    // Large enough that the copy reports progress more than once, as checked below.
    make_file("big.bin", std::string(200000, 'q'));
    make_file("taken", "old", &d_root);
    // Both copy attempts share this record, so calls counts across them and total keeps the last
    // value reported.
    struct Progress {
        int calls = 0;
        LONGLONG total = 0;
    } progress;
    // The lambda captures nothing, so it converts to a plain function pointer; its state comes in
    // through context.
    auto routine = [](LARGE_INTEGER total, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                      LPVOID context) CALLBACK -> DWORD {
        auto* p = static_cast<Progress*>(context);
        ++p->calls;
        p->total = total.QuadPart;
        // Any other answer could stop or change the copy.
        return PROGRESS_CONTINUE;
    };
    // Without replace, an existing destination on the other drive stops the copy.
    EXPECT_FALSE(MoveFileWithProgressW(u"C:\\big.bin", u"D:\\taken", routine, &progress, COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(content("taken", &d_root), "old");
    EXPECT_TRUE(exists("big.bin"));

    EXPECT_TRUE(MoveFileWithProgressW(u"C:\\big.bin", u"D:\\taken", routine, &progress, COPY_ALLOWED | REPLACE));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // After the copy the source is deleted, which makes it a move.
    EXPECT_FALSE(exists("big.bin"));
    EXPECT_EQ(content("taken", &d_root), std::string(200000, 'q'));
    EXPECT_GT(progress.calls, 1);
    EXPECT_EQ(progress.total, 200000);

    // Without the copy flag the move across drives just fails.
    make_file("stay", "s");
    EXPECT_FALSE(MoveFileWithProgressW(u"C:\\stay", u"D:\\stay", nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(exists("stay"));
}

TEST_F(MoveFileTest, WithProgressSucceedsWhenTheSourceCannotBeDeleted) {
    make_file("ro", "data");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ro", FILE_ATTRIBUTE_READONLY));
    // The copy succeeds but the read-only source cannot be deleted. The call still returns TRUE,
    // and only the last error tells that the source remains.
    EXPECT_TRUE(MoveFileWithProgressW(u"C:\\ro", u"D:\\ro", nullptr, nullptr, COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);  // the data moved; the source stays
    EXPECT_EQ(content("ro", &d_root), "data");
    // The copy carries the attributes along, so the new file is read-only too.
    EXPECT_EQ(GetFileAttributesW(u"D:\\ro"), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(exists("ro"));
}

}  // namespace
}  // namespace velmora::test
