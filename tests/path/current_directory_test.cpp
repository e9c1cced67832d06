// The current directory: reading it, setting it, and its record checks.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "path_fixture.h"

namespace velmora::test {
namespace {

using CurrentDirectory = PathTest;

// A return of 300 or more would be the size needed and not a length written, so the buffer is read
// only below that. Failure gives an empty string, which equals no directory the tests expect.
std::u16string current() {
    WCHAR buffer[300];
    const DWORD n = GetCurrentDirectoryW(300, buffer);
    return n > 0 && n < 300 ? std::u16string(buffer, n) : std::u16string();
}

TEST_F(CurrentDirectory, ReadsWithoutTheTrailingBackslash) {
    struct Case {
        const char16_t* stored;
        const char16_t* read;
    };
    // A root keeps its backslash, since "C:" alone would mean something else; other directories
    // lose it. The last row is stored without one and must read back whole.
    const Case cases[] = {{u"C:\\", u"C:\\"}, {u"C:\\w\\", u"C:\\w"}, {u"D:\\a\\b", u"D:\\a\\b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.stored));
        set_current_directory(c.stored);
        WCHAR buffer[16];
        const DWORD length = static_cast<DWORD>(std::u16string(c.read).size());
        EXPECT_EQ(GetCurrentDirectoryW(16, buffer), length);
        EXPECT_EQ(std::u16string(buffer), c.read);
        // A buffer of exactly the text's length has no room for the terminator, so the size needed
        // comes back: for "C:\w" a size of 4 gives 5. Size 0 gives the same answer.
        EXPECT_EQ(GetCurrentDirectoryW(length, buffer), length + 1);
        EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), length + 1);
    }
    // Being too small is not an error: the calls above must have left the last error alone.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(GetCurrentDirectoryW(4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CurrentDirectory, UnusableRecordGives3) {
    process_parameters_restorer parameters;
    UNICODE_STRING& cd = parameters->CurrentDirectory.DosPath;
    // The '#' shows that the zero checked below was written by the failing call.
    WCHAR buffer[300] = {u'#'};
    cd.Length = 0;
    EXPECT_EQ(GetCurrentDirectoryW(300, buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(buffer[0], 0);
    // Length counts bytes. 5 is odd and so can't be a whole number of 16-bit units; 520 bytes are
    // 260 units, too many for a directory.
    for (USHORT length : {USHORT(5), USHORT(520)}) {
        // Without this the error left by the previous call would satisfy the check.
        SetLastError(UNTOUCHED);
        cd.Length = length;
        EXPECT_EQ(GetCurrentDirectoryW(300, buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

TEST_F(CurrentDirectory, SetsExistingDirectories) {
    // Created in mixed case and set below in lower case: the lookup ignores case, and the current
    // directory keeps the spelling it was given.
    make_dir(d_root, "Work/Sub");
    make_file(d_root, "file.txt");
    struct Case {
        const char16_t* path;
        BOOL result;
        DWORD error;
        const char16_t* now;  // the current directory afterwards
    };
    // The order matters, as each success is the starting point of the next row: "sub\" is resolved
    // from D:\work and ".." leads back there. A missing last name and a missing parent give
    // different errors.
    const Case cases[] = {
        {u"D:\\work", TRUE, UNTOUCHED, u"D:\\work"},
        {u"sub\\", TRUE, UNTOUCHED, u"D:\\work\\sub"},
        {u"..", TRUE, UNTOUCHED, u"D:\\work"},
        {u"\\", TRUE, UNTOUCHED, u"D:\\"},
        {u"C:", TRUE, UNTOUCHED, u"C:\\"},
        {u"D:\\missing", FALSE, ERROR_FILE_NOT_FOUND, u"C:\\"},
        {u"D:\\missing\\x", FALSE, ERROR_PATH_NOT_FOUND, u"C:\\"},
        {u"D:\\file.txt", FALSE, ERROR_DIRECTORY, u"C:\\"},
        {u"Q:\\", FALSE, ERROR_PATH_NOT_FOUND, u"C:\\"},
        {u"\\\\server\\share", FALSE, ERROR_NOT_SUPPORTED, u"C:\\"},
        {u"\\\\?\\D:\\work", FALSE, ERROR_NOT_SUPPORTED, u"C:\\"},
        {u"D:\\con", FALSE, ERROR_NOT_SUPPORTED, u"C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(SetCurrentDirectoryW(c.path), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(current(), c.now);
        // Puts the directory back after a failing row, so one wrong change doesn't spoil the rows
        // after it.
        if (!c.result) set_current_directory(u"C:\\");
    }
    // The stored form keeps a trailing backslash.
    ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\work"));
    const UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
    // Length is in bytes, so it is halved to count units: "D:\work\" is 8 units.
    EXPECT_EQ(std::u16string(cd.Buffer, cd.Length / 2), u"D:\\work\\");
}

// They have no full path: the conversion sets no error, the failure does.
TEST_F(CurrentDirectory, NullEmptyAndBlankPathsFailWith3) {
    // The cast gives the list one element type; a bare nullptr would not deduce together with the
    // string literals.
    for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u"", u"   "}) {
        SCOPED_TRACE(path != nullptr ? narrow(path) : "null");
        SetLastError(UNTOUCHED);
        EXPECT_EQ(SetCurrentDirectoryW(path), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(current(), u"C:\\");
    }
}

TEST_F(CurrentDirectory, LengthLimits) {
    // 258 units fit with the appended backslash and the terminator; 259 do not.
    const std::string a(150, 'a');
    // Takes off 3 for "D:\", 150 for the first name and 1 for the separator, leaving 104. Two
    // names are used because a single one for the longer path would need 256 characters, over the
    // 255-byte limit of common file systems.
    const std::string b258(258 - 3 - 150 - 1, 'b');
    make_dir(d_root, a + "/" + b258);
    // The path that is one unit too long exists as well, so its refusal can't come from a missing
    // directory.
    make_dir(d_root, a + "/" + b258 + "c");
    std::u16string fits = u"D:\\" + w(a) + u"\\" + w(b258);
    ASSERT_EQ(fits.size(), 258u);
    EXPECT_TRUE(SetCurrentDirectoryW(fits.c_str()));
    EXPECT_EQ(current(), fits);
    set_current_directory(u"C:\\");
    std::u16string too_long = fits + u"c";
    EXPECT_FALSE(SetCurrentDirectoryW(too_long.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // This path does not exist, yet the length error is expected, so the length must be checked
    // before the lookup.
    std::u16string way_too_long = u"D:\\" + std::u16string(300, u'x');
    EXPECT_FALSE(SetCurrentDirectoryW(way_too_long.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(CurrentDirectory, RecordWithAHandleOrTooSmallIsNotUpdated) {
    make_dir(d_root, "w");
    {
        process_parameters_restorer parameters;
        CURDIR& record = parameters->CurrentDirectory;
        record.Handle = reinterpret_cast<HANDLE>(4);
        EXPECT_FALSE(SetCurrentDirectoryW(u"D:\\w"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        record.Handle = nullptr;
        // 10 bytes are 5 units. "C:\" with its terminator takes 4, while "D:\w\" with its own
        // takes 6, or 12 bytes.
        record.DosPath.MaximumLength = 10;  // holds "C:\" but not "D:\w\" and its terminator
        EXPECT_FALSE(SetCurrentDirectoryW(u"D:\\w"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(current(), u"C:\\");
}

// Without the process lock the current directory is neither read nor written;
// names that do not need it still resolve.
TEST_F(CurrentDirectory, MissingProcessLock) {
    make_dir(d_root, "w");
    PEB* peb = NtCurrentPeb();
    RTL_CRITICAL_SECTION* const lock = peb->FastPebLock;
    peb->FastPebLock = nullptr;
    WCHAR buffer[300];
    // Results and errors are kept in locals and checked only once the lock is back, so no check
    // can leave the test with the lock pointer still null.
    const DWORD read = GetCurrentDirectoryW(300, buffer);
    const DWORD read_error = GetLastError();
    SetLastError(UNTOUCHED);
    const BOOL set = SetCurrentDirectoryW(u"D:\\w");
    const DWORD set_error = GetLastError();
    SetLastError(UNTOUCHED);
    const DWORD relative = GetFullPathNameW(u"x", 300, buffer, nullptr);
    const DWORD relative_error = GetLastError();
    SetLastError(UNTOUCHED);
    const DWORD absolute = GetFullPathNameW(u"D:\\w\\x", 300, buffer, nullptr);
    peb->FastPebLock = lock;

    EXPECT_EQ(read, 0u);
    EXPECT_EQ(read_error, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(set, FALSE);
    EXPECT_EQ(set_error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(relative, 0u);
    EXPECT_EQ(relative_error, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(absolute, 6u);
    // The last reset was just before the absolute name was resolved, so this shows that call set
    // no error.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(current(), u"C:\\");
}

TEST_F(CurrentDirectory, AnsiTwin) {
    make_dir(d_root, "w");
    ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\w"));
    char buffer[16];
    EXPECT_EQ(GetCurrentDirectoryA(16, buffer), 4u);
    EXPECT_STREQ(buffer, "D:\\w");
    // As in the wide form, 4 bytes can't hold "D:\w" and its terminator, so 5 is returned and the
    // last error stays as it was.
    EXPECT_EQ(GetCurrentDirectoryA(4, buffer), 5u);
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), 5u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // A buffer address that can't be written must end in an error return and not in a crash.
    EXPECT_EQ(GetCurrentDirectoryA(16, reinterpret_cast<char*>(0x1000)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CurrentDirectory, ReadersNeverSeeAHalfWrittenDirectory) {
    make_dir(d_root, "one");
    make_dir(d_root, "twentytwo");
    ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\one"));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::u16string seen = current();
                // The two names differ in length, 6 and 12 units, so a new length paired with old
                // text would match neither. A failed read gives an empty string and is counted
                // too.
                if (seen != u"D:\\one" && seen != u"D:\\twentytwo") torn.fetch_add(1);
                WCHAR full[300];
                // Resolving a relative name reads the current directory by a second route, which
                // must be just as consistent.
                const DWORD n = GetFullPathNameW(u"x", 300, full, nullptr);
                const std::u16string f(full, n);
                if (f != u"D:\\one\\x" && f != u"D:\\twentytwo\\x") torn.fetch_add(1);
            }
        });
    }
    // Odd rounds set the short name and even ones the long, so each call really changes the stored
    // text and its length.
    for (int i = 0; i < 2000; ++i) SetCurrentDirectoryW(i % 2 ? u"D:\\one" : u"D:\\twentytwo");
    stop = true;
    // The readers use stop and torn by reference, so they must end before those leave scope and
    // before the count is final.
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace velmora::test
