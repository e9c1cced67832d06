// File attributes by name, wide and ANSI.
#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>

#include <chrono>
#include <thread>

#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Drives the attribute calls against real files below the fixture's root and compares both the
// return value and the last error. Most tests run a table of cases through one loop. UNTOUCHED is
// a marker value for the last error: finding it after a call shows that a success left the last
// error alone. The closing test replaces the host's answers with forced ones, to pin down how each
// service's number is translated.
class AttributesTest : public FileTest {};

TEST_F(AttributesTest, QueriesNamesOfEveryKind) {
    make_file("dir/file.txt");
    make_dir("dir/sub");
    struct Case {
        const char16_t* path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {u"C:\\dir\\file.txt", FILE_ATTRIBUTE_ARCHIVE, UNTOUCHED},
        {u"c:\\DIR\\FILE.TXT", FILE_ATTRIBUTE_ARCHIVE, UNTOUCHED},  // names resolve without case
        {u"C:\\dir\\sub", FILE_ATTRIBUTE_DIRECTORY, UNTOUCHED},
        {u"C:\\dir\\sub\\", FILE_ATTRIBUTE_DIRECTORY, UNTOUCHED},
        {u"C:\\", FILE_ATTRIBUTE_DIRECTORY, UNTOUCHED},
        {u"dir\\file.txt", FILE_ATTRIBUTE_ARCHIVE, UNTOUCHED},  // relative to the current directory
        {u"C:\\dir\\missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"C:\\missing\\file", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {nullptr, INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(AttributesTest, StoresWhatIsSetAndEnforcesReadOnly) {
    make_file("f.txt", "data");
    struct Case {
        DWORD set;
        DWORD read_back;
    } cases[] = {
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL},  // the host's own bits cannot be set
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << std::hex << c.set);
        ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", c.set));
        EXPECT_EQ(GetFileAttributesW(u"C:\\f.txt"), c.read_back);
    }

    ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_READONLY));
    // Tests run as root, whom Linux lets write anything: the host refuses itself.
    HANDLE h = open(u"C:\\f.txt", GENERIC_WRITE_ACCESS, 0, OPEN_EXISTING);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(u"C:\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    handle_guard reader(open(u"C:\\f.txt", GENERIC_READ_ACCESS, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_TRUE(reader.valid());
    reader.close();
    EXPECT_EQ(content("f.txt"), "data");

    ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\f.txt"));
    EXPECT_FALSE(exists("f.txt"));
}

// The host keeps what it read of files and directories that have not changed
// for a while; changes made outside the library must still be seen at once.
TEST_F(AttributesTest, ChangesMadeOutsideAreSeenAtOnce) {
    make_file("d/f", "x");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\d\\f", FILE_ATTRIBUTE_HIDDEN));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the settling time of ns-precise times
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\d\\f", 0, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(u"C:\\d\\f"), FILE_ATTRIBUTE_HIDDEN);

    // Another program stores other attributes in the record.
    const unsigned char record[16] = {1, 0, 0, 0, FILE_ATTRIBUTE_SYSTEM, 0, 0, 0};
    ASSERT_EQ(setxattr((c_root / "d/f").c_str(), "user.velmora.dos", record, sizeof record, 0), 0);
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\d\\f", 0, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(GetFileAttributesW(u"C:\\d\\f"), FILE_ATTRIBUTE_SYSTEM);

    // ...renames the directory and makes another of that name...
    std::filesystem::rename(c_root / "d", c_root / "e");
    make_file("d/f", "longer content");
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\d\\f", 0, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.nFileSizeLow, 14u);

    // ...or puts a link to a directory outside in its place.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\d\\f", 0, &data));
    std::filesystem::create_directory_symlink(d_root, c_root / "link");
    make_file("f", "outside", &d_root);
    ASSERT_EQ(renameat2(AT_FDCWD, (c_root / "d").c_str(), AT_FDCWD, (c_root / "link").c_str(), RENAME_EXCHANGE), 0);
    EXPECT_EQ(GetFileAttributesW(u"C:\\d\\f"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);  // an absolute link leads from the drive root
}

TEST_F(AttributesTest, SetOnMissingNamesFails) {
    EXPECT_FALSE(SetFileAttributesW(u"C:\\missing", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributesW(u"", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(AttributesTest, ExtendedQueryFillsSizeAndTimes) {
    // 70000 does not fit in 16 bits, so a size cut to a short would show up as 4464.
    make_file("f.bin", std::string(70000, 'z'));
    struct stat st {};
    ASSERT_EQ(stat((c_root / "f.bin").c_str(), &st), 0);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\f.bin", 0, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    const ULONGLONG written = data.ftLastWriteTime.dwLowDateTime | (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32);
    // FILETIME counts 100-ns units from 1601 and Unix time starts in 1970, and the constant is the
    // distance between them. A time of 1 s and 250 ns gives 10000000 + 2 + 116444736000000000,
    // with the rest of the nanoseconds cut off.
    EXPECT_EQ(written, ULONGLONG(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + 116444736000000000ull);
    const ULONGLONG created = data.ftCreationTime.dwLowDateTime | (ULONGLONG{data.ftCreationTime.dwHighDateTime} << 32);
    EXPECT_NE(created, 0u);
    // The creation time may come from another source than the write time, so it may lie up to one
    // second (10000000 units) after it.
    EXPECT_LE(created, written + 10000000);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    make_dir("d");
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\d", 0, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 0u);
}

TEST_F(AttributesTest, ExtendedQueryChecksLevelAndRecordFirst) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    struct Case {
        const char* what;
        const char16_t* path;
        DWORD level;
        void* record;
        DWORD error;
    } cases[] = {
        {"unknown level before the name", u"C:\\missing", 1, &data, ERROR_INVALID_PARAMETER},
        {"no record before the name", u"", 0, nullptr, ERROR_INVALID_PARAMETER},
        {"empty name", u"", 0, &data, ERROR_PATH_NOT_FOUND},
        {"missing file", u"C:\\missing", 0, &data, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(GetFileAttributesExW(c.path, c.level, c.record));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(AttributesTest, AnsiFormsConvertAndRefuseLongNames) {
    make_file("ansi.txt");
    EXPECT_EQ(GetFileAttributesA("C:\\ansi.txt"), FILE_ATTRIBUTE_ARCHIVE);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA("C:\\ansi.txt", 0, &data));
    EXPECT_TRUE(SetFileAttributesA("C:\\ansi.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesA("C:\\ansi.txt"), FILE_ATTRIBUTE_HIDDEN);
    // The name is 403 characters long, beyond the 260 of MAX_PATH, and must be refused as too long
    // instead of being cut short and looked up.
    const std::string long_name = "C:\\" + std::string(400, 'a');
    EXPECT_EQ(GetFileAttributesA(long_name.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace
}  // namespace velmora::test

// Each service's answer is read as its kind: attribute-or-error for the path
// query, an NT status for the handle query, a plain error code for the others.
namespace velmora::test {
namespace {

TEST_F(AttributesTest, HostAnswersAreReadByTheirServicesKind) {
    make_file("f");
    make_dir("t");
    struct Case {
        ULONG_PTR service;
        DWORD answer;
        DWORD (*call)();
        DWORD result;
        DWORD error;
    } cases[] = {
        {host::SERVICE_PATH_QUERY, 0x80070005, [] { return GetFileAttributesW(u"C:\\f"); }, INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
        {host::SERVICE_PATH_QUERY, 0xC0000022, [] { return GetFileAttributesW(u"C:\\f"); }, INVALID_FILE_ATTRIBUTES, ERROR_NOT_SUPPORTED},
        {host::SERVICE_PATH_QUERY, 0x21, [] { return GetFileAttributesW(u"C:\\f"); }, 0x21, UNTOUCHED},
        {host::SERVICE_PATH_QUERY, 0x80070003,
         [] {
             WIN32_FILE_ATTRIBUTE_DATA data;
             return DWORD(GetFileAttributesExW(u"C:\\f", 0, &data));
         },
         FALSE, ERROR_PATH_NOT_FOUND},
        {host::SERVICE_PATH_QUERY, 0x10, [] { return DWORD(PathFileExistsW(u"C:\\gone")); }, TRUE, UNTOUCHED},
        {host::SERVICE_PATH_QUERY, 0x80, [] {
             WCHAR name[260];
             return GetTempFileNameW(u"C:\\t", u"p", 1, name);
         },
         0, ERROR_DIRECTORY},
        {host::SERVICE_DELETE_FILE, 1234, [] { return DWORD(DeleteFileW(u"C:\\f")); }, FALSE, 1234},
        {host::SERVICE_CREATE_DIRECTORY, 0x80070005, [] { return DWORD(CreateDirectoryW(u"C:\\d", nullptr)); }, FALSE, 0x80070005},
        {host::SERVICE_SET_FILE_INFORMATION, ERROR_SHARING_VIOLATION, [] { return DWORD(SetFileAttributesW(u"C:\\f", 0x80)); }, FALSE,
         ERROR_SHARING_VIOLATION},
        {host::SERVICE_MOVE_FILE, ERROR_NOT_SAME_DEVICE, [] { return DWORD(MoveFileExW(u"C:\\f", u"C:\\g", 0)); }, FALSE,
         ERROR_NOT_SAME_DEVICE},
        {host::SERVICE_HANDLE_QUERY, 0xC0000008,
         [] {
             DWORD flags;
             return DWORD(GetHandleInformation(reinterpret_cast<HANDLE>(ULONG_PTR{0x1234}), &flags));
         },
         FALSE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service " << std::hex << c.service << " answering " << c.answer);
        SetLastError(UNTOUCHED);
        velmora_control_force_host_result(c.service, c.answer, 1);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        velmora_control_force_host_result(c.service, 0, 0);
    }
    EXPECT_TRUE(exists("f"));
}

}  // namespace
}  // namespace velmora::test
