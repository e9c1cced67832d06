// GetLongPathNameW and GetShortPathNameW: existing names come back as given.
#include <string>

#include "path_fixture.h"

namespace velmora::test {
namespace {

using LongShortName = PathTest;

// Creates files below d_root, asks for them through D: paths and checks that a name that exists is
// returned exactly as passed, with its letter case and relative form kept. The table is run
// through both functions, and further tests cover buffer sizes, bad arguments, and one buffer used
// for input and output.
struct Case {
    const char16_t* path;
    DWORD result;  // what both functions return with a 64-unit buffer
    DWORD error;
};

TEST_F(LongShortName, ReturnExistingNamesUnchanged) {
    make_dir(d_root, "Dir");
    make_file(d_root, "Dir/File.txt");
    set_current_directory(u"D:\\dir\\");
    // The lookup ignores case, since "Dir/File.txt" is found as "dir\file.TXT". A missing last
    // component and a missing directory give different errors.
    const Case cases[] = {
        {u"D:\\dir\\file.TXT", 15, UNTOUCHED},
        {u"file.txt", 8, UNTOUCHED},
        {u"..\\DIR", 6, UNTOUCHED},
        {u"D:\\dir\\missing", 0, ERROR_FILE_NOT_FOUND},
        {u"D:\\nowhere\\x", 0, ERROR_PATH_NOT_FOUND},
        {u"D:\\dir\\*.txt", 0, ERROR_INVALID_NAME},
        {u"a?b", 0, ERROR_INVALID_NAME},
        {u"con", 0, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        // Both functions have the same signature and must agree on every row, so one pointer
        // serves for both.
        for (auto fn : {GetLongPathNameW, GetShortPathNameW}) {
            SCOPED_TRACE(narrow(c.path));
            SetLastError(UNTOUCHED);
            WCHAR buffer[64] = {};
            EXPECT_EQ(fn(c.path, buffer, 64), c.result);
            EXPECT_EQ(GetLastError(), c.error);
            if (c.result != 0) { EXPECT_EQ(std::u16string(buffer), c.path); }
        }
    }
}

TEST_F(LongShortName, ArgumentsAndSizes) {
    make_file(d_root, "f");
    WCHAR buffer[8];
    EXPECT_EQ(GetLongPathNameW(nullptr, buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLongPathNameW(u"D:\\f", nullptr, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetLongPathNameW(u"D:\\f", nullptr, 0), 5u);
    // "D:\f" has 4 units, so a 4-unit buffer lacks room for the terminator and the call returns 5.
    EXPECT_EQ(GetLongPathNameW(u"D:\\f", buffer, 4), 5u);
    EXPECT_EQ(GetLongPathNameW(u"D:\\f", buffer, 5), 4u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    EXPECT_EQ(GetLongPathNameW(u"", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // An empty name is one case where the two functions report different errors.
    EXPECT_EQ(GetShortPathNameW(u"", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);

    // 3 + 257 makes 260 units, which is refused for its length before the tiny buffer matters.
    std::u16string too_long = u"D:\\" + std::u16string(257, u'a');
    EXPECT_EQ(GetLongPathNameW(too_long.c_str(), buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(LongShortName, SameBufferInAndOut) {
    make_file(d_root, "f");
    WCHAR buffer[16] = u"D:\\F";
    // The file was created as "f", so getting "F" back shows that the caller's spelling survives
    // even when source and destination overlap completely.
    EXPECT_EQ(GetLongPathNameW(buffer, buffer, 16), 4u);
    EXPECT_EQ(std::u16string(buffer), u"D:\\F");
}

}  // namespace
}  // namespace velmora::test
