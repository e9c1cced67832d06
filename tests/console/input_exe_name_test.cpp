// The console input executable name and lstrcpynW.
#include <unistd.h>

#include <cstdio>

#include "console_fixture.h"

namespace velmora::test {
namespace {

// The last component of this program's path (an ASCII name), whichever build of the tests it is.
std::u16string program_name() {
    char path[4096];
    // readlink writes no terminator, so the returned length is the only mark of where the path
    // ends.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0) return u"";
    // Walks back from the end until the character before start is a slash: for "/a/b/tests", 10
    // characters long, start stops at index 5.
    char* start = path + length;
    while (start != path && start[-1] != '/') --start;
    return std::u16string(start, path + length);
}

// The name belongs to the process and the steps build on each other, so the module's name has to
// be checked before the first set.
TEST_F(NoConsoleTest, InputExeNameRules) {
    char16_t buffer[300];
    // First use: the last component of the module's file name.
    ASSERT_TRUE(GetConsoleInputExeNameW(300, buffer));
    EXPECT_EQ(std::u16string(buffer), program_name());
    ASSERT_TRUE(SetConsoleInputExeNameW(u"abc.exe"));
    SetLastError(UNTOUCHED);
    buffer[0] = u'?';
    // "abc.exe" needs 8 units with its NUL. With 7 the call still returns TRUE and leaves the
    // buffer alone, so only the last error tells a caller that no name was copied.
    EXPECT_TRUE(GetConsoleInputExeNameW(7, buffer));  // no room for the NUL
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(buffer[0], u'?');
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(GetConsoleInputExeNameW(8, buffer));
    EXPECT_EQ(std::u16string(buffer), u"abc.exe");
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    char ansi[8];
    // The last error still holds the sentinel confirmed two lines up, so the overflow code checked
    // next can only come from this call.
    EXPECT_TRUE(GetConsoleInputExeNameA(7, ansi));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(GetConsoleInputExeNameA(8, ansi));
    EXPECT_STREQ(ansi, "abc.exe");
    // A long name is cut to 260 units.
    const std::u16string long_name(300, u'n');
    ASSERT_TRUE(SetConsoleInputExeNameW(long_name.c_str()));
    ASSERT_TRUE(GetConsoleInputExeNameW(300, buffer));
    // The buffer has room for 300 units, so the cut to 260 comes from the stored name and not from
    // the size passed to the read.
    EXPECT_EQ(std::u16string(buffer).size(), 260u);
    ASSERT_TRUE(SetConsoleInputExeNameA("x.exe"));
    ASSERT_TRUE(GetConsoleInputExeNameW(300, buffer));
    EXPECT_EQ(std::u16string(buffer), u"x.exe");
    for (bool wide : {true, false}) {
        SetLastError(UNTOUCHED);
        // Both forms refuse an empty string and a null pointer in the same way, with FALSE and an
        // invalid parameter error.
        EXPECT_FALSE(wide ? SetConsoleInputExeNameW(u"") : SetConsoleInputExeNameA(""));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(wide ? SetConsoleInputExeNameW(nullptr) : SetConsoleInputExeNameA(nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// The name is taken from the module's file name only on first use, so each row
// runs in a process of its own that starts with an empty name.
using FirstUseDeathTest = NoConsoleTest;

TEST_F(FirstUseDeathTest, TheNameComesFromTheModuleFileName) {
    // The threadsafe style starts the test program anew for each child. A plain fork would inherit
    // a name that an earlier test had already set, and the first use would be over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::u16string deep = u"C:\\" + std::u16string(300, u'd') + u"\\tool.exe";
    // The 11 taken off in the two longest rows is the 3 units of "C:\" plus the 8 of "\big.exe",
    // so those paths are exactly 32766 and 32767 units long, one on each side of the limit.
    struct Case {
        const char* name;
        std::u16string image_path;
        std::u16string expected;
    } cases[] = {
        {"a short path", u"C:\\tools\\tool.exe", u"tool.exe"},
        {"forward slashes", u"C:/tools/b.exe", u"b.exe"},
        {"no separator", u"tool.exe", u"tool.exe"},
        {"a separator last", u"C:\\tools\\", u""},
        // 261 units or more: asked again with room for 0x7FFF units.
        {"a path of 310 units", deep, u"tool.exe"},
        {"a last part of 270 units", u"C:\\d\\" + std::u16string(270, u'n'), std::u16string(260, u'n')},
        {"a path of 32766 units", u"C:\\" + std::u16string(32766 - 11, u'x') + u"\\big.exe", u"big.exe"},
        {"a path of 32767 units counts as none", u"C:\\" + std::u16string(32767 - 11, u'x') + u"\\big.exe", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child's exit status tells what went wrong: 2 when the path could not be set, 3 when
        // the call failed, 1 when the name differs. Only 0 passes, and the name printed to stderr
        // appears in the failure message.
        EXPECT_EXIT(
            {
                if (!velmora_control_set_image_path(c.image_path.c_str())) std::_Exit(2);
                char16_t buffer[300];
                buffer[0] = u'?';
                if (!GetConsoleInputExeNameW(300, buffer)) std::_Exit(3);
                std::fprintf(stderr, "name \"%s\"\n", narrow(buffer).c_str());
                std::_Exit(std::u16string(buffer) == c.expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(NoConsoleTest, BoundedCopy) {
    char16_t out[8];
    struct Case {
        const char16_t* source;
        int max;
        std::u16string expected;
    } cases[] = {{u"hello", 8, u"hello"}, {u"hello", 3, u"he"}, {u"hello", 1, u""}, {u"", 8, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << narrow(c.source) << "\" into " << c.max);
        // The filler keeps text from the previous row from passing as the result of this one.
        std::fill(std::begin(out), std::end(out), u'#');
        // The maximum counts the terminator: 3 leaves room for "he" and a NUL, 1 for the NUL
        // alone.
        EXPECT_EQ(lstrcpynW(out, c.source, c.max), out);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    out[0] = u'#';
    // A maximum of 0 returns the destination before the source matters, so even a null source is
    // accepted and nothing is written. With room to write, the null source is an error.
    EXPECT_EQ(lstrcpynW(out, nullptr, 0), out);
    EXPECT_EQ(out[0], u'#');
    EXPECT_EQ(lstrcpynW(out, nullptr, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NoConsoleTest, AttachAndDetach) {
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(FreeConsole());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE before = std_output();
    ASSERT_TRUE(AllocConsole());
    const HANDLE console_output = std_output();
    EXPECT_NE(console_output, before);
    EXPECT_TRUE(is_console_handle(console_output));
    EXPECT_NE(NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters->ConsoleHandle, nullptr);
    // A process has at most one console, so a second AllocConsole is refused until FreeConsole has
    // run.
    EXPECT_FALSE(AllocConsole());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(FreeConsole());
    EXPECT_EQ(NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters->ConsoleHandle, nullptr);
    // Detaching also changes the standard output handle, so a caller has to fetch it again instead
    // of keeping the console's.
    EXPECT_NE(std_output(), console_output);
    // The old handle is no screen buffer any more.
    CONSOLE_SCREEN_BUFFER_INFO info;
    EXPECT_FALSE(GetConsoleScreenBufferInfo(console_output, &info));
}

}  // namespace
}  // namespace velmora::test
