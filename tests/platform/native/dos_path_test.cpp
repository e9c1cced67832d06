// The native layer's DOS path rules: NT paths of every name form, device
// names alone and after a directory, and the names that do not convert.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/control.h"
#include "platform/native/dos_path.h"

namespace {

using velmora::platform::nt_path_of;

// Each test runs against the same small world: C: is mapped to a fresh temporary directory whose
// only entry is "dir", and the current directory is D:\w\. The expected paths depend on both.
class DosPath : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and root is taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-dos-path-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The device-name rows rely on this directory: C:\dir\lpt1.txt becomes the device lpt1,
        // while C:\notadir\CON is refused because nothing of that name exists under the root.
        std::filesystem::create_directory(root / "dir");
        ASSERT_TRUE(velmora_control_set_drive_root('C', root.c_str()));
        set_current_directory(u"D:\\w\\");
    }
    void TearDown() override {
        set_current_directory(u"C:\\");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static void set_current_directory(const std::u16string& text) {
        UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
        std::memcpy(cd.Buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        cd.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
    }
};

TEST_F(DosPath, ConvertsEveryForm) {
    struct Case {
        const char16_t* dos;
        NTSTATUS status;
        const char16_t* nt;
    } cases[] = {
        {u"C:\\x", STATUS_SUCCESS, u"\\??\\C:\\x"},
        {u"C:\\a\\b\\..\\.\\c", STATUS_SUCCESS, u"\\??\\C:\\a\\c"},
        {u"C:\\..", STATUS_SUCCESS, u"\\??\\C:\\"},
        {u"C:\\a..\\b", STATUS_SUCCESS, u"\\??\\C:\\a.\\b"},
        {u"C:\\report.txt. . ", STATUS_SUCCESS, u"\\??\\C:\\report.txt"},
        {u"C:/a//b/", STATUS_SUCCESS, u"\\??\\C:\\a\\b\\"},
        {u"x\\y", STATUS_SUCCESS, u"\\??\\D:\\w\\x\\y"},
        {u"\\x", STATUS_SUCCESS, u"\\??\\D:\\x"},
        {u"d:x", STATUS_SUCCESS, u"\\??\\D:\\w\\x"},
        {u"e:x", STATUS_SUCCESS, u"\\??\\e:\\x"},
        {u"\\\\s\\sh\\x", STATUS_SUCCESS, u"\\??\\UNC\\s\\sh\\x"},
        {u"//s/sh/x", STATUS_SUCCESS, u"\\??\\UNC\\s\\sh\\x"},
        {u"\\\\?\\C:\\a\\..\\x.", STATUS_SUCCESS, u"\\??\\C:\\a\\..\\x."},
        {u"\\??\\C:\\x", STATUS_SUCCESS, u"\\??\\C:\\x"},
        {u"\\\\.\\con", STATUS_SUCCESS, u"\\??\\con"},
        {u"\\\\.\\pipe\\a\\..\\b", STATUS_SUCCESS, u"\\??\\pipe\\b"},
        {u"CON", STATUS_SUCCESS, u"\\??\\CON"},
        {u"nul.txt", STATUS_SUCCESS, u"\\??\\nul"},
        {u"C:\\dir\\lpt1.txt", STATUS_SUCCESS, u"\\??\\lpt1"},
        {u"C:\\dir\\..\\conout$", STATUS_SUCCESS, u"\\??\\conout$"},
        {u"C:\\notadir\\CON", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"C:\\dir\\lpt\u00b2", STATUS_OBJECT_NAME_INVALID, nullptr},  // a device to the full path only
        {u"\\\\.\\C:\\x", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"\\\\server", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"\\\\server\\sh ar.", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"1:\\x", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"\\??\\", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"", STATUS_OBJECT_NAME_INVALID, nullptr},
        {u"   ", STATUS_OBJECT_NAME_INVALID, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.dos, c.dos + std::char_traits<char16_t>::length(c.dos)));
        // A marker value, so that any write to the last error during the conversion shows up in
        // the check below.
        NtCurrentTeb()->LastErrorValue = 0xE0E0;
        std::u16string nt;
        EXPECT_EQ(nt_path_of(c.dos, nt), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(nt, c.nt);
        }
        EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 0xE0E0u);  // the "=X:" lookup leaves no error behind
    }
    std::u16string nt;
    EXPECT_EQ(nt_path_of(nullptr, nt), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(nt_path_of((u"C:\\" + std::u16string(32764, u'a')).c_str(), nt), STATUS_NAME_TOO_LONG);
}

TEST_F(DosPath, ADriveVariableGivesItsDirectory) {
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", u"E:\\deep"));
    std::u16string nt;
    EXPECT_EQ(nt_path_of(u"e:x", nt), STATUS_SUCCESS);
    EXPECT_EQ(nt, u"\\??\\E:\\deep\\x");
    // A value that names a different drive is not followed: the conversion fails.
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", u"F:\\other"));
    EXPECT_EQ(nt_path_of(u"e:x", nt), STATUS_OBJECT_NAME_INVALID);
    // Clears the variable again, since the e:x row of the table expects the drive's root.
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=E:", nullptr));
}

}  // namespace
