// RegGetValueW as one table of value types by flags, with its expansion,
// termination, size and zeroing rules, and RegGetValueA's byte forms.
#include <cstring>

#include <velmora/frame.h>

#include "registry_fixture.h"

namespace velmora::test {
namespace {

// Each test starts from the same seven named values, so the expected sizes in the tables below
// follow from what SetUp stores.
class GetValue : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The value's length matters: seven letters plus the NUL are 8 units, so the expanded size
        // is 16 bytes in the wide table and 8 in the byte one. A failed ASSERT here keeps the test
        // body from running.
        ASSERT_TRUE(SetEnvironmentVariableW(u"VELMORA_SEVEN", u"abcdefg"));
        set_text(u"sz", REG_SZ, u"abc");
        // The last argument leaves the NUL out, so 6 bytes are stored while a read has to report
        // 8.
        set_text(u"bare", REG_SZ, u"abc", false);
        // Fifteen characters and a NUL make 32 bytes raw, twice the expanded size, so a size alone
        // tells which form was returned.
        set_text(u"expand", REG_EXPAND_SZ, u"%VELMORA_SEVEN%");
        // The explicit length keeps the embedded NULs, at which a plain literal would end. With
        // the closing NUL added on top of these 4 units, the value is 5 units, the 10 bytes its
        // row expects.
        set_text(u"multi", REG_MULTI_SZ, std::u16string(u"a\0b\0", 4));
        // The 4-byte binary and the number hold the same bytes, as do the 8-byte pair, so their
        // rows differ by stored type alone.
        const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        set(u"bin4", REG_BINARY, bytes, 4);
        set(u"bin5", REG_BINARY, bytes, 5);
        set(u"bin8", REG_BINARY, bytes, 8);
        set(u"dword", REG_DWORD, bytes, 4);
        set(u"qword", REG_QWORD, bytes, 8);
        set(u"none", REG_NONE, nullptr, 0);
    }
};

TEST_F(GetValue, TypesByFlags) {
    struct Case {
        const char* row;
        const char16_t* name;
        DWORD flags;
        DWORD capacity;  // 0xFFFFFFFF: no data buffer (size query)
        LONG result;
        // Type after the call. It starts at 0, which is also REG_NONE, so a 0 here cannot tell an
        // untouched type from a reported REG_NONE.
        DWORD type;
        // Size in bytes after the call: what the value needs, even on ERROR_MORE_DATA or a type
        // error. Where the arguments are refused or the value is missing, it stays at the capacity
        // passed in, 64.
        DWORD size;
        const char16_t* text;  // expected data as text, or null
    };
    constexpr DWORD NO_DATA = 0xFFFFFFFF;
    // RRF_RT_DWORD and RRF_RT_QWORD admit binary as well as the number type, but then the size
    // must match exactly: bin4 passes as a DWORD, while bin5 is a mismatch instead of an
    // unsupported type. Expansion comes before the type filter, so an expandable value reports
    // REG_SZ unless RRF_NOEXPAND is set.
    const Case cases[] = {
        {"string", u"sz", RRF_RT_REG_SZ, 64, 0, REG_SZ, 8, u"abc"},
        {"string as any", u"sz", RRF_RT_ANY, 64, 0, REG_SZ, 8, u"abc"},
        {"string size only", u"sz", RRF_RT_REG_SZ, NO_DATA, 0, REG_SZ, 8, nullptr},
        {"string as a number", u"sz", RRF_RT_REG_DWORD, 64, ERROR_UNSUPPORTED_TYPE, REG_SZ, 8, nullptr},
        {"string too small", u"sz", RRF_RT_REG_SZ, 6, ERROR_MORE_DATA, REG_SZ, 8, nullptr},
        {"unterminated string gets its NUL", u"bare", RRF_RT_REG_SZ, 64, 0, REG_SZ, 8, u"abc"},
        {"unterminated string, room for the text only", u"bare", RRF_RT_REG_SZ, 6, ERROR_MORE_DATA, REG_SZ, 8,
         nullptr},
        {"expandable as string is expanded", u"expand", RRF_RT_REG_SZ, 64, 0, REG_SZ, 16, u"abcdefg"},
        {"expandable expanded, buffer of 10 bytes", u"expand", RRF_RT_REG_SZ, 10, ERROR_MORE_DATA, REG_SZ, 16,
         nullptr},
        {"expandable expanded, size only", u"expand", RRF_RT_REG_SZ, NO_DATA, 0, REG_SZ, 16, nullptr},
        {"expandable asked for expanded", u"expand", RRF_RT_REG_EXPAND_SZ, 64, ERROR_INVALID_PARAMETER, 0, 64,
         nullptr},
        {"expandable raw", u"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, 64, 0, REG_EXPAND_SZ, 32,
         u"%VELMORA_SEVEN%"},
        {"expandable as any is expanded", u"expand", RRF_RT_ANY, 64, 0, REG_SZ, 16, u"abcdefg"},
        {"expandable raw is no string", u"expand", RRF_RT_REG_SZ | RRF_NOEXPAND, 64, ERROR_UNSUPPORTED_TYPE,
         REG_EXPAND_SZ, 32, nullptr},
        {"multi-string", u"multi", RRF_RT_REG_MULTI_SZ, 64, 0, REG_MULTI_SZ, 10, nullptr},
        {"4-byte binary as a number", u"bin4", RRF_RT_DWORD, 64, 0, REG_BINARY, 4, nullptr},
        {"5-byte binary as a number", u"bin5", RRF_RT_DWORD, 64, ERROR_DATATYPE_MISMATCH, REG_BINARY, 5, nullptr},
        {"8-byte binary as a 64-bit number", u"bin8", RRF_RT_QWORD, 64, 0, REG_BINARY, 8, nullptr},
        {"4-byte binary as a 64-bit number", u"bin4", RRF_RT_QWORD, 64, ERROR_DATATYPE_MISMATCH, REG_BINARY, 4,
         nullptr},
        {"5-byte binary as binary", u"bin5", RRF_RT_REG_BINARY, 64, 0, REG_BINARY, 5, nullptr},
        {"binary as a string", u"bin4", RRF_RT_REG_SZ, 64, ERROR_UNSUPPORTED_TYPE, REG_BINARY, 4, nullptr},
        {"number", u"dword", RRF_RT_DWORD, 64, 0, REG_DWORD, 4, nullptr},
        {"number as a 64-bit one", u"dword", RRF_RT_REG_QWORD, 64, ERROR_UNSUPPORTED_TYPE, REG_DWORD, 4, nullptr},
        {"number too small", u"dword", RRF_RT_DWORD, 2, ERROR_MORE_DATA, REG_DWORD, 4, nullptr},
        {"64-bit number", u"qword", RRF_RT_QWORD, 64, 0, REG_QWORD, 8, nullptr},
        {"none", u"none", RRF_RT_REG_NONE, 64, 0, REG_NONE, 0, nullptr},
        {"none as a string", u"none", RRF_RT_REG_SZ, 64, ERROR_UNSUPPORTED_TYPE, REG_NONE, 0, nullptr},
        {"missing", u"missing", RRF_RT_ANY, 64, ERROR_FILE_NOT_FOUND, REG_NONE, 64, nullptr},
        {"both views", u"sz", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_SUBKEY_WOW6432KEY, 64,
         ERROR_INVALID_PARAMETER, 0, 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        BYTE buffer[64];
        // Refilled for each row, so text left by an earlier row cannot satisfy a later one, and a
        // missing terminator runs into 0xCC bytes.
        std::memset(buffer, 0xCC, sizeof buffer);
        // In and out: the capacity goes in and the needed size comes back. A size query passes 0
        // with a null buffer, not the marker itself.
        DWORD type = 0, size = c.capacity == NO_DATA ? 0 : c.capacity;
        LONG r = RegGetValueW(key_, nullptr, c.name, c.flags, &type, c.capacity == NO_DATA ? nullptr : buffer, &size);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (c.text) { EXPECT_EQ(narrow(reinterpret_cast<const char16_t*>(buffer)), narrow(c.text)); }
        // Nothing beyond the caller's capacity is written (the expander gets at most capacity/2 units).
        if (c.capacity != NO_DATA) {
            // Only rows with a capacity below 64 have bytes to check. With 10, for example, bytes
            // 10 to 63 must still be 0xCC.
            for (DWORD i = c.capacity; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCC) << i;
        }
    }
}

TEST_F(GetValue, ZeroesTheBufferOnFailureWhenAsked) {
    BYTE buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    // Larger than the 8-byte string and smaller than the buffer, which shows how far the zeroing
    // reaches: through the whole stated capacity, bytes 8 to 11 included, and no further.
    DWORD size = 12;
    EXPECT_EQ(RegGetValueW(key_, nullptr, u"sz", RRF_RT_REG_DWORD | RRF_ZEROONFAILURE, nullptr, buffer, &size),
              ERROR_UNSUPPORTED_TYPE);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[12], 0xCC);
    // Without the flag the buffer keeps what the read put there.
    size = 12;
    // The size is set again beforehand because the failed call above overwrote it with the value's
    // own size.
    EXPECT_EQ(RegGetValueW(key_, nullptr, u"sz", RRF_RT_REG_DWORD, nullptr, buffer, &size), ERROR_UNSUPPORTED_TYPE);
    // The buffer was zeroed by the first call, so this letter can only come from the second: the
    // data is copied before the type is refused.
    EXPECT_EQ(buffer[0], 'a');
}

TEST_F(GetValue, ArgumentsAndSubkeys) {
    BYTE buffer[8];
    // A data buffer without a size is refused, since its capacity would be unknown.
    EXPECT_EQ(RegGetValueW(key_, nullptr, u"sz", RRF_RT_ANY, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    HKEY child = create(u"child\\grandchild");
    DWORD number = 42;
    set(u"n", REG_DWORD, &number, 4, child);
    // Closed before the reads, so these have to reach the value through the subkey path from key_.
    RegCloseKey(child);
    DWORD read = 0, size = 4;
    EXPECT_EQ(RegGetValueW(key_, u"child\\grandchild", u"n", RRF_RT_DWORD, nullptr, &read, &size), 0);
    EXPECT_EQ(read, 42u);
    // A missing subkey gives the same error as a missing value.
    EXPECT_EQ(RegGetValueW(key_, u"child\\missing", u"n", RRF_RT_DWORD, nullptr, &read, &size), ERROR_FILE_NOT_FOUND);
    // The views are accepted and name the one tree.
    size = 4;
    // One view flag is accepted; the table above shows that both together are refused.
    EXPECT_EQ(RegGetValueW(key_, u"child\\grandchild", u"n", RRF_RT_DWORD | RRF_SUBKEY_WOW6432KEY, nullptr, &read,
                           &size),
              0);
}

TEST_F(GetValue, AnsiFormCountsBytes) {
    struct Case {
        const char* row;
        const char* name;
        DWORD flags;
        DWORD capacity;
        LONG result;
        DWORD type;
        DWORD size;
        const char* text;
    };
    // Sizes are half those of the wide table, as each character takes one byte: "abc" needs 4. The
    // short expansion is the exception, 8 bytes plus the extra one making 9.
    const Case cases[] = {
        {"string", "sz", RRF_RT_REG_SZ, 32, 0, REG_SZ, 4, "abc"},
        {"unterminated string gets its NUL", "bare", RRF_RT_REG_SZ, 32, 0, REG_SZ, 4, "abc"},
        {"string too small", "sz", RRF_RT_REG_SZ, 3, ERROR_MORE_DATA, REG_SZ, 4, nullptr},
        {"expanded", "expand", RRF_RT_REG_SZ, 32, 0, REG_SZ, 8, "abcdefg"},
        // ExpandEnvironmentStringsA answers one more than it needs when the buffer is too small.
        {"expanded, too small", "expand", RRF_RT_REG_SZ, 5, ERROR_MORE_DATA, REG_SZ, 9, nullptr},
        {"raw", "expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, 32, 0, REG_EXPAND_SZ, 16, "%VELMORA_SEVEN%"},
        {"number", "dword", RRF_RT_DWORD, 32, 0, REG_DWORD, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        char buffer[32];
        // 0x7F reads the same whether char is signed or not; 0xCC in a signed char would be
        // negative and never equal the int constant.
        std::memset(buffer, 0x7F, sizeof buffer);
        DWORD type = 0, size = c.capacity;
        EXPECT_EQ(RegGetValueA(key_, nullptr, c.name, c.flags, &type, buffer, &size), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (c.text) { EXPECT_STREQ(buffer, c.text); }
        for (DWORD i = c.capacity; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x7F) << i;
    }
}

}  // namespace
}  // namespace velmora::test
