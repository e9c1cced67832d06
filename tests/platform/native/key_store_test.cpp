// The stand-in's key store through the runtime's registry functions, and
// RtlGUIDFromString.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "platform/native/key_store.h"
#include "support/support.h"

namespace {

namespace reg = velmora::advapi32;

// The registry functions return Win32 error codes, where 0 means success.
constexpr LONG OK = 0;

// The tree is shared by the whole process, so it is reset on both sides of a test: nothing is
// inherited from an earlier test and nothing is left for a later one.
class KeyStore : public testing::Test {
protected:
    void SetUp() override { velmora::platform::keys::reset(); }
    void TearDown() override { velmora::platform::keys::reset(); }

    // Opens the key if it exists already. A failure is recorded without ending the test, and the
    // handle then stays null; the caller closes a good one.
    HKEY create(HKEY base, const char16_t* path, reg::REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(reg::RegCreateKeyExW(base, path, 0, nullptr, 0, access, nullptr, &key, nullptr), OK);
        return key;
    }
};

TEST_F(KeyStore, OpenFailures) {
    // A recognisable non-null value, so that the check below can tell a result that was set to
    // null from one that was left alone.
    HKEY sentinel = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
    struct Case {
        HKEY base;
        const char16_t* path;
        DWORD options;
        bool null_result;
        LONG expected;
    };
    // Each row has one thing wrong: a missing key, no place for the result, a base that is no open
    // key, a path starting with a backslash, and an unknown option bit.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, false, ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, u"Software", 0, true, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HKEY>(std::uintptr_t{0x10}), u"Software", 0, false, ERROR_INVALID_HANDLE},
        {HKEY_LOCAL_MACHINE, u"\\System", 0, false, ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, u"System", 0x100, false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.path) << " options " << std::hex << c.options << (c.null_result ? ", no result" : ""));
        HKEY result = sentinel;
        LONG r = reg::RegOpenKeyExW(c.base, c.path, c.options, KEY_READ, c.null_result ? nullptr : &result);
        EXPECT_EQ(r, c.expected);
        // A failed open clears the caller's handle, even when the base or the options were
        // refused. The row without a result pointer has nothing to look at.
        if (!c.null_result) { EXPECT_EQ(result, nullptr); }
    }
}

TEST_F(KeyStore, CreateOpensWithoutCaseAndReportsDisposition) {
    HKEY a = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Velmora\\Test", 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &a, &disposition),
              OK);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY b = nullptr;
    ASSERT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\velmora\\TEST", 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &b, &disposition),
              OK);
    // Creating the path again in other letter case finds the first key, and the disposition
    // changes from created to opened.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    HKEY c = nullptr;
    // A backslash at the end of the path is accepted and names the same key.
    EXPECT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\VELMORA\\test\\", 0, KEY_READ, &c), OK);
    // The same key behind three handles.
    const char16_t text[] = u"x";
    // The value is written through one handle and its size read through another under a
    // differently cased name. One character and the terminator make 4 bytes.
    ASSERT_EQ(reg::RegSetValueExW(a, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), OK);
    DWORD size = 0;
    EXPECT_EQ(reg::RegQueryValueExW(c, u"NAME", nullptr, nullptr, nullptr, &size), OK);
    EXPECT_EQ(size, sizeof text);
    // Each root is its own tree.
    HKEY other = nullptr;
    EXPECT_EQ(reg::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    for (HKEY k : {a, b, c}) EXPECT_EQ(reg::RegCloseKey(k), OK);
}

TEST_F(KeyStore, QueryValueSizes) {
    HKEY key = create(HKEY_CURRENT_USER, u"Control Panel\\Sizes");
    const char16_t text[] = u"hello";  // 12 bytes with the terminator
    ASSERT_EQ(reg::RegSetValueExW(key, u"Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              OK);
    struct Case {
        bool data;
        DWORD size;
        LONG expected;
        DWORD size_after;
    };
    // The rows step around the needed 12 bytes: 11 is one short and fails, 12 fits exactly, and
    // 100 must come back reduced to 12.
    const Case cases[] = {
        {false, 0, OK, 12},                 // size only
        {true, 4, ERROR_MORE_DATA, 12},     // too small: the needed size
        {true, 11, ERROR_MORE_DATA, 12},
        {true, 12, OK, 12},
        {true, 100, OK, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.data ? "data" : "size only") << " in " << c.size << " bytes");
        BYTE buffer[100] = {};
        DWORD type = 0;
        DWORD size = c.size;
        LONG r = reg::RegQueryValueExW(key, u"greeting", nullptr, &type, c.data ? buffer : nullptr, &size);
        EXPECT_EQ(r, c.expected) << c.size;
        EXPECT_EQ(size, c.size_after) << c.size;
        // The type is reported even when the data did not fit, so this check applies to each row,
        // the ERROR_MORE_DATA ones included.
        EXPECT_EQ(type, REG_SZ);
        if (r == OK && c.data) { EXPECT_EQ(std::memcmp(buffer, text, sizeof text), 0); }
    }
    BYTE buffer[16];
    DWORD size = sizeof buffer;
    DWORD reserved = 0;
    // The reserved argument must be null; a pointer to a zero is refused as well.
    EXPECT_EQ(reg::RegQueryValueExW(key, u"Greeting", &reserved, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    // A data buffer without a size pointer is refused, since its capacity would be unknown.
    EXPECT_EQ(reg::RegQueryValueExW(key, u"Greeting", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg::RegQueryValueExW(key, u"Missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    // Null data is an error when the byte count claims there are 4 bytes to read.
    EXPECT_EQ(reg::RegSetValueExW(key, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    // The default value has the empty name; null and "" name it alike.
    DWORD number = 7;
    ASSERT_EQ(reg::RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), OK);
    DWORD read = 0, type = 0;
    // The queries above were handed this variable too, so it is set to the capacity of the DWORD
    // being read.
    size = 4;
    EXPECT_EQ(reg::RegQueryValueExW(key, u"", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), OK);
    EXPECT_EQ(read, 7u);
    EXPECT_EQ(type, REG_DWORD);
    reg::RegCloseKey(key);
}

// Rights belong to the handle and not to the key: one key is opened twice with different access,
// and each handle is limited to what it asked for.
TEST_F(KeyStore, AccessIsCheckedPerHandle) {
    HKEY full = create(HKEY_CURRENT_USER, u"Software\\Access");
    reg::RegCloseKey(full);
    HKEY read_only = nullptr;
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Access", 0, KEY_READ, &read_only), OK);
    DWORD v = 1;
    // KEY_READ includes neither setting values nor creating subkeys, so both attempts through this
    // handle fail.
    EXPECT_EQ(reg::RegSetValueExW(read_only, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(reg::RegCreateKeyExW(read_only, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    reg::RegCloseKey(read_only);

    HKEY write_only = nullptr;
    // The reverse case: KEY_SET_VALUE alone allows the write but not reading the same value back.
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Access", 0, KEY_SET_VALUE, &write_only), OK);
    EXPECT_EQ(reg::RegSetValueExW(write_only, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), OK);
    DWORD size = 4;
    EXPECT_EQ(reg::RegQueryValueExW(write_only, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_ACCESS_DENIED);
    reg::RegCloseKey(write_only);
}

TEST_F(KeyStore, CloseAndCreateArguments) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Close");
    EXPECT_EQ(reg::RegCloseKey(key), OK);
    // The first close ended the handle. No other handle is opened in between, so its number cannot
    // have been given out again.
    EXPECT_EQ(reg::RegCloseKey(key), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds, while null is not a handle at all.
    EXPECT_EQ(reg::RegCloseKey(HKEY_LOCAL_MACHINE), OK);
    EXPECT_EQ(reg::RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    DWORD v = 0, size = 4;
    EXPECT_EQ(reg::RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_INVALID_HANDLE);
    HKEY out = nullptr;
    // Creating needs a path, and a null one is ERROR_BADKEY. Opening differs: a null path on a
    // predefined key gives back that key.
    EXPECT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out,
                                   nullptr),
              ERROR_BADKEY);
    EXPECT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr,
                                   nullptr),
              ERROR_INVALID_PARAMETER);
    // A stable key cannot be made below a volatile one.
    HKEY vol = nullptr;
    ASSERT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, u"Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &vol, nullptr),
              OK);
    EXPECT_EQ(reg::RegCreateKeyExW(vol, u"Stable", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    reg::RegCloseKey(vol);
}

TEST_F(KeyStore, KeyHandlesLiveInTheOneHandleTable) {
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Handles");
    // Handle values are multiples of 4, as for other NT handles.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(key) % 4, 0u);
    // CloseHandle closes a key like any other handle.
    EXPECT_TRUE(velmora::kernel32::CloseHandle(key));
    DWORD v = 0, size = 4;
    EXPECT_EQ(reg::RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_INVALID_HANDLE);
    // The registry neither uses nor closes a handle of another kind.
    HANDLE event = nullptr;
    ASSERT_EQ(NtCreateEvent(&event, 0x1F0003, nullptr, NotificationEvent, 0), STATUS_SUCCESS);
    // The refusal must also leave the event open, which the successful NtClose at the end
    // confirms.
    EXPECT_EQ(reg::RegCloseKey(static_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg::RegQueryValueExW(static_cast<HKEY>(event), u"v", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(NtClose(event), STATUS_SUCCESS);
}

TEST_F(KeyStore, PredefinedKeyWithoutSubkeyIsItselfWithAnEmptyOneANewHandle) {
    HKEY key = nullptr;
    // No new handle is made for a null path, so the root itself comes back and there is nothing to
    // close.
    EXPECT_EQ(reg::RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &key), OK);
    EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_USERS, u"", 0, KEY_READ, &key), OK);
    auto value = reinterpret_cast<std::uintptr_t>(key);
    // Predefined keys have values from 0x80000000 up, so this range shows that the empty path
    // produced an ordinary handle.
    EXPECT_TRUE(value >= 1 && value <= 0x1FFFFFFF) << value;
    EXPECT_EQ(reg::RegCloseKey(key), OK);
}

TEST_F(KeyStore, SortingIdsAreSeeded) {
    HKEY key = nullptr;
    // The test creates nothing itself; the key has to be there straight after the reset in SetUp.
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Nls\\Sorting\\Ids", 0,
                                 KEY_READ, &key),
              OK);
    char16_t text[64] = {};
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(reg::RegQueryValueExW(key, u"de-DE_phoneb", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), OK);
    EXPECT_EQ(type, REG_SZ);
    // A braced GUID has 38 characters; with the terminator that is 39 UTF-16 units, or 78 bytes.
    // The closing brace is therefore at index 37 and the terminator at 38.
    EXPECT_EQ(size, 78u);
    EXPECT_EQ(text[0], u'{');
    EXPECT_EQ(text[37], u'}');
    EXPECT_EQ(text[38], u'\0');
    reg::RegCloseKey(key);
}

TEST_F(KeyStore, ConcurrentWritersAndReadersSeeOneTree) {
    constexpr int threads = 8, values = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            HKEY key = nullptr;
            // All threads ask for the same path at once. One of them creates the key and the
            // others must open that same one, or values would end up in separate nodes.
            ASSERT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      OK);
            for (int i = 0; i < values; ++i) {
                // Names do not collide because i stays below 1000: thread 3 writes v3000 to v3199.
                std::string digits = std::to_string(t * 1000 + i);
                std::u16string name = u"v" + std::u16string(digits.begin(), digits.end());
                DWORD v = static_cast<DWORD>(t * 1000 + i);
                ASSERT_EQ(reg::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), OK);
                DWORD back = 0, size = 4;
                // Each thread reads its value straight back while the others are still inserting.
                ASSERT_EQ(reg::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back),
                                                &size),
                          OK);
                ASSERT_EQ(back, v);
            }
            reg::RegCloseKey(key);
        });
    }
    for (auto& t : pool) t.join();
    HKEY shared = nullptr;
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &shared), OK);
    // Looks at the node behind the handle, after the joins so that no writer is still changing it.
    // An insertion lost in a race would leave fewer than 8 * 200 = 1600 values.
    auto node = velmora::platform::keys::resolve(shared, nullptr);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->values.size(), static_cast<std::size_t>(threads * values));
    reg::RegCloseKey(shared);
}

TEST(GuidFromString, ParsesTheBracedForm) {
    struct Case {
        const char16_t* text;
        NTSTATUS status;
        GUID guid;
    };
    // Two good strings, the second in lower case, then one fault per row: no braces, a digit too
    // few, no closing brace, a letter that is not hexadecimal, a plus for a dash, a trailing
    // character, and nothing at all. In the GUID the first three groups are numbers, while the
    // last two are plain bytes in text order.
    const Case cases[] = {
        {u"{00000064-7665-6C6D-8000-6E6C73736F72}", STATUS_SUCCESS,
         {0x64, 0x7665, 0x6C6D, {0x80, 0x00, 0x6E, 0x6C, 0x73, 0x73, 0x6F, 0x72}}},
        {u"{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}", STATUS_SUCCESS,
         {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}}},
        {u"00000064-7665-6C6D-8000-6E6C73736F72", STATUS_INVALID_PARAMETER, {}},
        {u"{00000064-7665-6C6D-8000-6E6C73736F7}", STATUS_INVALID_PARAMETER, {}},
        {u"{00000064-7665-6C6D-8000-6E6C73736F72", STATUS_INVALID_PARAMETER, {}},
        {u"{0000006G-7665-6C6D-8000-6E6C73736F72}", STATUS_INVALID_PARAMETER, {}},
        {u"{00000064+7665-6C6D-8000-6E6C73736F72}", STATUS_INVALID_PARAMETER, {}},
        {u"{00000064-7665-6C6D-8000-6E6C73736F72}x", STATUS_INVALID_PARAMETER, {}},
        {u"", STATUS_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.text));
        UNICODE_STRING s;
        // The string structure points at the literal without copying it, and its length leaves out
        // the terminator.
        RtlInitUnicodeString(&s, c.text);
        GUID g{};
        EXPECT_EQ(RtlGUIDFromString(&s, &g), c.status);
        // The result is compared on success alone; for refused text just the status is checked.
        if (c.status == STATUS_SUCCESS) { EXPECT_EQ(std::memcmp(&g, &c.guid, sizeof g), 0); }
    }
}

}  // namespace
