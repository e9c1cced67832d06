// The temporary directory, temporary file names and existence tests.
#include "file_fixture.h"

namespace velmora::test {
namespace {

// Isolates the tests from the environment of the process. The three variables that can steer the
// temporary directory are saved and removed before each test and put back afterwards, so a test
// starts with none of them set and sets just what it needs.
class TempFileTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
            // The value must be read before the next line removes the variable, or there would be
            // nothing left to restore.
            saved_.emplace_back(name, value(name));
            velmora_control_set_environment_variable(name, nullptr);
        }
    }
    void TearDown() override {
        for (auto& [name, text] : saved_) {
            // An empty text stands for a variable that was not set, so it is removed again with a
            // null value instead of being set to an empty string.
            velmora_control_set_environment_variable(name.c_str(), text.empty() ? nullptr : text.c_str());
        }
        FileTest::TearDown();
    }
    // The call returns the length without the NUL when the text fits, 0 when there is none, and
    // the size needed when the buffer is too small. A result of 1024 or more is therefore no
    // length of text in the buffer, and gives an empty string like a missing variable.
    static std::u16string value(const char16_t* name) {
        WCHAR buffer[1024];
        DWORD n = kernel32::GetEnvironmentVariableW(name, buffer, 1024);
        return n > 0 && n < 1024 ? std::u16string(buffer, n) : std::u16string();
    }
    std::vector<std::pair<std::u16string, std::u16string>> saved_;
};

// The rows fix the order of search: TMP, TEMP, USERPROFILE, then the system root. The first row
// sets both TMP and TEMP to show that TMP wins. A missing final backslash is added, one already
// there is not doubled, and ".." is folded.
TEST_F(TempFileTest, TemporaryDirectoryFromTheEnvironment) {
    struct Case {
        const char16_t* tmp;
        const char16_t* temp;
        const char16_t* profile;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\t", u"C:\\ignored", nullptr, u"C:\\t\\"},
        {nullptr, u"C:\\temp\\", nullptr, u"C:\\temp\\"},
        {nullptr, nullptr, u"C:\\users\\me", u"C:\\users\\me\\"},
        {u"C:\\a\\..\\b", nullptr, nullptr, u"C:\\b\\"},
        {nullptr, nullptr, nullptr, u"C:\\windows\\"},  // the system root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TMP " << narrow(c.tmp) << ", TEMP " << narrow(c.temp) << ", USERPROFILE "
                                        << narrow(c.profile));
        velmora_control_set_environment_variable(u"TMP", c.tmp);
        velmora_control_set_environment_variable(u"TEMP", c.temp);
        velmora_control_set_environment_variable(u"USERPROFILE", c.profile);
        WCHAR buffer[64];
        // The result counts units without the NUL, so "C:\t\" gives 5. It then serves as the
        // length for the other variants, which have to agree with it.
        const DWORD n = GetTempPathW(64, buffer);
        EXPECT_EQ(std::u16string(buffer, n), c.expected);
        EXPECT_EQ(GetTempPath2W(64, buffer), n);
        char ansi[64];
        EXPECT_EQ(GetTempPathA(64, ansi), n);
        EXPECT_EQ(std::string(ansi), std::string(c.expected, c.expected + n));
    }
}

TEST_F(TempFileTest, TemporaryDirectoryBufferRules) {
    velmora_control_set_environment_variable(u"TMP", u"C:\\t\\");
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // "C:\t\" takes 5 units and a NUL, so a size of 3 is too small and 6 is returned. The three
    // units within the size are zeroed, and the fourth keeps its mark because it lies past the
    // size.
    EXPECT_EQ(GetTempPathW(3, buffer), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[3], u'#');
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetTempPathW(16, buffer), 5u);
    for (int i = 5; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;  // the rest is zeroed
    // A null buffer is accepted only with size 0, as a question for the size needed.
    EXPECT_EQ(GetTempPathW(0, nullptr), 6u);
    for (DWORD size : {1u, 6u, 16u}) {  // a null buffer with a size is refused before any work
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetTempPathW(size, nullptr), 0u) << size;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << size;
    }
    // Values with no usable full path.
    const std::u16string long_value = u"C:\\" + std::u16string(300, u'x');
    const std::u16string no_room = u"C:\\" + std::u16string(256, u'x');  // 259 units, no room for the "\\"
    struct Case {
        const char* what;
        const char16_t* tmp;
        DWORD error;
    } cases[] = {
        {"longer than a path", long_value.c_str(), ERROR_FILENAME_EXCED_RANGE},
        {"no room for the backslash", no_room.c_str(), ERROR_FILENAME_EXCED_RANGE},
        {"a device", u"C:\\con", ERROR_NOT_SUPPORTED},
        {"blanks only", u"   ", ERROR_PATH_NOT_FOUND},  // converts to nothing, without an error of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora_control_set_environment_variable(u"TMP", c.tmp);
        SetLastError(UNTOUCHED);
        // A buffer of 16 units is too small for the long values as well, but a value with no
        // usable path must give 0 and an error, not a size to retry with.
        EXPECT_EQ(GetTempPathW(16, buffer), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// A number other than 0 is used as given and touches no file. Three letters of the prefix are kept
// ("abcd" becomes "abc"), and the number is written in upper-case hex without leading zeros.
TEST_F(TempFileTest, NamesWithAGivenNumberCreateNothing) {
    make_dir("t");
    WCHAR name[260];
    EXPECT_EQ(GetTempFileNameW(u"C:\\t", u"abcd", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(std::u16string(name), u"C:\\t\\abc1A2B.tmp");
    EXPECT_EQ(entries("t"), 0u);
    // Only the low 16 bits count: 0x10007 becomes 7, both in the name and in the result. A null
    // prefix adds nothing, and the backslash already there is not doubled.
    EXPECT_EQ(GetTempFileNameW(u"C:\\t\\", nullptr, 0x10007, name), 7u);
    EXPECT_EQ(std::u16string(name), u"C:\\t\\7.tmp");
    char ansi[260];
    EXPECT_EQ(GetTempFileNameA("C:\\t", "x", 0xF, ansi), 0xFu);
    EXPECT_EQ(std::string(ansi), "C:\\t\\xF.tmp");
}

// With number 0 the call picks a number itself and creates the file, which reserves the name. The
// second call, with the same directory and prefix, must therefore come to another number.
TEST_F(TempFileTest, NamesWithoutANumberCreateUniqueFiles) {
    make_dir("t");
    WCHAR first[260], second[260];
    const UINT a = GetTempFileNameW(u"C:\\t", u"pre", 0, first);
    const UINT b = GetTempFileNameW(u"C:\\t", u"pre", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    EXPECT_EQ(entries("t"), 2u);
    EXPECT_EQ(GetFileAttributesW(first), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(TempFileTest, DirectoryChecks) {
    make_file("plain");
    WCHAR name[260];
    // 3 + 244 = 247 units. No such directory exists either, so an error other than ERROR_DIRECTORY
    // shows that the length is checked before the directory is looked up.
    const std::u16string too_long = u"C:\\" + std::u16string(244, u'd');
    struct Case {
        const char16_t* directory;
        LPWSTR out;
        DWORD error;
    } cases[] = {
        {nullptr, name, ERROR_INVALID_PARAMETER},
        {u"C:\\", nullptr, ERROR_INVALID_PARAMETER},
        {too_long.c_str(), name, 111},
        {u"", name, ERROR_DIRECTORY},
        {u"C:\\missing", name, ERROR_DIRECTORY},
        {u"C:\\plain", name, ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.directory) << (c.out ? "" : " without an output buffer"));
        // The number is 0 in every row, so each call would have to create a file and needs a real
        // directory. An existing file, C:\plain, is refused just like a missing directory.
        EXPECT_EQ(GetTempFileNameW(c.directory, u"p", 0, c.out), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(TempFileTest, PathFileExistsKeepsTheErrorMode) {
    make_file("here");
    // A value other than 0, so that a call which changed the mode and then merely cleared it would
    // be noticed below.
    SetErrorMode(0x8000);
    struct Case {
        const char16_t* path;
        BOOL result;
        DWORD error;
    } cases[] = {
        {u"C:\\here", TRUE, UNTOUCHED},         {u"C:\\", TRUE, UNTOUCHED},
        {u"C:\\gone", FALSE, ERROR_FILE_NOT_FOUND}, {u"", FALSE, ERROR_PATH_NOT_FOUND},
        {nullptr, FALSE, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        // UNTOUCHED tells "no error set" from "error set": a path that exists and a null path both
        // leave it alone, while a missing or empty path replaces it.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(PathFileExistsW(c.path), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetErrorMode(), 0x8000u);
    }
    // The mode outlives the test, so it is put back to 0 for the tests that follow.
    SetErrorMode(0);
}

}  // namespace
}  // namespace velmora::test
