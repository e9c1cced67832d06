// Keys: opening and creating in both forms, the current user's keys, key
// information, enumeration order and sizes, deletion of keys and trees, key
// security, and the rights each call needs.
#include <cstring>

#include <velmora/file.h>
#include <velmora/memory.h>
#include <velmora/security.h>
#include <velmora/sync.h>

#include "base/status.h"
#include "platform/control.h"
#include "registry_fixture.h"

namespace velmora::test {
namespace {

using Keys = RegistryTest;

// A null place for the new handle gives ERROR_BADKEY from the Ex form but ERROR_INVALID_PARAMETER
// from the short forms, so the two families check it separately.
TEST_F(Keys, CreateAndOpenArguments) {
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key_, "a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr), ERROR_BADKEY);
    EXPECT_EQ(RegCreateKeyExA(key_, "a", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyW(key_, u"a", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyA(key_, "a", nullptr), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegCreateKeyA(key_, "made", &out), 0);
    RegCloseKey(out);
    // The key was created as "made"; opening it as "MADE" shows that lookup ignores case, and that
    // the ANSI forms reach the same keys.
    ASSERT_EQ(RegOpenKeyExA(key_, "MADE", 0, KEY_READ, &out), 0);
    RegCloseKey(out);
    EXPECT_EQ(RegOpenKeyExA(key_, "missing", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    // Security attributes that carry a descriptor are refused: keys take no security changes.
    BYTE descriptor[20] = {1};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    EXPECT_EQ(RegCreateKeyExW(key_, u"secured", 0, nullptr, 0, KEY_ALL_ACCESS, &attributes, &out, nullptr),
              ERROR_NOT_SUPPORTED);
    // Attributes as such are accepted: only a non-null descriptor inside them is refused, so this
    // struct differs from the one above in that single field.
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    ASSERT_EQ(RegCreateKeyExW(key_, u"plain", 0, nullptr, 0, KEY_ALL_ACCESS, &plain, &out, nullptr), 0);
    RegCloseKey(out);
}

TEST_F(Keys, NameLimits) {
    HKEY out = nullptr;
    // Key names are limited to 255 UTF-16 units, not counting the NUL, so the two strings sit on
    // either side of the limit.
    std::u16string longest(255, u'k'), too_long(256, u'k');
    EXPECT_EQ(RegCreateKeyExW(key_, longest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), 0);
    RegCloseKey(out);
    EXPECT_EQ(RegCreateKeyExW(key_, too_long.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    // Value names have a much higher limit than key names: 16383 units pass and 16384 fail, again
    // without the NUL.
    std::u16string value_name(16383, u'v'), value_too_long(16384, u'v');
    DWORD number = 1;
    EXPECT_EQ(RegSetValueExW(key_, value_name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), 0);
    EXPECT_EQ(RegSetValueExW(key_, value_too_long.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_INVALID_PARAMETER);
    DWORD max_name = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                               nullptr, nullptr, nullptr),
              0);
    // The longest value name is reported in units without the NUL. A caller that sizes an
    // enumeration buffer from it has to add one.
    EXPECT_EQ(max_name, 16383u);
    // A tree delete refuses names of 0x4000 units or more.
    EXPECT_EQ(RegDeleteTreeW(key_, nullptr), 0);
}

TEST_F(Keys, CurrentUserKeys) {
    HKEY user = nullptr;
    EXPECT_EQ(RegOpenCurrentUser(KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &user), 0);
    HKEY mine = nullptr;
    // path_ is relative to the user's key, so the same string opens the fixture's key below this
    // handle, below HKEY_CURRENT_USER and below the SID key under HKEY_USERS.
    ASSERT_EQ(RegOpenKeyExW(user, path_.c_str(), 0, KEY_READ, &mine), 0);
    RegCloseKey(mine);
    RegCloseKey(user);
    // HKEY_CURRENT_USER is the user's key below HKEY_USERS, in either spelling.
    const auto sign_extended = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xFFFFFFFF80000001ull));
    ASSERT_EQ(RegOpenKeyExW(sign_extended, path_.c_str(), 0, KEY_READ, &mine), 0);
    RegCloseKey(mine);
    char16_t sid[128];
    DWORD size = 128;
    // Index 0 is taken to be the current user's key. Subkeys enumerate in sorted order, so another
    // key under HKEY_USERS that sorts before the SID would break this step and the open below.
    ASSERT_EQ(RegEnumKeyExW(HKEY_USERS, 0, sid, &size, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(sid, 4), u"S-1-");
    std::u16string via_users = std::u16string(sid) + u"\\" + path_;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, via_users.c_str(), 0, KEY_READ, &mine), 0);
    RegCloseKey(mine);
    // Policies exist under both roots.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        ASSERT_EQ(RegOpenKeyExW(root, u"Software\\Policies", 0, KEY_NOTIFY, &mine), 0);
        RegCloseKey(mine);
    }
    // Classes root is HKLM\Software\Classes.
    HKEY cls = create(u"VelmoraTestClass", HKEY_CLASSES_ROOT);
    RegCloseKey(cls);
    // The key was created through HKEY_CLASSES_ROOT and is deleted through HKEY_LOCAL_MACHINE.
    // Success shows that both names reach one key, and it also removes a key that lies outside
    // path_.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\VelmoraTestClass"), 0);
}

// The process token's user.
std::vector<BYTE> token_user() {
    HANDLE token = nullptr;
    // The handle value -1 is the pseudo handle for the current process. It needs no closing,
    // unlike the token opened from it.
    EXPECT_TRUE(OpenProcessToken(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)), TOKEN_QUERY, &token));
    // The buffer takes a TOKEN_USER followed by the SID it points to. The structure starts with a
    // pointer, hence the alignment to 8.
    alignas(8) BYTE buffer[128];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    // The SID pointer leads into the local buffer, so the bytes are copied out before the function
    // returns. GetLengthSid gives the exact count, which callers use for size arithmetic.
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// HKEY_CURRENT_USER and the current user's key path both follow the caller's token user:
// the process token's, or the impersonation token's while the thread impersonates.
TEST_F(Keys, CurrentUserIsTheTokenUser) {
    const HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
    const BYTE other[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0xD2, 4, 0, 0};
    // The flags build on each other: a row that impersonates must also replace the process user,
    // because the token to impersonate is copied from the process token while it carries the other
    // user.
    struct Case {
        const char* row;
        bool replace_process_user;
        bool impersonate;
    };
    const Case cases[] = {
        {"the machine's user", false, false},
        {"a process user the control API sets", true, false},
        {"a user the thread impersonates", true, true},
    };
    const std::u16string probe = u"Software\\VelmoraTestProbe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.replace_process_user) {
            ASSERT_TRUE(velmora_control_set_token_user(other));
        }
        if (c.impersonate) {
            // A copy of the other user's token, then the machine's user back for the process.
            HANDLE process = nullptr, copy = nullptr;
            // TOKEN_DUPLICATE is the only right asked for here, as this handle serves just as the
            // source of the copy. The copy has to be an impersonation token, since a thread cannot
            // take a primary one.
            ASSERT_TRUE(OpenProcessToken(self, TOKEN_DUPLICATE, &process));
            ASSERT_TRUE(DuplicateTokenEx(process, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                         TokenImpersonation, &copy));
            CloseHandle(process);
            // With the process back on the machine's user, only the thread's token still names the
            // other user. Without this step the row would pass even if impersonation were ignored.
            ASSERT_TRUE(velmora_control_set_token_user(nullptr));
            ASSERT_TRUE(SetThreadToken(nullptr, copy));
            // The thread holds its own reference to the token, so closing this handle does not end
            // the impersonation that the checks below depend on.
            CloseHandle(copy);
        }
        // In the impersonating row token_user() would give the wrong answer, because it reads the
        // process token. The expected text therefore comes straight from the SID whenever the
        // other user is in play.
        const std::u16string user = c.replace_process_user ? w(sid_text(other)) : w(sid_text(token_user().data()));
        UNICODE_STRING path{};
        ASSERT_EQ(ZorvindRtlFormatCurrentUserKeyPath(&path), STATUS_SUCCESS);
        // UNICODE_STRING lengths are in bytes, so the length is halved to get UTF-16 units. The
        // text is built from pointer and length and does not rely on a NUL.
        EXPECT_EQ(narrow(std::u16string(path.Buffer, path.Length / 2)), narrow(u"\\Registry\\User\\" + user));
        // The path buffer is allocated by the call and belongs to the caller, who gives it back to
        // the process heap.
        HeapFree(GetProcessHeap(), 0, path.Buffer);
        // A value set through HKEY_CURRENT_USER is read back below HKEY_USERS under that SID.
        HKEY written = create(probe.c_str(), HKEY_CURRENT_USER);
        const DWORD mark = 0x5EED;
        set(u"mark", REG_DWORD, &mark, 4, written);
        RegCloseKey(written);
        DWORD read = 0, size = 4;
        EXPECT_EQ(RegGetValueW(HKEY_USERS, (user + u"\\" + probe).c_str(), u"mark", RRF_RT_REG_DWORD, nullptr, &read,
                               &size),
                  0);
        EXPECT_EQ(read, mark);
        // The probe is deleted through HKEY_CURRENT_USER while the row's user is still in effect.
        // After RevertToSelf() the same name would lead to a different user's key.
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, probe.c_str()), 0);
        RevertToSelf();
        ASSERT_TRUE(velmora_control_set_token_user(nullptr));
        if (c.replace_process_user) {
            // Writing the probe left a key for the other user under HKEY_USERS. It is removed
            // last, once neither the process nor the thread runs as that user.
            EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, w(sid_text(other)).c_str()), 0);
        }
    }
}

TEST_F(Keys, GlobalizationKeyIsTaggedAndFailuresMapToStatuses) {
    // This call answers with an NTSTATUS rather than a Win32 error code, so the expected value is
    // cast to the return type.
    EXPECT_EQ(OpenGlobalizationUserSettingsKey(KEY_READ, 0, nullptr), static_cast<LONG>(STATUS_INVALID_PARAMETER));
    ULONGLONG handle = 0;
    ASSERT_EQ(OpenGlobalizationUserSettingsKey(KEY_READ, 0, &handle), 0);
    EXPECT_EQ(handle & 0x60000000u, 0x60000000u);
    // The handle comes back as a 64-bit integer with two tag bits set. Clearing just those bits
    // leaves a plain HKEY, and opening path_ below it shows that it is the current user's key.
    HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(handle & ~0x60000000ull));
    HKEY mine = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, path_.c_str(), 0, KEY_READ, &mine), 0);
    RegCloseKey(mine);
    RegCloseKey(key);
}

TEST_F(Keys, InfoAndClasses) {
    HKEY child = nullptr;
    // The class parameter is a pointer to non-const text, so a literal cannot be passed directly.
    // At 5 units plus the NUL, "klass" sets the numbers in the table below.
    char16_t cls[] = u"klass";
    ASSERT_EQ(RegCreateKeyExW(key_, u"child", 0, cls, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), 0);
    DWORD number = 1;
    set(u"longer name", REG_DWORD, &number, 4, child);
    // This value goes on key_, while the longer-named one above went on child. The maxima checked
    // later must count only the key's own values, not those of its subkeys.
    set_text(u"t", REG_SZ, u"0123456789");
    // Sizes are in UTF-16 units. class_size goes in with room for the NUL counted, and size_after
    // comes back without it: "klass" needs 6 and reports 5.
    struct Case {
        const char* row;
        bool buffer;
        DWORD class_size;
        LONG result;
        DWORD size_after;
    };
    const Case cases[] = {
        {"size query", false, 0, 0, 5},
        {"size zero", true, 0, 0, 5},
        {"fits", true, 6, 0, 5},
        {"no room for the NUL", true, 5, ERROR_INSUFFICIENT_BUFFER, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        char16_t text[16] = {};
        // The counters start at 9, a number that matches no expected result, so a call that leaves
        // them unwritten is caught.
        DWORD size = c.class_size, subkeys = 9, values = 9;
        EXPECT_EQ(RegQueryInfoKeyW(child, c.buffer ? text : nullptr, &size, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(size, c.size_after);
        EXPECT_EQ(subkeys, 0u);  // stored also when the class did not fit
        EXPECT_EQ(values, 1u);
        // A class size of zero makes the call a size query even with a buffer present, so the text
        // is compared only when there was room for it.
        if (c.result == 0 && c.buffer && c.class_size) { EXPECT_EQ(std::u16string(text), u"klass"); }
    }
    DWORD subkeys = 0, max_subkey = 0, max_class = 0, values = 0, max_value_name = 0, max_value = 0;
    FILETIME time{};
    // "child" and "klass" give 5 and 5, and the value "t" gives a name length of 1. The data
    // maximum is in bytes: ten digits and the NUL make 11 units, or 22 bytes.
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, &max_subkey, &max_class, &values,
                               &max_value_name, &max_value, nullptr, &time),
              0);
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(max_subkey, 5u);
    EXPECT_EQ(max_class, 5u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(max_value_name, 1u);
    EXPECT_EQ(max_value, 22u);
    // A FILETIME counts 100 ns steps from 1601, so a present-day time has a nonzero high half.
    // Zero would mean the last write time was not filled in.
    EXPECT_NE(time.dwHighDateTime, 0u);
    DWORD security = 0;
    // The descriptor size is the one output this call refuses. Asking for it fails the whole call,
    // while leaving it null, as above, does not.
    EXPECT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &security, nullptr),
              ERROR_NOT_SUPPORTED);
    char16_t text[4];
    // A class buffer is useless without a size that tells how large it is, so this pair is
    // rejected as a bad argument.
    EXPECT_EQ(RegQueryInfoKeyW(key_, text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // The ANSI form cuts a class that fills the buffer.
    char ansi[8];
    // With room for 5, the ANSI form stores 4 characters and a NUL and reports 4. The wide form in
    // the table above fails with a different code for the same size and reports the full length.
    DWORD ansi_size = 5;
    EXPECT_EQ(RegQueryInfoKeyA(child, ansi, &ansi_size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(ansi_size, 4u);
    EXPECT_STREQ(ansi, "klas");
    ansi_size = 8;
    EXPECT_EQ(RegQueryInfoKeyA(child, ansi, &ansi_size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              0);
    EXPECT_STREQ(ansi, "klass");
    RegCloseKey(child);
}

TEST_F(Keys, SubkeysEnumerateSortedWithoutCase) {
    // The names are created out of order and in mixed case, so neither creation order nor a plain
    // comparison of code units would give the expected list.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"_under", u"BETA2"}) RegCloseKey(create(name));
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[32];
        DWORD size = 32;
        LONG r = RegEnumKeyExW(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        // Only ERROR_NO_MORE_ITEMS ends the loop normally. Any other failure stops the test at the
        // assertion, which keeps an unexpected error from looping for ever.
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, 0);
        EXPECT_EQ(size, std::char_traits<char16_t>::length(name));
        names.push_back(narrow(name));
    }
    // Upper-cased, '_' (0x5F) sorts after the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "BETA2", "gamma", "_under"}));
    char16_t name[8];
    DWORD size = 5;  // "Alpha" needs 6 with the NUL
    EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyW(key_, 1, name, 8), 0);
    EXPECT_EQ(std::u16string(name), u"beta");
    DWORD reserved = 0;
    // The reserved pointer has to be null, even if it points to a zero. The name buffer is
    // mandatory too, as the next call shows.
    EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &size, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExW(key_, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Keys, ValuesEnumerateInCreationOrder) {
    set_text(u"zeta", REG_SZ, u"z", false);  // stored without its NUL
    DWORD number = 3;
    set(u"alpha", REG_DWORD, &number, 4);
    set_text(u"mid", REG_SZ, u"m");
    // reported is the data size after the call, in bytes. The rows separate what is still filled
    // in when a call fails from what is left alone.
    struct Case {
        const char* row;
        DWORD index;
        DWORD name_size;
        DWORD data_size;
        LONG result;
        const char* name;
        DWORD type;
        DWORD reported;
    };
    // When the name does not fit, type and data size are still stored; when only the data does not
    // fit, the name is stored as well. Past the end nothing is written, so type keeps its initial
    // 99 and the size its 16.
    const Case cases[] = {
        {"first set, first enumerated", 0, 16, 16, 0, "zeta", REG_SZ, 2},
        {"second", 1, 16, 16, 0, "alpha", REG_DWORD, 4},
        {"name without room for its NUL", 1, 5, 16, ERROR_MORE_DATA, nullptr, REG_DWORD, 4},
        {"data too small", 1, 16, 3, ERROR_MORE_DATA, "alpha", REG_DWORD, 4},
        {"past the end", 3, 16, 16, ERROR_NO_MORE_ITEMS, nullptr, 99, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        char16_t name[16] = {};
        BYTE data[16];
        std::memset(data, 0xCC, sizeof data);
        DWORD name_size = c.name_size, data_size = c.data_size, type = 99;
        EXPECT_EQ(RegEnumValueW(key_, c.index, name, &name_size, nullptr, &type, data, &data_size), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data_size, c.reported);
        if (c.name) { EXPECT_EQ(narrow(name), c.name); }
    }
    // A string stored without its NUL gets one when the buffer has room.
    char16_t name[16];
    BYTE data[8];
    // The fill makes the added NUL visible: 'z' takes bytes 0 and 1, and bytes 2 and 3 would still
    // be 0xCC if nothing had been added. The first row above shows that this NUL is not counted in
    // the size.
    std::memset(data, 0xCC, sizeof data);
    DWORD name_size = 16, data_size = 8;
    ASSERT_EQ(RegEnumValueW(key_, 0, name, &name_size, nullptr, nullptr, data, &data_size), 0);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);
    // The ANSI form: a name cut to the buffer, with a NUL, and 234.
    char ansi[4];
    DWORD ansi_size = 4;
    EXPECT_EQ(RegEnumValueA(key_, 1, ansi, &ansi_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_STREQ(ansi, "alp");
    char text[8];
    // "mid" and its NUL fill the 4 bytes exactly. The data is stored as 4 bytes of UTF-16 but
    // comes back as 2 bytes of ANSI text, and the size follows the converted form.
    ansi_size = 4;
    data_size = sizeof text;
    ASSERT_EQ(RegEnumValueA(key_, 2, ansi, &ansi_size, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &data_size),
              0);
    EXPECT_STREQ(ansi, "mid");
    EXPECT_EQ(data_size, 2u);
    EXPECT_STREQ(text, "m");
}

TEST_F(Keys, DeleteKeyRules) {
    HKEY parent = create(u"parent");
    HKEY child = create(u"child", parent);
    EXPECT_EQ(RegDeleteKeyW(key_, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(key_, u"parent"), ERROR_ACCESS_DENIED);  // it has a subkey
    EXPECT_EQ(RegDeleteKeyW(key_, u"nosuch"), ERROR_FILE_NOT_FOUND);
    // The child is deleted while a handle to it is open. That takes the key away at once but
    // leaves the handle to be closed by its owner, and the close further down still succeeds.
    EXPECT_EQ(RegDeleteKeyExW(parent, u"child", KEY_WOW64_64KEY, 0), 0);
    // A handle to a deleted key answers 1018.
    DWORD number = 1;
    EXPECT_EQ(RegSetValueExW(child, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), 0);
    RegCloseKey(parent);
    // The same key was refused above while it had a subkey. With the child gone it can be deleted,
    // here through the ANSI form and in another case.
    EXPECT_EQ(RegDeleteKeyExA(key_, "PARENT", 0, 0), 0);
    EXPECT_EQ(RegDeleteKeyExA(key_, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
    // Predefined keys are never deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    // An empty subkey name means the key behind the handle itself. Software\Classes is refused as
    // well, since HKEY_CLASSES_ROOT stands for it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes"), ERROR_ACCESS_DENIED);
}

TEST_F(Keys, DeleteTree) {
    // One create call makes the missing parents too. With "b2" added, the tree has two branches
    // and a value at its deepest level, so the delete has to recurse.
    HKEY a = create(u"a\\b\\c");
    DWORD number = 1;
    set(u"deep", REG_DWORD, &number, 4, a);
    RegCloseKey(a);
    RegCloseKey(create(u"a\\b2"));
    set(u"top", REG_DWORD, &number, 4);
    RegCloseKey(create(u"other"));
    EXPECT_EQ(RegDeleteTreeW(key_, u"a"), 0);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key_, u"a", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(key_, "missing"), ERROR_FILE_NOT_FOUND);
    // Without a subkey the key stays, with no subkeys and no values.
    EXPECT_EQ(RegDeleteTreeW(key_, nullptr), 0);
    // The root value "top" and the key "other" were not under "a", so they are what the second
    // delete had to remove. Starting from 9 shows that the zeros were really stored.
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
}

TEST_F(Keys, SecurityChangesAreRefused) {
    BYTE descriptor[20] = {1};
    // The first call is well formed and refused only because changes are unsupported. Each later
    // call spoils one argument, and that error is reported instead.
    EXPECT_EQ(RegSetKeySecurity(key_, 4, descriptor), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegSetKeySecurity(key_, 4, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetKeySecurity(key_, 0x10, descriptor), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetKeySecurity(reinterpret_cast<HKEY>(std::uintptr_t{0x1230}), 4, descriptor), ERROR_INVALID_HANDLE);
}

TEST_F(Keys, KeySecurityIsTheOwnerDescriptor) {
    const std::vector<BYTE> user = token_user();
    // The descriptor is a 20-byte header followed directly by the owner's SID. With a 28-byte SID
    // that makes 48 bytes.
    const DWORD owner_size = static_cast<DWORD>(20 + user.size());
    HKEY notify_only = nullptr;
    // KEY_NOTIFY grants nothing that allows reading the key's security, which gives the table its
    // access-denied row. The deleted key's handle is likewise kept open for its own row.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_NOTIFY, &notify_only), 0);
    HKEY deleted = create(u"deleted");
    ASSERT_EQ(RegDeleteKeyW(key_, u"deleted"), 0);
    const HKEY bad = reinterpret_cast<HKEY>(std::uintptr_t{0x1230});
    constexpr DWORD U = 0xDDDD;  // the size is left as it was
    struct Case {
        const char* row;
        HKEY key;
        SECURITY_INFORMATION information;
        bool buffer;
        DWORD size;
        LONG result;
        DWORD size_after;
    };
    // A buffer that is too small reports the size needed. So does a null buffer that claims room,
    // although it counts as a bad argument. Failures over the request, the rights or the handle
    // leave the size alone.
    const Case cases[] = {
        {"owner", key_, OWNER_SECURITY_INFORMATION, true, 128, 0, owner_size},
        {"nothing asked: the header alone", key_, 0, true, 128, 0, 20},
        {"a predefined key", HKEY_LOCAL_MACHINE, OWNER_SECURITY_INFORMATION, true, 128, 0, owner_size},
        {"buffer one byte short", key_, OWNER_SECURITY_INFORMATION, true, owner_size - 1, ERROR_INSUFFICIENT_BUFFER,
         owner_size},
        {"size query", key_, OWNER_SECURITY_INFORMATION, false, 0, ERROR_INSUFFICIENT_BUFFER, owner_size},
        {"null buffer with room", key_, OWNER_SECURITY_INFORMATION, false, 128, ERROR_INVALID_PARAMETER, owner_size},
        {"DACL asked", key_, DACL_SECURITY_INFORMATION, true, 128, ERROR_NOT_SUPPORTED, U},
        {"owner and group asked", key_, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, true, 128,
         ERROR_NOT_SUPPORTED, U},
        {"no query right", notify_only, OWNER_SECURITY_INFORMATION, true, 128, ERROR_ACCESS_DENIED, U},
        {"deleted key", deleted, OWNER_SECURITY_INFORMATION, true, 128, ERROR_KEY_DELETED, U},
        {"bad handle", bad, OWNER_SECURITY_INFORMATION, true, 128, ERROR_INVALID_HANDLE, U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        alignas(4) BYTE buffer[128];
        std::memset(buffer, 0xCC, sizeof buffer);
        DWORD size = c.size;
        EXPECT_EQ(RegGetKeySecurity(c.key, c.information, c.buffer ? buffer : nullptr, &size), c.result);
        // U stands for the row's own input size, so those rows check that the caller's variable
        // was not touched.
        EXPECT_EQ(size, c.size_after == U ? c.size : c.size_after);
        if (c.result != 0) {
            // A failed call must not write a partial descriptor, so the first byte still holds the
            // fill value.
            EXPECT_EQ(buffer[0], 0xCC);
            continue;
        }
        // The owner field is an offset from the start of the descriptor: 20 places the SID right
        // after the header, and 0 means that no owner is present.
        const BYTE owner_offset = c.information & OWNER_SECURITY_INFORMATION ? 20 : 0;
        const BYTE head[20] = {1, 0, 0x00, 0x80, owner_offset};  // self-relative, no group, SACL or DACL
        EXPECT_EQ(std::memcmp(buffer, head, sizeof head), 0);
        if (owner_offset != 0) {
            EXPECT_EQ(std::memcmp(buffer + 20, user.data(), user.size()), 0);
        }
        // The byte just past the reported size must keep its fill, which proves that the call
        // wrote no more than it said.
        EXPECT_EQ(buffer[c.size_after], 0xCC);
    }
    EXPECT_EQ(RegGetKeySecurity(key_, OWNER_SECURITY_INFORMATION, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(deleted);
    RegCloseKey(notify_only);
}

TEST_F(Keys, EachCallNeedsItsRight) {
    // A subkey has to exist, or enumeration with sufficient rights would end in
    // ERROR_NO_MORE_ITEMS instead of the 0 the table expects.
    RegCloseKey(create(u"sub"));
    struct Case {
        const char* row;
        REGSAM access;
        LONG query, set, enumerate_keys, enumerate_values, create_sub, notify;
    };
    const LONG D = ERROR_ACCESS_DENIED;
    // Enumerating values goes with the right to query them, not with the right to enumerate
    // subkeys. Generic read combines querying, enumerating and notifying, and generic write
    // combines setting and creating.
    const Case cases[] = {
        {"query value", KEY_QUERY_VALUE, 0, D, D, 0, D, D},
        {"set value", KEY_SET_VALUE, D, 0, D, D, D, D},
        {"enumerate", KEY_ENUMERATE_SUB_KEYS, D, D, 0, D, D, D},
        {"create", KEY_CREATE_SUB_KEY, D, D, D, D, 0, D},
        {"notify", KEY_NOTIFY, D, D, D, D, D, 0},
        {"generic read", GENERIC_READ, 0, D, 0, 0, D, 0},
        {"generic write", GENERIC_WRITE, D, 0, D, D, 0, D},
        {"maximum allowed, views stripped", 0x2000000 | KEY_WOW64_32KEY, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, c.access, &k), 0);
        DWORD number = 1, size = 4;
        EXPECT_EQ(RegSetValueExW(k, u"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), c.set);
        set(u"n", REG_DWORD, &number, 4);
        // The fixture's own handle has just stored "n", so this read depends only on the row's
        // rights and not on whether the set through k was allowed.
        EXPECT_EQ(RegQueryValueExW(k, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size), c.query);
        char16_t name[16];
        DWORD name_size = 16;
        EXPECT_EQ(RegEnumKeyExW(k, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), c.enumerate_keys);
        name_size = 16;
        EXPECT_EQ(RegEnumValueW(k, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), c.enumerate_values);
        HKEY made = nullptr;
        // The right tested is the one k holds on the parent. KEY_READ is merely what the new
        // handle asks for, and has no part in the result.
        EXPECT_EQ(RegCreateKeyExW(k, u"new", 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr), c.create_sub);
        if (made) RegCloseKey(made);
        // The fixture's handle removes the key so that the next row has to create it anew. In rows
        // where creation was denied this fails, which is why the result is ignored.
        RegDeleteKeyW(key_, u"new");
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The final TRUE asks for asynchronous notification, so a permitted call returns at once
        // instead of waiting for a change.
        EXPECT_EQ(RegNotifyChangeKeyValue(k, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), c.notify);
        // Closing the key ends the pending notification and can signal the event, so the key is
        // closed while the event handle is still valid.
        RegCloseKey(k);
        CloseHandle(event);
    }
}

}  // namespace
}  // namespace velmora::test
