// One name, one file: CreateFileW reaches the file that GetFileAttributesW,
// MoveFileExW and DeleteFileW reach under the same name, and a DOS device
// name opens the device rather than making a file of that name.
#include "file_fixture.h"

namespace velmora::test {
namespace {

// Adds nothing to FileTest. The derived type only gives these tests a suite name of their own,
// while the drive C directory c_root and helpers such as open, make_file and entries are
// inherited.
class OneNameTest : public FileTest {};

constexpr DWORD READ = GENERIC_READ_ACCESS;
constexpr DWORD WRITE = GENERIC_WRITE_ACCESS;

// Each row runs one life of a file under a single spelling: write, refused creation, attributes,
// move away and back, delete. A spelling resolved differently by one of these calls shows up as a
// wrong count, a wrong error or a stray file.
TEST_F(OneNameTest, EveryNameFormReachesOneFile) {
    struct Case {
        const char16_t* name;
        const char* file;  // the file of drive C the name reaches
    } cases[] = {
        {u"C:\\report.txt", "report.txt"},
        {u"C:\\report.txt.", "report.txt"},
        {u"C:\\report.txt. . ", "report.txt"},
        {u"C:\\REPORT.TXT", "report.txt"},
        {u"C:\\dir\\..\\report.txt", "report.txt"},
        {u"C:/dir/./new.txt", "dir/new.txt"},
        {u"C:\\dir.\\new.txt", "dir/new.txt"},
        {u"C:\\\\dir\\\\new.txt", "dir/new.txt"},
        {u"report.txt", "report.txt"},
        {u"\\dir\\new.txt", "dir/new.txt"},
        {u"C:report.txt", "report.txt"},
        {u"\\\\?\\C:\\report.txt", "report.txt"},
    };
    for (const Case& c : cases) {
        // The iterator constructor converts each unit to a char, which is lossless here because
        // the names are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        make_dir("dir");
        make_file("report.txt", "old");
        // For report.txt this text is 16 + 10 = 26 bytes, longer than the three bytes of "old".
        // OPEN_ALWAYS does not truncate, so a shorter text would leave old bytes behind it and the
        // comparison below would fail.
        const std::string written = "written through " + std::string(c.file);
        // Selects the expected counts. A dir/new.txt row creates its file, so dir gains one entry,
        // while the other rows open the report.txt made above and leave dir empty.
        const bool in_dir = std::string(c.file) == "dir/new.txt";
        {
            // The inner block ends the guard's life before the name is used again. The open shares
            // nothing (0), so a handle still held would get in the way of the later open, move and
            // delete.
            handle_guard h(open(c.name, WRITE, 0, OPEN_ALWAYS));
            ASSERT_TRUE(h.valid()) << GetLastError();
            DWORD done = 0;
            ASSERT_TRUE(kernel32::WriteFile(h.h, written.data(), static_cast<DWORD>(written.size()), &done, nullptr));
        }
        EXPECT_EQ(content(c.file), written);
        EXPECT_EQ(entries(), 2u);  // report.txt and dir: nothing made beside them
        EXPECT_EQ(entries("dir"), in_dir ? 1u : 0u);

        // CREATE_NEW can fail with ERROR_FILE_EXISTS only if this spelling leads to the file just
        // written. A success would mean that a second file had been made.
        handle_guard again(open(c.name, WRITE, 0, CREATE_NEW));
        EXPECT_FALSE(again.valid());
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
        EXPECT_EQ(GetFileAttributesW(c.name), FILE_ATTRIBUTE_ARCHIVE);
        // The neutral target name lets the content be checked without the spelling under test.
        // Flags of 0 do not allow replacing, so the move back also needs the old name to be free.
        ASSERT_TRUE(MoveFileExW(c.name, u"C:\\moved", 0));
        EXPECT_EQ(content("moved"), written);
        ASSERT_TRUE(MoveFileExW(u"C:\\moved", c.name, 0));  // back, under the name as written
        EXPECT_EQ(GetFileAttributesW(c.name), FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_TRUE(DeleteFileW(c.name));
        EXPECT_EQ(entries(), in_dir ? 2u : 1u);  // what the row did not make is left
        EXPECT_EQ(entries("dir"), 0u);
        // Brings the drive back to empty for the next row. Removing report.txt is harmless when
        // the row has already deleted it, since a missing path is no error for
        // std::filesystem::remove.
        std::filesystem::remove_all(c_root / "dir");
        std::filesystem::remove(c_root / "report.txt");
    }
}

// A device name opens the device, or fails as the platform does without it;
// the name operations refuse it (50), and no file of that name is made.
TEST_F(OneNameTest, DeviceNamesOpenDevicesAndMakeNoFile) {
    make_dir("dir");
    struct Case {
        const char16_t* name;
        DWORD access;
        // The directory part still counts for a device name: NUL in the existing C:\dir opens,
        // while the same name in C:\missing gives ERROR_PATH_NOT_FOUND.
        DWORD error;  // of CreateFileW; 0 when it opens
    } cases[] = {
        {u"NUL", WRITE, 0},
        {u"nul.txt", READ | WRITE, 0},
        {u"C:\\dir\\NUL", WRITE, 0},
        {u"C:\\dir\\nul .dat", READ, 0},
        {u"\\\\.\\NUL", WRITE, 0},
        {u"CON", WRITE, 0},
        {u"C:\\dir\\con.txt", READ, 0},
        {u"CONIN$", READ, 0},
        {u"conout$", WRITE, 0},
        {u"COM1", WRITE, ERROR_FILE_NOT_FOUND},
        {u"C:\\dir\\lpt1.txt", WRITE, ERROR_FILE_NOT_FOUND},
        {u"aux", READ, ERROR_FILE_NOT_FOUND},
        {u"\\\\.\\PRN", WRITE, ERROR_FILE_NOT_FOUND},
        {u"C:\\missing\\NUL", WRITE, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        // The outcome must not depend on the disposition. CREATE_NEW would refuse an existing
        // file, yet it has to open a device just as OPEN_EXISTING does.
        for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING}) {
            SetLastError(UNTOUCHED);
            HANDLE h = open(c.name, c.access, 0, disposition);
            if (c.error == 0) {
                EXPECT_NE(h, INVALID_HANDLE_VALUE);
                EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
                // The top four bits tell the handles apart: 0x40000003 >> 28 is 4, a console
                // handle, which later opens must get again. Other handles are closed on each pass,
                // as every row opens its name three times.
                if (reinterpret_cast<ULONG_PTR>(h) >> 28 != 4) kernel32::CloseHandle(h);  // console handles stay
            } else {
                EXPECT_EQ(h, INVALID_HANDLE_VALUE);
                EXPECT_EQ(GetLastError(), c.error);
            }
        }
        EXPECT_EQ(entries(), 1u);
        EXPECT_EQ(entries("dir"), 0u);
        EXPECT_EQ(GetFileAttributesW(c.name), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        EXPECT_FALSE(DeleteFileW(c.name));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        EXPECT_FALSE(MoveFileExW(c.name, u"C:\\moved", 0));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
}

TEST_F(OneNameTest, TheNullDeviceEndsReadsAndDropsWrites) {
    // This test makes no dir, so the open works only if "dir\.." is folded away before any
    // directory is looked up.
    handle_guard h(open(u"C:\\dir\\..\\NUL", READ | WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(h.valid());
    handle_guard second(open(u"\\\\.\\nul", READ | WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(second.valid());  // no sharing on the device
    DWORD done = 0;
    ASSERT_TRUE(kernel32::WriteFile(h.h, "dropped", 7, &done, nullptr));
    EXPECT_EQ(done, 7u);
    char buffer[8];
    ASSERT_TRUE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, nullptr));
    // The count still held 7 from the write, so 0 proves that ReadFile stored it. Success with no
    // bytes is how the end of a file is reported.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(OneNameTest, TheConsoleNamesGiveTheConsoleHandles) {
    struct Case {
        const char16_t* name;
        DWORD access;
        ULONG_PTR handle;
    } cases[] = {
        {u"CONIN$", READ, 0x40000003},
        {u"CONOUT$", WRITE, 0x40000007},
        {u"CON", READ, 0x40000003},
        {u"CON", WRITE, 0x40000007},
        {u"C:\\dir\\..\\con.log", READ | WRITE, 0x40000007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.name) << ", access " << std::hex << c.access);
        // Handles are compared by value and never closed, because an open gives the existing
        // console handle. For CON the access decides: READ alone gives the input handle
        // 0x40000003, and WRITE, even together with READ, gives the output handle 0x40000007.
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(open(c.name, c.access, FILE_SHARE_READ, OPEN_EXISTING)), c.handle);
    }
}

}  // namespace
}  // namespace velmora::test
