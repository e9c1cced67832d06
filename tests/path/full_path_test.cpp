// GetFullPathNameW/A: normalisation, the prefix forms, refusals, the current
// directory and per-drive directories, buffer sizes and the last error.
#include <cstring>
#include <string>
#include <vector>

#include "path_fixture.h"

namespace velmora::test {
namespace {

using FullPath = PathTest;

// Feeds tables of names to the wide and ANSI full-path calls and compares the returned count, the
// buffer text, the file-part pointer and the last error with fixed answers. Tests that depend on
// process state set it up before the call: the current directory, the "=E:" variable, or an
// allocation failure that is armed and then switched off. UNTOUCHED is the marker for a last error
// that the call must not change. Several tests check for it without storing it first, so they rely
// on the fixture having done so.
struct Normalized {
    const char* name;
    const char* full;
    int file_part;  // offset of the file part in the result, -1 for none
};

TEST_F(FullPath, NormalizesDotsAndSeparators) {
    // Row one shows the offset rule: "b" is cancelled by "..", the single dot vanishes, and in
    // "C:\a\c" the five units "C:\a\" come before the file part, hence 5. A result that ends in a
    // backslash has no file part. Climbing stops at the root, which for a UNC name is the share,
    // and for a pipe is the pipe prefix.
    const Normalized cases[] = {
        {"C:\\a\\b\\..\\.\\c", "C:\\a\\c", 5},
        {"C:\\a\\..", "C:\\", -1},
        {"C:\\..", "C:\\", -1},
        {"C:\\..\\..\\x", "C:\\x", 3},
        {"C:\\a..\\b", "C:\\a.\\b", 6},
        {"C:\\a\\b. . ", "C:\\a\\b", 5},
        {"C:\\a\\.", "C:\\a", 3},
        {"C:\\.", "C:\\", -1},
        {"C:\\a\\.\\.\\b", "C:\\a\\b", 5},
        {"C:/a//b\\\\\\c/", "C:\\a\\b\\c\\", -1},
        {"c:\\A\\b\\..\\..\\..\\C", "c:\\C", 3},
        {"C:\\a\\b\\..", "C:\\a", 3},
        {"C:\\a.\\b", "C:\\a\\b", 5},
        {"C:\\a\\...\\b", "C:\\a\\b", 5},  // "..." would lose a dot and climb: it goes, as at the end
        {"C:\\...\\x", "C:\\x", 3},
        {"C:\\a\\...\\", "C:\\a\\", -1},
        {"C:\\a\\...", "C:\\a\\", -1},
        {"C:\\a\\....\\b", "C:\\a\\...\\b", 9},
        {"\\\\s\\sh\\...\\x", "\\\\s\\sh\\x", 7},
        {"\\\\?\\C:\\...\\x", "\\\\?\\C:\\x", 7},
        {"C:\\a\\ ", "C:\\a\\", -1},
        {"C:\\a\\..\\..\\b\\.", "C:\\b", 3},
        {"//server/share/x", "\\\\server\\share\\x", 15},
        {"\\\\s\\sh\\a\\..\\..\\b", "\\\\s\\sh\\b", 7},
        {"\\\\s\\sh\\..", "\\\\s\\sh\\", -1},
        {"\\\\s\\sh", "\\\\s\\sh", 4},
        {"\\\\.\\pipe\\a\\..\\b", "\\\\.\\pipe\\b", 9},
        {"\\\\?\\PIPE\\x\\..\\..\\y", "\\\\?\\PIPE\\y", 9},
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", 9},
        {"\\\\?\\C:\\", "\\\\?\\C:\\", -1},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", 18},
        {"\\\\?\\UNC\\srv\\share", "\\\\?\\UNC\\srv\\share", 12},
        {"\\\\.\\pipe\\", "\\\\.\\pipe\\", -1},
        {"C:\\a\\. .\\b", "C:\\a\\. \\b", 8},  // only the one dot before the separator goes
        {"C:\\a\\.. ", "C:\\a\\", -1},         // ".. " is a name, then trailing dots and spaces go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        const std::u16string name = w(c.name);
        WCHAR buffer[300];
        // The pointer starts as a non-null dummy, so a null seen afterwards proves that the call
        // wrote it. It must not be dereferenced.
        WCHAR* part = reinterpret_cast<WCHAR*>(1);
        const DWORD n = GetFullPathNameW(name.c_str(), 300, buffer, &part);
        EXPECT_EQ(narrow(std::u16string(buffer, n)), c.full);
        // On success the count leaves out the terminator, so the same n is also the index at which
        // the zero must stand.
        EXPECT_EQ(n, std::strlen(c.full));
        EXPECT_EQ(buffer[n], 0);
        if (c.file_part < 0) {
            EXPECT_EQ(part, nullptr);
        } else {
            EXPECT_EQ(part, buffer + c.file_part);
        }
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        // No component of a full path climbs.
        const std::string full = narrow(std::u16string(buffer, n));
        EXPECT_EQ(full.find("\\..\\"), std::string::npos);
        // The search above needs a backslash on both sides, so a ".." at the very end would slip
        // past it. The last three units are therefore compared separately.
        EXPECT_FALSE(full.size() >= 3 && full.compare(full.size() - 3, 3, "\\..") == 0);
    }
}

// One refused name with the error it must leave; the returned count is 0 for every row, so it
// needs no field.
struct Refused {
    const char* name;
    DWORD error;
};

TEST_F(FullPath, RefusesUnsupportedForms) {
    // A plain name whose drive is not a letter gives ERROR_INVALID_NAME, while the same drive
    // behind "\\?\" gives ERROR_NOT_SUPPORTED like the other refusals. Names behind "\\?\" are not
    // normalized into shape: a "..", a forward slash or a trailing dot there refuses the name.
    const Refused cases[] = {
        {"C:\\dir\\con.txt", ERROR_NOT_SUPPORTED},
        {"nul", ERROR_NOT_SUPPORTED},
        {"COM1", ERROR_NOT_SUPPORTED},
        {"aux  .x", ERROR_NOT_SUPPORTED},
        {"C:conin$", ERROR_NOT_SUPPORTED},
        {"\\CONOUT$", ERROR_NOT_SUPPORTED},
        {"\\\\?\\C:\\a\\..\\b", ERROR_NOT_SUPPORTED},
        {"\\\\?\\C:\\a/b", ERROR_NOT_SUPPORTED},
        {"\\\\.\\C:\\x", ERROR_NOT_SUPPORTED},
        {"\\??\\C:\\x", ERROR_NOT_SUPPORTED},
        {"\\\\.\\", ERROR_NOT_SUPPORTED},
        {"\\\\?", ERROR_NOT_SUPPORTED},
        {"\\\\?\\UNC\\srv\\share\\.\\x", ERROR_NOT_SUPPORTED},
        {"\\\\?\\UNC\\srv\\share\\x.", ERROR_NOT_SUPPORTED},
        {"\\\\server", ERROR_NOT_SUPPORTED},
        {"\\\\server\\", ERROR_NOT_SUPPORTED},
        {"\\\\server\\sh ar.", ERROR_NOT_SUPPORTED},
        {"\\\\serv*er\\share", ERROR_NOT_SUPPORTED},
        {"\\\\server \\share", ERROR_NOT_SUPPORTED},
        {"\\\\server\\\\share", ERROR_NOT_SUPPORTED},
        {"C:\\x\\con ", ERROR_NOT_SUPPORTED},
        {"prn:", ERROR_NOT_SUPPORTED},
        {"\\\\.\\pipe", ERROR_NOT_SUPPORTED},
        {"\\\\?\\C:", ERROR_NOT_SUPPORTED},
        {"\\\\?\\1:\\x", ERROR_NOT_SUPPORTED},
        {"\\\\?\\UNC\\srv", ERROR_NOT_SUPPORTED},
        {"1:\\x", ERROR_INVALID_NAME},
        {"*:x", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = w(c.name);
        SetLastError(UNTOUCHED);
        WCHAR buffer[300];
        EXPECT_EQ(GetFullPathNameW(name.c_str(), 300, buffer, nullptr), 0u);
        // The error is checked as well as the zero, since a blank name also returns 0 but leaves
        // the last error unchanged.
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Superscript one, two and three count as device digits here, with or without an extension or a
// directory in front. ZorvindRtlIsDosDeviceNameU does not share this rule: its test expects 0 for
// "lpt" with a superscript one.
TEST_F(FullPath, SuperscriptDigitsNameDevices) {
    for (const char16_t* name : {u"C:\\lpt\u00B2", u"com\u00B9.txt", u"x\\LPT\u00B3"}) {
        SetLastError(UNTOUCHED);
        WCHAR buffer[300];
        EXPECT_EQ(GetFullPathNameW(name, 300, buffer, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    // U+00B4 comes directly after superscript three (U+00B3), so a range test that reached one too
    // far would refuse this name.
    EXPECT_NE(full_path(u"C:\\lpt\u00B4"), u"");
}

TEST_F(FullPath, DeviceTestLooksOnlyAtTheBaseOfTheLastComponent) {
    // Each name is a near miss: a device name used as a directory, a longer word, digit 0, a
    // two-digit number, "conin" without its dollar sign, and a device name with a letter in front.
    for (const char16_t* name : {u"C:\\con\\x", u"C:\\console", u"C:\\com0", u"C:\\lpt10", u"C:\\conin", u"C:\\xcon"}) {
        SCOPED_TRACE(narrow(name));
        EXPECT_NE(full_path(name), u"");
    }
}

TEST_F(FullPath, ResolvesAgainstTheCurrentDirectory) {
    set_current_directory(u"D:\\w\\");
    struct Case {
        const char16_t* name;
        const char16_t* full;
    };
    // With "D:\w\" current, "..\..\x" first drops "w" and then has nothing left to climb, giving
    // "D:\x". "d:x" takes the drive letter's case from the current directory, whereas "e:x" keeps
    // its own and starts at the root, as no "=E:" value is set here. "." loses the trailing
    // backslash but "D:" keeps it.
    const Case cases[] = {
        {u"x", u"D:\\w\\x"},
        {u".", u"D:\\w"},
        {u"..\\..\\x", u"D:\\x"},
        {u"...\\x", u"D:\\w\\x"},
        {u"\\x", u"D:\\x"},
        {u"d:x", u"D:\\w\\x"},
        {u"D:", u"D:\\w\\"},
        {u"e:x", u"e:\\x"},
        {u"E:..\\x", u"E:\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(full_path(c.name), c.full);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(FullPath, CurrentDirectoryWithoutTrailingBackslashGetsOne) {
    // Without the added separator the first name would come out as "D:\wx".
    set_current_directory(u"D:\\w");
    EXPECT_EQ(full_path(u"x"), u"D:\\w\\x");
    EXPECT_EQ(full_path(u"d:x"), u"D:\\w\\x");
    EXPECT_EQ(full_path(u"\\x"), u"D:\\x");
}

TEST_F(FullPath, UnusableCurrentDirectoryFails) {
    // The directory has to be a drive letter, a colon and a backslash, with backslashes
    // throughout. The list breaks that by being empty, stopping after the colon, naming a share,
    // using a digit as drive, and using a forward slash.
    for (const char16_t* bad : {u"", u"D:", u"\\\\s\\sh\\", u"1:\\w\\", u"D:/w"}) {
        SCOPED_TRACE(narrow(bad));
        set_current_directory(bad);
        SetLastError(UNTOUCHED);
        WCHAR buffer[300];
        EXPECT_EQ(GetFullPathNameW(u"x", 300, buffer, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    // An absolute name does not read the current directory.
    EXPECT_EQ(full_path(u"C:\\x"), u"C:\\x");
}

TEST_F(FullPath, OddRecordLengthsAreRefused) {
    process_parameters_restorer parameters;
    UNICODE_STRING& cd = parameters->CurrentDirectory.DosPath;
    // Length counts bytes, so 7 would end in the middle of a unit, while 520 and 522 bytes are 260
    // and 261 units. The field is written directly because these cases concern the recorded length
    // and not the text.
    for (USHORT length : {USHORT(7), USHORT(520), USHORT(522)}) {
        cd.Length = length;
        WCHAR buffer[300];
        EXPECT_EQ(GetFullPathNameW(u"x", 300, buffer, nullptr), 0u) << length;
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
}

TEST_F(FullPath, ReadsPerDriveDirectories) {
    set_current_directory(u"D:\\w\\");
    struct Case {
        const char16_t* value;  // of "=E:"
        const char16_t* full;   // of "e:x", empty for a refusal with 50
    };
    // A usable value names the same drive in either case, has a backslash after the colon, and
    // contains no forward slash, second colon or control character. The drive letter's case in the
    // result comes from the value, not from the name. An empty value is refused, unlike a missing
    // variable, which means the root of the drive.
    const Case cases[] = {
        {u"E:\\dir", u"E:\\dir\\x"},
        {u"e:\\dir\\", u"e:\\dir\\x"},
        {u"E:\\", u"E:\\x"},
        {u"F:\\dir", u""},
        {u"E:dir", u""},
        {u"E:\\a/b", u""},
        {u"E:\\a:b", u""},
        {u"E:\\a\tb", u""},
        {u"E:", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.value));
        // If this failed and the loop went on, the call would read the value left by the previous
        // row, so the test stops here.
        ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", c.value));
        SetLastError(UNTOUCHED);
        DWORD n = 0;
        EXPECT_EQ(full_path(u"e:x", &n), c.full);
        EXPECT_EQ(GetLastError(), c.full[0] == 0 ? ERROR_NOT_SUPPORTED : UNTOUCHED);
    }
    // 259 units are the longest value, whatever the backslash appended to it.
    std::u16string longest_value = u"E:\\" + std::u16string(256, u'a');
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", longest_value.c_str()));
    SetLastError(UNTOUCHED);
    // The value is 3 + 256 = 259 units long, and the result is 261 with the backslash and "x"
    // added. The limit thus applies to the stored value and not to the joined path.
    EXPECT_EQ(full_path(u"e:x"), longest_value + u"\\x");
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // One more letter makes 3 + 257 = 260 units, the first length to be refused.
    std::u16string long_value = u"E:\\" + std::u16string(257, u'a');
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", long_value.c_str()));
    EXPECT_EQ(full_path(u"e:x"), u"");
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(FullPath, BufferSizes) {
    const std::u16string name = u"C:\\abc";  // 6 units
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Six units hold the text but not its terminator. The call then returns 7, the size to
    // allocate, and the '#' checked next shows that nothing was written at the start of the
    // buffer.
    EXPECT_EQ(GetFullPathNameW(name.c_str(), 6, buffer, nullptr), 7u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), 7u);
    EXPECT_EQ(GetFullPathNameW(name.c_str(), 7, buffer, nullptr), 6u);
    EXPECT_EQ(std::u16string(buffer), name);
    // Neither a buffer that is too small nor a size query counts as an error, so callers must
    // compare the returned count with the size they passed.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // A null buffer is accepted only with size 0, as in the query above; with a non-zero size it
    // is a parameter error.
    EXPECT_EQ(GetFullPathNameW(name.c_str(), 7, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FullPath, NullEmptyAndBlankNamesKeepTheLastError) {
    WCHAR buffer[16];
    // Pointing at the buffer makes it visible whether a call cleared the file part or left it
    // alone.
    WCHAR* part = buffer;
    EXPECT_EQ(GetFullPathNameW(nullptr, 16, buffer, &part), 0u);
    EXPECT_EQ(part, buffer);  // a null name returns before the file part is cleared
    EXPECT_EQ(GetFullPathNameW(u"", 16, buffer, &part), 0u);
    EXPECT_EQ(GetFullPathNameW(u"   ", 16, buffer, &part), 0u);
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(FullPath, LengthLimits) {
    // The drive prefix takes 3 units, so the whole name is exactly 32766 long and needs 32767 with
    // its terminator.
    std::u16string longest = u"C:\\" + std::u16string(32766 - 3, u'a');
    EXPECT_EQ(GetFullPathNameW(longest.c_str(), 0, nullptr, nullptr), 32767u);
    std::vector<WCHAR> buffer(32767);
    WCHAR* part = nullptr;
    EXPECT_EQ(GetFullPathNameW(longest.c_str(), 32767, buffer.data(), &part), 32766u);
    EXPECT_EQ(part, buffer.data() + 3);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    std::u16string too_long = longest + u"a";
    EXPECT_EQ(GetFullPathNameW(too_long.c_str(), 32767, buffer.data(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // A relative name that fits grows past the limit once the directory is in front.
    SetLastError(UNTOUCHED);
    set_current_directory(u"D:\\w\\");
    // 32766 units are allowed on their own, but "D:\w\" adds 5 and makes 32771, so the limit must
    // be checked on the joined path too.
    std::u16string relative(32766, u'a');
    EXPECT_EQ(GetFullPathNameW(relative.c_str(), 32767, buffer.data(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FullPath, AllocationFailureGives8) {
    // The pair (0, 1) fails the first process-heap allocation that follows, and (0, 0) turns
    // failing off again.
    velmora_control_fail_allocations(0, 1);
    WCHAR buffer[16];
    EXPECT_EQ(GetFullPathNameW(u"C:\\x", 16, buffer, nullptr), 0u);
    // This runs between the call and the last-error check, so the control function must not change
    // the last error itself.
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

// The work block, and the ANSI twin's wide copy of the name, go back to the
// heap on success, on refusal and when either allocation fails.
TEST_F(FullPath, GivesBackItsBlocks) {
    struct Case {
        const char* name;
        int failing;  // which process-heap allocation of the call fails, -1 for none
        DWORD result;
        DWORD error;
    };
    // The index counts allocations within one ANSI call: 0 is the wide copy and 1 the work block.
    // The wide function has no copy to make, so in the test above its work block is index 0.
    const Case cases[] = {
        {"C:\\x", -1, 4, UNTOUCHED},
        {"C:\\con", -1, 0, ERROR_NOT_SUPPORTED},
        {"1:\\x", -1, 0, ERROR_INVALID_NAME},
        {"C:\\x", 0, 0, ERROR_NOT_ENOUGH_MEMORY},  // the wide name
        {"C:\\x", 1, 0, ERROR_NOT_ENOUGH_MEMORY},  // the work block
    };
    char warm[16];
    // A call made before any counting keeps blocks that are allocated once and then retained from
    // looking like a leak in the first row.
    ASSERT_EQ(GetFullPathNameA("C:\\x", 16, warm, nullptr), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " failing " + std::to_string(c.failing));
        SetLastError(UNTOUCHED);
        const size_t before = live_heap_blocks();
        if (c.failing >= 0) velmora_control_fail_allocations(static_cast<std::uint32_t>(c.failing), 1);
        char buffer[16];
        const DWORD n = GetFullPathNameA(c.name, 16, buffer, nullptr);
        velmora_control_fail_allocations(0, 0);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(live_heap_blocks(), before);
    }
}

TEST_F(FullPath, MissingPerDriveVariableLeavesTheLastErrorAlone) {
    // The search for a directory of drive Q finds nothing. That inner failure must stay hidden,
    // because the call itself succeeds with the root of the drive.
    SetLastError(1234);
    EXPECT_EQ(full_path(u"q:x"), u"q:\\x");
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(full_path(u"C:\\a\\..\\b"), u"C:\\b");
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(FullPath, AnsiTwin) {
    set_current_directory(u"D:\\w\\");
    char buffer[64];
    char* part = nullptr;
    EXPECT_EQ(GetFullPathNameA("x\\file.txt", 64, buffer, &part), 15u);
    EXPECT_STREQ(buffer, "D:\\w\\x\\file.txt");
    // "D:\w\" is 5 bytes and "x\" adds 2, so the file name starts at 7 and its 8 bytes bring the
    // total to 15.
    EXPECT_EQ(part, buffer + 7);
    EXPECT_EQ(GetFullPathNameA("x\\file.txt", 15, buffer, &part), 16u);
    EXPECT_EQ(GetFullPathNameA("C:\\dir\\", 64, buffer, &part), 7u);
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The file part counts ANSI bytes: a double-byte character before it moves it by two.
    EXPECT_EQ(GetFullPathNameA("C:\\\xA4\xA4\\f.txt", 64, buffer, &part), 11u);
    // The bytes are 3 for "C:\", 2 for the character and 1 for the backslash, giving 6; an offset
    // copied from the wide result would be 5. This needs an ANSI code page in which A4 A4 is one
    // character.
    EXPECT_EQ(part, buffer + 6);
    EXPECT_STREQ(part, "f.txt");
    std::string long_name = "C:\\" + std::string(300, 'a');
    // The full path would have 303 units, over the ANSI twin's own limit, so the answer is an
    // error and not the size needed for the 64-byte buffer.
    EXPECT_EQ(GetFullPathNameA(long_name.c_str(), 64, buffer, &part), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FullPath, AnsiTwinOfNullAndEmptyNames) {
    char buffer[16];
    // A null name fails in the conversion to UTF-16, with the converter's error.
    EXPECT_EQ(GetFullPathNameA(nullptr, 16, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An empty one converts, and the wide call returns 0 leaving the last error alone.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetFullPathNameA("", 16, buffer, nullptr), 0u);
    EXPECT_EQ(GetFullPathNameA("  ", 16, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(FullPath, AnsiTwinTakesFullPathsOfUpTo259Units) {
    struct Case {
        size_t units;  // of the full path
        DWORD result;
        DWORD error;
    };
    const Case cases[] = {{259, 259, UNTOUCHED}, {260, 0, ERROR_FILENAME_EXCED_RANGE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const std::string name = "C:\\" + std::string(c.units - 3, 'a');
        // 600 bytes are ample for both rows, so the outcome depends on the 259-unit limit and not
        // on the buffer size.
        std::vector<char> buffer(600);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetFullPathNameA(name.c_str(), 600, buffer.data(), nullptr), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.result != 0) { EXPECT_EQ(std::string(buffer.data()), name); }
    }
}

}  // namespace
}  // namespace velmora::test
