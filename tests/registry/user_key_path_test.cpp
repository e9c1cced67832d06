// The current user's key path: the SID text of the platform's record, and the
// export naming the key HKEY_CURRENT_USER is.
#include "base/runtime.h"
#include "base/status.h"
#include "registry/user_key_path.h"
#include "registry_fixture.h"

namespace velmora::test {
namespace {

std::u16string text_of(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / 2); }

TEST(UserKeyPath, FormatsTheSidRecord) {
    struct Case {
        const char* row;
        std::vector<BYTE> sid;
        const char16_t* text;
    };
    const Case cases[] = {
        {"revision 1, authority 5, 21-100-200", {1, 3, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0},
         u"\\Registry\\User\\S-1-5-21-100-200"},
        {"no sub-authority", {1, 0, 0, 0, 0, 0, 0, 0}, u"\\Registry\\User\\S-1-0"},
        // Bytes 2 and 3 of the authority are not used; 4 to 7 are read big-endian.
        {"wide authority", {1, 1, 0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF},
         u"\\Registry\\User\\S-1-16909060-4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        UNICODE_STRING out{};
        ASSERT_EQ(registry::format_user_key_path(c.sid.data(), &out), STATUS_SUCCESS);
        EXPECT_EQ(narrow(text_of(out)), narrow(c.text));
        EXPECT_EQ(out.MaximumLength, out.Length + 2);
        EXPECT_EQ(out.Buffer[out.Length / 2], 0);
        kernel32::HeapFree(kernel32::GetProcessHeap(), 0, out.Buffer);
    }
    UNICODE_STRING out{};
    const BYTE sid[] = {1, 3, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0};
    ASSERT_EQ(registry::format_user_key_path(sid, &out), STATUS_SUCCESS);
    EXPECT_EQ(out.Length, 31 * 2);  // 31 units in all
    kernel32::HeapFree(kernel32::GetProcessHeap(), 0, out.Buffer);
}

using CurrentUserKeyPath = RegistryTest;

TEST_F(CurrentUserKeyPath, NamesTheCurrentUsersKey) {
    UNICODE_STRING out{};
    ASSERT_EQ(ZorvindRtlFormatCurrentUserKeyPath(&out), STATUS_SUCCESS);
    std::u16string path = text_of(out);
    kernel32::HeapFree(kernel32::GetProcessHeap(), 0, out.Buffer);
    const std::u16string prefix = u"\\Registry\\User\\";
    ASSERT_EQ(path.substr(0, prefix.size()), prefix);
    // The SID names this test's key below HKEY_USERS as HKEY_CURRENT_USER does.
    std::u16string below_users = path.substr(prefix.size()) + u"\\" + path_;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, below_users.c_str(), 0, KEY_READ, &key), 0);
    RegCloseKey(key);
}

}  // namespace
}  // namespace velmora::test
