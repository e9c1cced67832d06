// The native layer's ANSI (950) conversions and counted-string forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"

namespace {

// The heap the allocating conversions must take their buffers from, and so the one the tests free
// them to.
void* process_heap() { return NtCurrentPeb()->ProcessHeap; }

TEST(AnsiConversions, MultiByteToUnicodeN) {
    struct Case {
        const char* what;
        // Literals are split after an escape such as \x40 when the next character is a hex digit,
        // because "\x40a" would be read as a single escape.
        std::string src;
        ULONG dst_bytes;
        // The lone lead byte becomes a zero character, so that row gives its length of 2
        // explicitly; a plain literal would end at the zero.
        std::u16string expected;
    } cases[] = {
        {"pair and byte", "\xA4\x40" "a", 16, u"\u4E00a"},
        {"0x80 and 0xFF", "\x80\xFF", 16, u"\u0080\uF8F8"},
        {"final lone lead", "a\x81", 16, std::u16string(u"a\0", 2)},
        {"unmapped pair", "\xA3\xC0", 16, u"?"},
        {"truncated to the destination", "abc", 4, u"ab"},
        {"odd destination size", "abc", 5, u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight characters are the 16 bytes that the untruncated rows offer as room.
        std::u16string dst(8, u'x');
        ULONG written = 0;
        EXPECT_EQ(RtlMultiByteToUnicodeN(dst.data(), c.dst_bytes, &written, c.src.data(),
                                         static_cast<ULONG>(c.src.size())),
                  STATUS_SUCCESS);
        // The count is in bytes and covers whole characters: "abc" into 5 bytes stores "ab" and
        // reports 4, leaving the odd byte out.
        EXPECT_EQ(written, 2 * c.expected.size());
        EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected);
    }
}

// Conversion and size query differ on purpose: the first reports what fitted, the second what the
// whole source needs. For a letter and a two-byte character in 2 bytes of room, the conversion
// writes 1 byte, since half a pair is not stored, while the size is 3.
TEST(AnsiConversions, UnicodeToMultiByteNAndSize) {
    struct Case {
        const char* what;
        std::u16string src;
        ULONG dst_bytes;
        std::string expected;
        ULONG size;
    } cases[] = {
        {"pair, byte, private use", u"\u4E00a\uE000", 16, "\xA4\x40" "a\xFA\x40", 5},
        {"best fit and default", u"\u00E9\u0E01", 16, "e?", 2},
        {"0x80 and 0xFF", u"\u0080\uF8F8", 16, "\x80\xFF", 2},
        {"pair does not fit", u"a\u4E00", 2, "a", 3},
        {"truncated", u"abc", 2, "ab", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dst(8, 'x');
        ULONG written = 0;
        const ULONG src_bytes = static_cast<ULONG>(2 * c.src.size());
        EXPECT_EQ(RtlUnicodeToMultiByteN(dst.data(), c.dst_bytes, &written, c.src.data(), src_bytes), STATUS_SUCCESS);
        EXPECT_EQ(written, c.expected.size());
        EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected);
        // The byte after the output keeps its filler, which shows that no terminator and no half
        // pair was written.
        EXPECT_EQ(dst[c.expected.size()], 'x');
        ULONG size = 0;
        EXPECT_EQ(RtlUnicodeToMultiByteSize(&size, c.src.data(), src_bytes), STATUS_SUCCESS);
        EXPECT_EQ(size, c.size);
    }
}

TEST(AnsiConversions, AnsiStringToUnicodeStringIntoBuffer) {
    WCHAR buffer[4];
    struct Case {
        const char* text;
        // In bytes, with the terminator included: "abc" needs 3 * 2 + 2 = 8, so 8 is enough and 7
        // is not, and the empty string still needs 2.
        USHORT maximum;
        NTSTATUS status;
    } cases[] = {
        {"abc", 8, STATUS_SUCCESS},
        {"\xA4\x40\xA4\x40\xA4\x40", 8, STATUS_SUCCESS},  // three characters from six bytes
        {"abcd", 8, STATUS_BUFFER_OVERFLOW},               // no room for the terminator
        {"abc", 7, STATUS_BUFFER_OVERFLOW},
        {"", 2, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" in " << c.maximum << " bytes");
        // Every character becomes 0x5555, so a failed conversion that had touched the buffer would
        // show.
        std::memset(buffer, 0x55, sizeof buffer);
        const USHORT length = static_cast<USHORT>(std::strlen(c.text));
        ANSI_STRING src{length, static_cast<USHORT>(length + 1), const_cast<char*>(c.text)};
        // 0x77 is odd, which no length of whole two-byte characters can be, so a changed Length is
        // unmistakable.
        UNICODE_STRING dst{0x77, c.maximum, buffer};
        EXPECT_EQ(RtlAnsiStringToUnicodeString(&dst, &src, FALSE), c.status) << c.text;
        EXPECT_EQ(dst.Buffer, buffer);
        EXPECT_EQ(dst.MaximumLength, c.maximum);
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(dst.Length, 0x77) << "a failed conversion leaves the string alone";
            EXPECT_EQ(buffer[0], 0x5555);
            // The terminator check must be skipped: Length is still 0x77, and 0x77 / 2 = 59 would
            // index far past the four characters of the buffer.
            continue;
        }
        EXPECT_EQ(buffer[dst.Length / 2], 0) << c.text;
    }
}

// Five bytes hold one pair and three letters, giving four characters: Length 8, and MaximumLength
// 10 with the terminator.
TEST(AnsiConversions, AnsiStringToUnicodeStringAllocates) {
    ANSI_STRING src{5, 6, const_cast<char*>("\xA4\x40xyz")};
    UNICODE_STRING dst{};
    ASSERT_EQ(RtlAnsiStringToUnicodeString(&dst, &src, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(dst.Length, 8);
    EXPECT_EQ(dst.MaximumLength, 10);
    EXPECT_EQ(std::u16string(dst.Buffer), u"\u4E00xyz");
    EXPECT_TRUE(RtlValidateHeap(process_heap(), 0, dst.Buffer));
    EXPECT_TRUE(RtlFreeHeap(process_heap(), 0, dst.Buffer));

    // The failed allocation must come back as a status with Buffer still null, leaving the caller
    // nothing to free. The call with zeros at the end withdraws the injection for later tests.
    velmora_control_fail_allocations(0, 1);
    UNICODE_STRING failed{};
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&failed, &src, TRUE), STATUS_NO_MEMORY);
    EXPECT_EQ(failed.Buffer, nullptr);
    velmora_control_fail_allocations(0, 0);
}

// The source length fits a USHORT, but the result would need 40000 * 2 + 2 = 80002 bytes, beyond
// the 65535 that a counted string can state.
TEST(AnsiConversions, TooLongForACountedString) {
    std::string text(40000, 'a');
    ANSI_STRING src{40000, 40000, text.data()};
    UNICODE_STRING dst{};
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&dst, &src, TRUE), STATUS_INVALID_PARAMETER_2);
    EXPECT_EQ(dst.Buffer, nullptr);
}

TEST(AnsiConversions, UnicodeStringToAnsiString) {
    std::u16string text = u"\u4E00ab";
    UNICODE_STRING src{6, 8, text.data()};
    ANSI_STRING dst{};
    ASSERT_EQ(RtlUnicodeStringToAnsiString(&dst, &src, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(dst.Length, 4);
    EXPECT_EQ(dst.MaximumLength, 5);
    EXPECT_STREQ(dst.Buffer, "\xA4\x40" "ab");
    EXPECT_TRUE(RtlFreeHeap(process_heap(), 0, dst.Buffer));

    // The text takes 4 bytes and its terminator a fifth, so 4 bytes are refused with nothing
    // written and 5 are just enough.
    char small[4] = {'x', 'x', 'x', 'x'};
    ANSI_STRING fixed{0, 4, small};
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&fixed, &src, FALSE), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(small[0], 'x');
    char room[5];
    ANSI_STRING enough{0, 5, room};
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&enough, &src, FALSE), STATUS_SUCCESS);
    EXPECT_STREQ(room, "\xA4\x40" "ab");
}

TEST(AnsiConversions, CreateUnicodeStringFromAsciiz) {
    UNICODE_STRING s{};
    ASSERT_TRUE(RtlCreateUnicodeStringFromAsciiz(&s, "x\xA4\x40"));
    EXPECT_EQ(s.Length, 4);
    EXPECT_EQ(std::u16string(s.Buffer), u"x\u4E00");
    EXPECT_TRUE(RtlFreeHeap(process_heap(), 0, s.Buffer));

    // 70000 bytes exceed even the USHORT length of the source string, so this fails for its size,
    // whereas the next call fails for want of memory.
    std::string huge(70000, 'a');
    UNICODE_STRING t{};
    EXPECT_FALSE(RtlCreateUnicodeStringFromAsciiz(&t, huge.c_str()));
    velmora_control_fail_allocations(0, 1);
    EXPECT_FALSE(RtlCreateUnicodeStringFromAsciiz(&t, "abc"));
    velmora_control_fail_allocations(0, 0);
}

}  // namespace
