// Change notifications: argument failures, a signal per filter bit, subtree on and off (new
// subdirectories included), the re-arm with changes in between, and a close during a wait.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "file_fixture.h"
#include "base/native.h"
#include "host/services.h"

namespace velmora::test {
namespace {

using ChangeNotification = FileTest;
using namespace velmora::host;

// Opens change notification handles on directories, makes real file system changes below them and
// judges the result by waits on the handle, return values and last errors. The changes go through
// c_root, where the watched C: paths lie, so each one reaches the watch from outside the API under
// test. A watch must exist before the change it is to see, and a signal lasts until the handle is
// re-armed, so the order of open, change, wait and re-arm matters throughout. Positive waits allow
// 5000 ms but end as soon as the signal comes.
constexpr DWORD SIGNALLED = 0;
constexpr DWORD TIMED_OUT = 0x102;

DWORD wait(HANDLE h, DWORD ms) { return kernel32::WaitForSingleObject(h, ms); }

TEST_F(ChangeNotification, ArgumentFailures) {
    make_file("d/file");
    // The name has 3 + 300 = 303 characters, over the 260 of MAX_PATH.
    const std::u16string long_name = u"C:\\" + std::u16string(300, u'a');
    struct Case {
        const char* what;
        const char16_t* directory;
        DWORD filter;
        DWORD error;
    } cases[] = {
        {"null directory", nullptr, 1, ERROR_PATH_NOT_FOUND},
        {"empty directory", u"", 1, ERROR_PATH_NOT_FOUND},
        {"name too long", long_name.c_str(), 1, ERROR_FILENAME_EXCED_RANGE},
        {"no filter", u"C:\\d", 0, ERROR_INVALID_PARAMETER},
        {"unknown filter bit 0x80", u"C:\\d", 0x80, ERROR_INVALID_PARAMETER},
        {"unknown filter bit 0x200", u"C:\\d", 0x200, ERROR_INVALID_PARAMETER},
        {"missing directory", u"C:\\missing", 1, ERROR_FILE_NOT_FOUND},
        {"missing parent", u"C:\\missing\\x", 1, ERROR_PATH_NOT_FOUND},
        {"a file", u"C:\\d\\file", 1, ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several rows expect the same code, so the marker is set again each time; otherwise an
        // error left by the row before could pass for this one's.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(FindFirstChangeNotificationW(c.directory, FALSE, c.filter), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Three ways to be no handle: null, a value whose low 32 bits are zero, so that cutting it to
    // 32 bits would give null, and a plausible number that was never opened.
    for (ULONG_PTR bad : {ULONG_PTR(0), ULONG_PTR(0x100000000ull), ULONG_PTR(0x7FFFFFF0)}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(FindNextChangeNotification(reinterpret_cast<HANDLE>(bad)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// Each filter bit: a change it names signals; a change it does not name leaves the event alone.
TEST_F(ChangeNotification, EachFilterBit) {
    // The rows share this directory and run in order, which is why each creating row uses its own
    // name (new, nd, nd2, new2, new3): creating a name a second time would add no entry and so
    // raise no name change.
    make_file("d/existing", "abc");
    make_dir("d/sub");
    const std::string d = (c_root / "d").string();
    struct Case {
        DWORD filter;
        const char* what;
        // A plain function pointer holds only lambdas without captures, so the directory is passed
        // in as an argument.
        void (*change)(const std::string& d);
        bool signals;
    } cases[] = {
        {FILE_NOTIFY_CHANGE_FILE_NAME, "create a file", [](const std::string& d) { std::ofstream(d + "/new") << "x"; }, true},
        {FILE_NOTIFY_CHANGE_FILE_NAME, "make a directory", [](const std::string& d) { mkdir((d + "/nd").c_str(), 0777); }, false},
        {FILE_NOTIFY_CHANGE_DIR_NAME, "make a directory", [](const std::string& d) { mkdir((d + "/nd2").c_str(), 0777); }, true},
        {FILE_NOTIFY_CHANGE_DIR_NAME, "create a file", [](const std::string& d) { std::ofstream(d + "/new2") << "x"; }, false},
        {FILE_NOTIFY_CHANGE_ATTRIBUTES, "change the mode", [](const std::string& d) { chmod((d + "/existing").c_str(), 0444); }, true},
        {FILE_NOTIFY_CHANGE_SIZE, "append", [](const std::string& d) { std::ofstream(d + "/existing", std::ios::app) << "more"; }, true},
        {FILE_NOTIFY_CHANGE_LAST_WRITE, "append", [](const std::string& d) { std::ofstream(d + "/existing", std::ios::app) << "more"; }, true},
        {FILE_NOTIFY_CHANGE_LAST_WRITE, "change the mode", [](const std::string& d) { chmod((d + "/existing").c_str(), 0644); }, false},
        {FILE_NOTIFY_CHANGE_LAST_ACCESS, "read", [](const std::string& d) { std::ifstream in(d + "/existing"); char c; in >> c; }, true},
        {FILE_NOTIFY_CHANGE_CREATION, "create a file", [](const std::string& d) { std::ofstream(d + "/new3") << "x"; }, true},
        {FILE_NOTIFY_CHANGE_SECURITY, "change the mode", [](const std::string& d) { chmod((d + "/existing").c_str(), 0600); }, true},
        {FILE_NOTIFY_CHANGE_FILE_NAME, "a change in a subdirectory", [](const std::string& d) { std::ofstream(d + "/sub/deep") << "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " with filter " << c.filter);
        // Each row opens its own watch, so changes made by earlier rows cannot signal it. The name
        // ends in a backslash here, unlike in the other tests.
        HANDLE h = FindFirstChangeNotificationW(u"C:\\d\\", FALSE, c.filter);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // A handle that was signalled from the start would pass all the positive rows, so the idle
        // state is checked before the change.
        EXPECT_EQ(wait(h, 0), TIMED_OUT);
        c.change(d);
        // A row that expects nothing has to sit out its whole wait: four such rows at 300 ms make
        // about 1.2 seconds.
        EXPECT_EQ(wait(h, c.signals ? 5000 : 300), c.signals ? SIGNALLED : TIMED_OUT);
        EXPECT_TRUE(FindCloseChangeNotification(h));
    }
}

TEST_F(ChangeNotification, SubtreeWatchesEveryDirectoryBelow) {
    make_dir("t/a/b");
    HANDLE h = FindFirstChangeNotificationW(u"C:\\t", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    make_file("t/a/b/deep.txt");
    EXPECT_EQ(wait(h, 5000), SIGNALLED);
    EXPECT_TRUE(FindNextChangeNotification(h));
    // A directory made later is watched too, as are the ones made inside it at once.
    std::filesystem::create_directories(c_root / "t" / "new" / "inner");
    EXPECT_TRUE(FindNextChangeNotification(h));
    // Drains signals left over from the earlier changes, so that the final wait can only be met by
    // file.txt. The loop ends at the first quiet poll and gives up after 100 rounds of 20 ms,
    // about 2 seconds.
    for (int i = 0; i < 100 && wait(h, 0) == SIGNALLED; ++i) {
        usleep(20000);
        FindNextChangeNotification(h);
    }
    make_file("t/new/inner/file.txt");
    EXPECT_EQ(wait(h, 5000), SIGNALLED);
    EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotification, RearmKeepsChangesThatCameMeanwhile) {
    make_dir("r");
    HANDLE h = FindFirstChangeNotificationW(u"C:\\r", FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    make_file("r/one");
    ASSERT_EQ(wait(h, 5000), SIGNALLED);
    make_file("r/two");  // after the signal, before the re-arm
    // Gives the second change time to reach the watch, because the wait after the re-arm has a
    // time-out of 0 and allows no delay.
    usleep(100000);
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_EQ(wait(h, 0), SIGNALLED);  // set again at once
    // This re-arm finds nothing new, since the one before already used up the change from r/two.
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_EQ(wait(h, 300), TIMED_OUT);  // nothing since
    make_file("r/three");
    EXPECT_EQ(wait(h, 5000), SIGNALLED);
    EXPECT_TRUE(FindCloseChangeNotification(h));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(FindNextChangeNotification(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ChangeNotification, CloseDuringAWait) {
    make_dir("w");
    HANDLE h = FindFirstChangeNotificationW(u"C:\\w", TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE waited = nullptr;
    const HANDLE self = kernel32::GetCurrentProcess();
    // DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant; the duplicate gets the
    // rights of the original.
    ASSERT_EQ(NtDuplicateObject(self, h, self, &waited, 0, 0, DUPLICATE_SAME_ACCESS), STATUS_SUCCESS);
    // The 300 ms wait spans the close at about 50 ms, so its time-out shows that closing the other
    // handle neither signals the event nor breaks off the wait.
    std::thread waiter([&] { EXPECT_EQ(wait(waited, 300), TIMED_OUT); });
    usleep(50000);
    EXPECT_TRUE(FindCloseChangeNotification(h));
    waiter.join();
    // The duplicate still names the event, so the watch goes on until it too is closed.
    make_file("w/x");
    EXPECT_EQ(wait(waited, 5000), SIGNALLED);
    kernel32::CloseHandle(waited);
    make_file("w/y");  // the watch has ended: nothing to signal
}

}  // namespace
}  // namespace velmora::test
