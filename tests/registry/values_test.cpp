// Reading and writing values: RegQueryValueExA, RegQueryValueW,
// RegQueryMultipleValuesW, RegSetValueExA, RegSetValueW/A, RegSetKeyValueW/A,
// RegDeleteValueW and ExpandEnvironmentStringsA, with double-byte 950 text.
#include <cstring>

#include <velmora/frame.h>

#include "registry_fixture.h"

namespace velmora::test {
namespace {

using Values = RegistryTest;

// U+4E2D U+6587 in code page 950.
const char BIG5_NAME[] = "\xA4\xA4\xA4\xE5";
// These are the characters of BIG5_NAME in UTF-16. With the NUL they take 6 bytes here and 5 in
// code page 950, so a length reported in the wrong encoding shows up in the tests.
const char16_t WIDE_NAME[] = u"\u4E2D\u6587";

// Values are stored through the wide functions and read through the ANSI one, so the sizes that
// come back must be those of the converted text and not of the stored bytes.
TEST_F(Values, AnsiQueryReportsAnsiLengths) {
    set_text(u"text", REG_SZ, WIDE_NAME);  // 6 bytes in UTF-16, 5 in 950 with the NUL
    set_text(u"bare", REG_SZ, WIDE_NAME, false);
    DWORD number = 7;
    set(u"number", REG_DWORD, &number, 4);
    // `capacity` goes in as the buffer size and `size` is what must come back in the same
    // variable. When `data` is false a null buffer is passed, and a null `text` means the contents
    // are not compared.
    struct Case {
        const char* row;
        const char* name;
        bool data;
        DWORD capacity;
        LONG result;
        DWORD size;
        const char* text;
    };
    // When the buffer is missing or too small, the size returned is the one needed: 5 for the text
    // even with 4 offered. A missing value leaves the size as it was passed, 16.
    const Case cases[] = {
        {"size only", "text", false, 0, 0, 5, nullptr},
        {"fits", "text", true, 16, 0, 5, BIG5_NAME},
        {"exact", "text", true, 5, 0, 5, BIG5_NAME},
        {"too small", "text", true, 4, ERROR_MORE_DATA, 5, nullptr},
        {"unterminated gets a NUL after it", "bare", true, 16, 0, 4, BIG5_NAME},
        {"number", "number", true, 4, 0, 4, nullptr},
        {"number too small", "number", true, 3, ERROR_MORE_DATA, 4, nullptr},
        {"missing", "missing", true, 16, ERROR_FILE_NOT_FOUND, 16, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        char buffer[16];
        // The filler ensures that a text match comes from bytes the call wrote.
        std::memset(buffer, 0x7F, sizeof buffer);
        DWORD type = 99, size = c.capacity;
        LONG r = RegQueryValueExA(key_, c.name, nullptr, &type, c.data ? reinterpret_cast<BYTE*>(buffer) : nullptr,
                                  &size);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(size, c.size);
        if (c.text) { EXPECT_EQ(std::string(buffer, std::strlen(c.text)), std::string(c.text)); }
    }
    // The reserved argument must be null: a pointer is refused even though the DWORD behind it is
    // 0. A buffer without a size is refused as well, since nothing would bound the write.
    DWORD reserved = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(key_, "text", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    BYTE b[4];
    EXPECT_EQ(RegQueryValueExA(key_, "text", nullptr, nullptr, b, nullptr), ERROR_INVALID_PARAMETER);
}

// The key and its value are written under ANSI names and looked up under the wide ones, so each
// lookup succeeds only if the name was converted from code page 950.
TEST_F(Values, AnsiNamesAndDataRoundTripThroughTheWideStore) {
    HKEY child = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(key_, BIG5_NAME, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition), 0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY wide = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key_, WIDE_NAME, 0, KEY_READ, &wide), 0);
    // ANSI string data is stored as UTF-16 with the NUL it had.
    ASSERT_EQ(RegSetValueExA(child, BIG5_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(BIG5_NAME), 5), 0);
    char16_t text[8] = {};
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(wide, WIDE_NAME, nullptr, &type, reinterpret_cast<BYTE*>(text), &size), 0);
    // The 5 bytes given became 2 characters and a NUL, 3 units of 2 bytes each.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(text), std::u16string(WIDE_NAME));
    // Other types keep their bytes.
    const BYTE raw[3] = {0xA4, 0xA4, 0};
    // As a string these 3 bytes would become one character and a NUL, 4 bytes in UTF-16. A stored
    // size of 3 shows that binary data was not converted.
    ASSERT_EQ(RegSetValueExA(child, "raw", 0, REG_BINARY, raw, 3), 0);
    // The size is both input and output, and the query above left 6 in it, so the capacity has to
    // be set again.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(wide, u"raw", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), 0);
    EXPECT_EQ(size, 3u);
    char name[8];
    DWORD name_size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), 0);
    // The count returned leaves out the NUL: two double-byte characters make 4.
    EXPECT_EQ(name_size, 4u);
    EXPECT_STREQ(name, BIG5_NAME);
    name_size = 4;  // no room for the NUL
    EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(wide);
    RegCloseKey(child);
    // Null data is refused when the size says there are 4 bytes. The next line gives a string size
    // beyond the range of a signed 32-bit integer, which must be rejected without reading that far
    // past the 3 bytes of `raw`.
    EXPECT_EQ(RegSetValueExA(key_, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key_, "x", 0, REG_SZ, raw, 0x80000000u), ERROR_INVALID_PARAMETER);
}

TEST_F(Values, QueryValueOfTheDefault) {
    // The leading 'x' makes the empty string below evidence that the call wrote a NUL.
    char16_t buffer[8] = {u'x'};
    LONG size = sizeof buffer;
    // A default value that was never set reads as an empty string and not as an error; the size of
    // 2 is the NUL alone.
    EXPECT_EQ(RegQueryValueW(key_, nullptr, buffer, &size), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(size, 2);
    // The call creates the subkey and takes the length from the string, not from the 0 passed as
    // size: "hi" and its NUL are read back below as 6 bytes.
    ASSERT_EQ(RegSetValueW(key_, u"sub", REG_SZ, u"hi", 0), 0);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueW(key_, u"sub", buffer, &size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::u16string(buffer), u"hi");
    EXPECT_EQ(RegQueryValueW(key_, u"nosuch", buffer, &size), ERROR_FILE_NOT_FOUND);
    // Only REG_SZ is accepted here, and the text must not be null.
    EXPECT_EQ(RegSetValueW(key_, nullptr, REG_BINARY, u"hi", 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueW(key_, nullptr, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegSetValueA(key_, "suba", REG_SZ, "abc", 0), 0);
    char ansi[8];
    DWORD ansi_size = sizeof ansi;
    EXPECT_EQ(RegGetValueA(key_, "suba", nullptr, RRF_RT_REG_SZ, nullptr, ansi, &ansi_size), 0);
    EXPECT_STREQ(ansi, "abc");
}

TEST_F(Values, SetKeyValueCreatesTheSubkey) {
    DWORD number = 5;
    // Both missing levels are created by this one call, so "made" already exists when the ANSI
    // call below adds a value to it.
    ASSERT_EQ(RegSetKeyValueW(key_, u"made\\here", u"n", REG_DWORD, &number, 4), 0);
    ASSERT_EQ(RegSetKeyValueA(key_, "made", "m", REG_DWORD, &number, 4), 0);
    DWORD read = 0, size = 4;
    EXPECT_EQ(RegGetValueW(key_, u"made\\here", u"n", RRF_RT_DWORD, nullptr, &read, &size), 0);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(RegGetValueW(key_, u"made", u"m", RRF_RT_DWORD, nullptr, &read, &size), 0);
}

// The three values need 8 + 22 + 4 = 34 bytes. With 20 offered the first is written, the second
// would end at 30, and the third is left out although it would fit at offset 8. The total still
// reports all 34, so the caller can size a retry from it.
TEST_F(Values, MultipleValuesPackUntilOneDoesNotFit) {
    set_text(u"a", REG_SZ, u"one");          // 8 bytes
    set_text(u"b", REG_SZ, u"second one");   // 22 bytes
    set_text(u"c", REG_SZ, u"x");            // 4 bytes
    VALENTW entries[3] = {{const_cast<LPWSTR>(u"a"), 0, 0, 0},
                          {const_cast<LPWSTR>(u"b"), 0, 0, 0},
                          {const_cast<LPWSTR>(u"c"), 0, 0, 0}};
    BYTE buffer[64];
    DWORD total = 20;  // room for the first and the third, not the second
    EXPECT_EQ(RegQueryMultipleValuesW(key_, entries, 3, reinterpret_cast<LPWSTR>(buffer), &total), ERROR_MORE_DATA);
    EXPECT_EQ(total, 34u);
    EXPECT_EQ(entries[0].ve_valueptr, reinterpret_cast<DWORD_PTR>(buffer));
    EXPECT_EQ(entries[0].ve_type, REG_SZ);
    EXPECT_EQ(entries[1].ve_valueptr, 0u);
    EXPECT_EQ(entries[2].ve_valueptr, 0u);  // once one does not fit, no later one is written
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"one");
    // The failed call replaced the capacity with the size needed, 34, so it is set again to that
    // of the buffer.
    total = sizeof buffer;
    EXPECT_EQ(RegQueryMultipleValuesW(key_, entries, 3, reinterpret_cast<LPWSTR>(buffer), &total), 0);
    // The offset is 8 + 22 = 30, which is no multiple of 4: values are packed without alignment
    // padding.
    EXPECT_EQ(entries[2].ve_valueptr, reinterpret_cast<DWORD_PTR>(buffer + 30));  // back to back
    EXPECT_EQ(entries[2].ve_valuelen, 4u);
    VALENTW missing = {const_cast<LPWSTR>(u"zz"), 0, 0, 0};
    EXPECT_EQ(RegQueryMultipleValuesW(key_, &missing, 1, reinterpret_cast<LPWSTR>(buffer), &total),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Values, DeleteValue) {
    DWORD number = 1;
    set(u"gone", REG_DWORD, &number, 4);
    // Value names are matched without regard to case; the second deletion shows that it was the
    // same value.
    EXPECT_EQ(RegDeleteValueW(key_, u"GONE"), 0);
    EXPECT_EQ(RegDeleteValueW(key_, u"gone"), ERROR_FILE_NOT_FOUND);
    HKEY read_only = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &read_only), 0);
    set(u"kept", REG_DWORD, &number, 4);
    // The value exists, so the error comes from the handle, which was opened for reading only.
    EXPECT_EQ(RegDeleteValueW(read_only, u"kept"), ERROR_ACCESS_DENIED);
    RegCloseKey(read_only);
}

TEST(ExpandEnvironmentStringsA, SizesAndBuffers) {
    ASSERT_TRUE(SetEnvironmentVariableW(u"VELMORA_BIG5", WIDE_NAME));
    struct Case {
        const char* row;
        const char* source;
        DWORD size;
        DWORD result;
        const char* text;
    };
    // Counts include the NUL: "<", 4 bytes and ">" make 7 with it. When the size is too small the
    // result is one more than that count, 5 for "abc", which is exactly the size that succeeds in
    // the "one byte spare" row.
    const Case cases[] = {
        {"replaced", "<%VELMORA_BIG5%>", 16, 7, "<\xA4\xA4\xA4\xE5>"},
        {"unset kept", "%VELMORA_UNSET_NAME%", 32, 21, "%VELMORA_UNSET_NAME%"},
        // The converted count must stay below the size: room for exactly the text and its NUL is not enough.
        {"one byte spare", "abc", 5, 4, "abc"},
        {"exact room", "abc", 4, 5, ""},
        {"one short", "abc", 3, 5, ""},
        {"size query", "abc", 0, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        char buffer[32];
        // With the filler in place, an empty result in the failing rows shows that the call itself
        // wrote a NUL at the start.
        std::memset(buffer, 0x7F, sizeof buffer);
        EXPECT_EQ(ExpandEnvironmentStringsA(c.source, c.size ? buffer : nullptr, c.size), c.result);
        if (c.text) { EXPECT_STREQ(buffer, c.text); }
    }
}

}  // namespace
}  // namespace velmora::test
